/*
 * Ties the station's menu action to the history window: the first opening connects the feed to the
 * session tap and makes the window, later ones bring the same window to the front.
 */
#include "ccd/ccd_history_feature.h"

#include "app/station_context.h"
#include "ccd/ccd_history_window.h"
#include "ui/translations.h"

#include <QAction>

namespace station::ccd {

CcdHistory::CcdHistory(app::StationContext& context) : context_(context) {
    QAction* open = context_.StationAction("ccd-history");
    connect(open, &QAction::triggered, this, [this] { context_.Guard([this] { Open(); }); });
    open->setEnabled(true);
}

CcdHistory::~CcdHistory() {
    // The window reads the feed: it goes first.
    delete window_;
}

void CcdHistory::Open() {
    // Closing only hides the window, so it and the subscription are kept.
    if (window_ == nullptr) {
        feed_.SetNotices(&context_.Notices(), ui::TranslateUtf8);
        feed_.Attach(context_.Tap());
        window_ = new CcdHistoryWindow(context_, feed_, &context_.MainWindow());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace station::ccd
