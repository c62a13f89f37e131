// The dashboard window's time: the view's state (live or paused, the range
// in view, the cursor), the markers (shown or not, the selected one, Page
// Up / Page Down) and the station's shared time, through which the other
// open windows of the session (the CCD history among them) pause, pan and
// put their cursor with this one, and it with them.
//
// The view's state lives here; the rows widget draws it. While live the
// window moves the range on with every draw (SetLive); while paused only
// the operator moves it, by the mouse, SetViewRange or another window.
#pragma once

#include "app/station_context.h"
#include "dashboard/series.h"
#include "session/time_view.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>

class QAction;
class QMainWindow;
class QToolBar;

namespace station::dashboard {

class Feed;
class PlotRows;

class DashboardTime {
    Q_DECLARE_TR_FUNCTIONS(DashboardWindow)

public:
    // Puts the marker actions on `bar` before `before`. `window` is the
    // one that joins the shared time.
    DashboardTime(QMainWindow& window, const station::app::StationContext& station, Feed& feed,
                  PlotRows& plots, QToolBar& bar, QAction* before);
    ~DashboardTime();

    // The window follows: onPaused after a change of pause (from anywhere),
    // onChanged when a redraw is due. liveSpan: the live view's length.
    std::function<void(bool paused)> onPaused;
    std::function<void()> onChanged;
    std::function<Micros()> liveSpan;

    // --- The view -----------------------------------------------------------
    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }
    Micros ViewLo() const { return viewLo_; }
    Micros ViewHi() const { return viewHi_; }
    // The time the paused view's axis counts from (its newest when paused).
    Micros PausedAt() const { return pausedAt_; }
    // Live: the range a draw shows.
    void SetLive(Micros lo, Micros hi);
    // While paused: moves the view, or the cursor line.
    void SetViewRange(Micros lo, Micros hi);
    void SetCursorTime(Micros t);

    // --- Markers ------------------------------------------------------------
    void SetMarkersShown(bool shown);
    bool MarkersShown() const;
    // As the settings hold it, without saving it back.
    void RestoreMarkersShown(bool shown);
    bool StepMarker(int direction);
    // The payloads of the markers in the range in view.
    QStringList MarkersInView() const;

    // --- The shared time ----------------------------------------------------
    // Joins it with this window's view (shown), leaves it (hidden).
    void Join();
    void Leave();
    // Tells it this window's pause, range and cursor (not while adopting
    // another window's).
    void Share();

private:
    void Adopt(const station::session::TimeView::State& state);
    void Changed() const;

    QMainWindow& window_;
    const station::app::StationContext station_;
    Feed& feed_;
    PlotRows& plots_;
    QAction* markersAction_ = nullptr;
    bool paused_ = false;
    bool adopting_ = false;
    Micros viewLo_ = 0;
    Micros viewHi_ = 0;
    Micros pausedAt_ = 0;
};

} // namespace station::dashboard
