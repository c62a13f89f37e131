// The CCD history as a feature of the station: opened from the station menu
// (its entry and Ctrl chord in app/station_actions.h) or by --ccd-history.
// It subscribes to the session tap when first opened and keeps the history
// from then on, whether its window is shown or not; it never reads the CCD
// fields or the CCD window, so it works with the CCD box unticked.
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include "ccd/ccd_history.h"

#include <QObject>

namespace station::ccd {

class CcdHistoryWindow;

class CcdHistory : public QObject, public app::Feature {
    Q_OBJECT

public:
    explicit CcdHistory(const app::StationContext& station);
    ~CcdHistory() override;

    // --ccd-history opens the window once the station shows.
    void ApplyOptions(const app::StationOptions& options) override;

    // Shows the window (made on first use) and brings it to the front.
    void Open();
    // The window, or nullptr until first opened.
    CcdHistoryWindow* Window() const { return window_; }
    const HistoryFeed& Feed() const noexcept { return feed_; }

private:
    const app::StationContext station_;
    HistoryFeed feed_;
    CcdHistoryWindow* window_ = nullptr; // a child window of the main window
};

} // namespace station::ccd
