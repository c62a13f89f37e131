// The CCD history's time: whether it is paused, the time range it shows
// (paused with a range, or a recording), the cursor, and the time axis over
// a range; and its part in the time the station's windows share (pause,
// zoom and the cursor follow the dashboard's and lead it), joined while the
// window is shown. A recording's history keeps to itself: its review window
// links it by signals.
//
// The cursor is a time while a range is shown (the middle of its pixel
// row's span), else an image row of the ring (0 = the newest at the top).
#pragma once

#include "ccd/ccd_history.h"
#include "session/time_view.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace station::ccd {

class CcdHistoryWindow;

class HistoryTime {
public:
    // The time axis' marks over a range: the pixel row, its time and label.
    struct Tick {
        int row;
        Micros time;
        QString text;
    };

    // `shared`: the station's shared time, or nullptr for a recording.
    // `window` is set as the shared time says, while joined.
    HistoryTime(CcdHistoryWindow& window, session::TimeView* shared);
    ~HistoryTime();
    HistoryTime(const HistoryTime&) = delete;
    HistoryTime& operator=(const HistoryTime&) = delete;

    bool Review() const noexcept { return shared_ == nullptr; }
    bool Paused() const noexcept { return paused_; }
    // False when it already was; resuming ends the range shown, its cursor
    // and the axis' 0.
    bool SetPaused(bool paused);

    bool ShowsRange() const noexcept { return (paused_ || Review()) && hi_ > lo_; }
    Micros Lo() const noexcept { return lo_; }
    Micros Hi() const noexcept { return hi_; }
    // The range (lo, hi]; false when unchanged, or when hi <= lo or the
    // history is live and running (no range then).
    bool SetRange(Micros lo, Micros hi);
    // The range zoomed by `factor` (< 1 in) about the time of pixel row
    // `row` of a view `height` rows high: no narrower than a microsecond
    // per row.
    std::pair<Micros, Micros> Zoomed(int row, double factor, int height) const;
    // A mark every round number of seconds from the axis' 0 (the shared
    // time's, or the recording's start), labelled in seconds from it
    // (negative: before), about one per 80 pixel rows; none without a range.
    QList<Tick> Ticks(int height) const;

    // The cursor's pixel row in a view `height` rows high, or -1.
    int CursorRow(int height) const;
    // The cursor's time while a range is shown.
    std::optional<Micros> RangeCursor() const noexcept { return cursorTime_; }
    // The cursor's ring row while no range is shown, or -1.
    int RingCursor() const noexcept { return ringRow_; }
    // The cursor where the mouse puts it: pixel row `row` of `height`
    // (outside: none). False when it stays where it was.
    bool SetCursorRow(int row, int height);
    // The cursor at `time` (a range shown) or on ring row `ringRow` (none:
    // the ring's row of that time, as the image shows it). False when it
    // stays where it was.
    bool SetCursorAt(Micros time, int ringRow);
    bool ClearCursor();

    // The shared time: joined while the window is shown; what the window
    // changes is told (not while it adopts the others' state).
    void Join(std::optional<Micros> cursor);
    void Leave();
    void Share(std::optional<Micros> cursor);

private:
    void Adopt(const session::TimeView::State& state);

    CcdHistoryWindow& window_;
    session::TimeView* shared_;
    bool paused_ = false;
    Micros lo_ = 0, hi_ = 0;
    Micros zero_ = 0;                  // the time axis' 0 while a range is shown
    std::optional<Micros> cursorTime_; // the cursor while a range is shown
    int ringRow_ = -1;                 // the cursor while none is
    bool adopting_ = false;            // taking the shared time: not told back
};

} // namespace station::ccd
