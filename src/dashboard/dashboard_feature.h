// The dashboard as a feature of the station: the station menu's entry and
// Ctrl+P open it (and plot the focused numbered field), a right-click on a
// numbered field offers to plot it or to remove it from the plots, and
// --dashboard / --plot open it at start-up. Left clicks, typing and Enter
// in the fields stay exactly as they are. The plots' feed subscribes to the
// tap when the window is first made.
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include "dashboard/dashboard_feed.h"

#include <QObject>

#include <string_view>

class DashboardWindow;

namespace station::app {
struct StationOptions;
} // namespace station::app

namespace station::dashboard {

class DashboardFeature : public QObject, public app::Feature {
public:
    explicit DashboardFeature(const app::StationContext& station);
    ~DashboardFeature() override;

    // Shows the dashboard (made on first use) and plots `key` when it names
    // a numbered field.
    void Open(std::string_view key = {});
    // Adds the field to the plots (showing the dashboard) or removes it.
    void PlotField(std::string_view key, bool plot);
    // The window, or nullptr until it is first opened.
    DashboardWindow* Window() const { return window_; }
    // What the plots were fed (tests compare it with a recording's).
    const Feed& Source() const { return feed_; }
    // --dashboard and --plot: the dashboard shows with the main window.
    void ApplyOptions(const app::StationOptions& options) override;

private:
    DashboardWindow& Make();

    const app::StationContext station_;
    // Declared before the window, which reads it: the window is deleted
    // first, and the feed unsubscribes while the tap still stands.
    Feed feed_;
    DashboardWindow* window_ = nullptr;
};

} // namespace station::dashboard
