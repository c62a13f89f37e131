/*
 * Connects the plot window to the station's menus, start-up options and session tap. Menu actions
 * and options all reach Make, which sets up the feed and the window once and then hands back the
 * same window. Actions triggered later run inside the station's Guard.
 */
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

DashboardFeature::DashboardFeature(app::StationContext& station) : station_(station) {
    QAction* open = station_.StationAction("dashboard");
    connect(open, &QAction::triggered, this,
            [this] { station_.Guard([this] { Open(station_.FocusedFieldKey()); }); });
    open->setEnabled(true);
    station_.AddFieldMenuEntries(this, [this](std::string_view key, QMenu& menu) {
        // The action's handler runs after this callback has returned, so it captures an owned copy
        // of the key instead of the view.
        const std::string k(key);
        const bool plotted = window_ != nullptr && window_->IsPlotted(KeyText(k));
        QAction* plot = menu.addAction(
            plotted ? QCoreApplication::translate("DashboardFeature", "Remove from plot")
                    : QCoreApplication::translate("DashboardFeature", "Plot"));
        plot->setObjectName(plotted ? QStringLiteral("ActionUnplot")
                                    : QStringLiteral("ActionPlot"));
        // The handler captures the state the label was chosen from, so it does what the menu entry
        // said.
        connect(plot, &QAction::triggered, this,
                [this, k, plotted] { station_.Guard([&] { PlotField(k, !plotted); }); });
    });
}

DashboardFeature::~DashboardFeature() {
    delete window_;
}

DashboardWindow& DashboardFeature::Make() {
    if (window_ == nullptr) {
        // The query is a plain function pointer and cannot capture, so the station travels as its
        // context. It reads the action's checked state at each call.
        feed_.SetReconnectQuery(
            [](void* station) {
                return static_cast<app::StationContext*>(station)
                    ->StationAction("auto-reconnect")
                    ->isChecked();
            },
            &station_);
        // Subscribing covers later events only. A link that is already open has had its connect
        // event, so its status is filled in by hand before the window first reads the feed.
        feed_.Attach(station_.Tap());
        if (station_.LinkIsOpen())
            feed_.Link().Connected(station_.Tap().Now(), station_.LinkPeer());
        window_ = new DashboardWindow(station_, feed_, &station_.MainWindow());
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
    // The zero timer delays showing until the event loop runs, and having this object as context
    // cancels it if the feature is destroyed first.
    QTimer::singleShot(0, this, [this] {
        station_.Guard([this] {
            window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
            window_->show();
            // Cleared again so that a later Open can activate the window.
            window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
        });
    });
}

} // namespace station::dashboard
