#include "ccd/ccd_history_feature.h"

#include "app/station_context.h"
#include "app/station_options.h"
#include "ccd/ccd_history_window.h"
#include "qtext/translations.h"

#include <QAction>
#include <QTimer>

namespace station::ccd {

CcdHistory::CcdHistory(const app::StationContext& station) : station_(station) {
    QAction* open = station_.shell.StationAction("ccd-history");
    connect(open, &QAction::triggered, this, [this] { station_.shell.Guard([this] { Open(); }); });
    open->setEnabled(true);
}

CcdHistory::~CcdHistory() {
    // The window reads the feed: it goes first.
    delete window_;
}

void CcdHistory::ApplyOptions(const app::StationOptions& options) {
    if (options.ccdHistory)
        QTimer::singleShot(0, this, [this] { station_.shell.Guard([this] { Open(); }); });
}

void CcdHistory::Open() {
    if (window_ == nullptr) {
        feed_.SetNotices(&station_.notices, qtext::TranslateUtf8);
        feed_.Attach(station_.tap);
        window_ = new CcdHistoryWindow(station_, feed_, &station_.shell.MainWindow());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace station::ccd
