#include "dashboard/dashboard_feature.h"

#include "app/station_context.h"
#include "app/station_options.h"
#include "dashboard/dashboard_window.h"
#include "session/session_tap.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

namespace station::dashboard {

namespace {

QString KeyText(std::string_view key) {
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace

DashboardFeature::DashboardFeature(const app::StationContext& station) : station_(station) {
    QAction* open = station_.shell.StationAction("dashboard");
    connect(open, &QAction::triggered, this,
            [this] { station_.shell.Guard([this] { Open(station_.fields.FocusedFieldKey()); }); });
    open->setEnabled(true);
    station_.fields.AddFieldMenuEntries(this, [this](std::string_view key, QMenu& menu) {
        const std::string k(key);
        const bool plotted = window_ != nullptr && window_->IsPlotted(KeyText(k));
        QAction* plot = menu.addAction(
            plotted ? QCoreApplication::translate("DashboardFeature", "Remove from plot")
                    : QCoreApplication::translate("DashboardFeature", "Plot"));
        plot->setObjectName(plotted ? QStringLiteral("ActionUnplot")
                                    : QStringLiteral("ActionPlot"));
        connect(plot, &QAction::triggered, this,
                [this, k, plotted] { station_.shell.Guard([&] { PlotField(k, !plotted); }); });
    });
}

DashboardFeature::~DashboardFeature() {
    delete window_;
}

DashboardWindow& DashboardFeature::Make() {
    if (window_ == nullptr) {
        feed_.SetReconnectQuery(
            [](void* shell) {
                return static_cast<app::Shell*>(shell)
                    ->StationAction("auto-reconnect")
                    ->isChecked();
            },
            &station_.shell);
        feed_.Attach(station_.tap);
        if (station_.link.LinkIsOpen())
            feed_.Link().Connected(station_.tap.Now(), station_.link.LinkPeer());
        window_ = new DashboardWindow(station_, feed_, &station_.shell.MainWindow());
    }
    return *window_;
}

void DashboardFeature::Open(std::string_view key) {
    DashboardWindow& window = Make();
    if (!key.empty())
        window.AddField(KeyText(key));
    window.show();
    window.raise();
    window.activateWindow();
}

// Removing a field does not make the window, whereas adding one goes through Open and also brings
// the window to the front.
void DashboardFeature::PlotField(std::string_view key, bool plot) {
    if (plot)
        Open(key);
    else if (window_ != nullptr)
        window_->RemoveField(KeyText(key));
}

void DashboardFeature::ApplyOptions(const app::StationOptions& options) {
    if (!options.dashboard && options.plotKeys.isEmpty())
        return;
    // Made now, so that it sees a --connect from its first line; shown with
    // the main window, which keeps the focus.
    DashboardWindow& window = Make();
    if (!options.plotKeys.isEmpty())
        window.SetPlotted(options.plotKeys);
    QTimer::singleShot(0, this, [this] {
        station_.shell.Guard([this] {
            window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
            window_->show();
            window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
        });
    });
}

} // namespace station::dashboard
