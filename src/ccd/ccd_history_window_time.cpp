#include "ccd/ccd_history_window_time.h"

#include "ccd/ccd_history_window.h"
#include "session/micros.h"

#include <algorithm>
#include <cmath>

namespace station::ccd {

HistoryTime::HistoryTime(CcdHistoryWindow& window, session::TimeView* shared)
    : window_(window), shared_(shared) {}

// The callback given to Join() captures this object, so it must be withdrawn before the object
// goes.
HistoryTime::~HistoryTime() {
    Leave();
}

bool HistoryTime::SetPaused(bool paused) {
    if (paused == paused_)
        return false;
    paused_ = paused;
    if (!paused) {
        lo_ = hi_ = zero_ = 0;
        cursorTime_.reset();
    }
    return true;
}

bool HistoryTime::SetRange(Micros lo, Micros hi) {
    if (hi <= lo || (!paused_ && !Review()))
        return false;
    if (lo == lo_ && hi == hi_ && ShowsRange())
        return false;
    lo_ = lo;
    hi_ = hi;
    return true;
}

std::pair<Micros, Micros> HistoryTime::Zoomed(int row, double factor, int height) const {
    // Both distances from `at` scale alike, so that time keeps its place: with 0 to 1000, `at` 750
    // and factor 0.8, the result is 150 to 950, still a quarter below the top.
    const Micros at = TimeRangeEdge(lo_, hi_, height, std::clamp(row, 0, height));
    const auto lo = at - static_cast<Micros>(std::llround(double(at - lo_) * factor));
    auto hi = at + static_cast<Micros>(std::llround(double(hi_ - at) * factor));
    if (hi - lo < height)
        hi = lo + height;
    return {lo, hi};
}

QList<HistoryTime::Tick> HistoryTime::Ticks(int height) const {
    QList<Tick> ticks;
    if (!ShowsRange())
        return ticks;
    // The step: 1, 2 or 5 times a power of ten microseconds, the first that
    // leaves at most one mark per 80 pixel rows.
    const double wanted = double(hi_ - lo_) * 80.0 / double(height);
    Micros step = 1;
    for (Micros decade = 1; step < wanted; decade *= 10)
        for (const Micros m : {1, 2, 5})
            if (step < wanted)
                step = m * decade;
    const int decimals = step >= 1000000 ? 0 : step >= 100000 ? 1 : step >= 10000 ? 2 : 3;
    // The first mark above lo: a whole number of steps from the axis' 0.
    Micros k = (lo_ - zero_) / step;
    while (zero_ + k * step <= lo_)
        ++k;
    for (Micros t = zero_ + k * step; t <= hi_; t += step) {
        const QString text = QString::number(session::Seconds(t - zero_), 'f', decimals);
        ticks.push_back({TimeRangeRow(lo_, hi_, height, t), t, text + QStringLiteral(" s")});
    }
    return ticks;
}

int HistoryTime::CursorRow(int height) const {
    if (ShowsRange())
        return cursorTime_ ? TimeRangeRow(lo_, hi_, height, *cursorTime_) : -1;
    return ringRow_;
}

bool HistoryTime::SetCursorRow(int row, int height) {
    if (ShowsRange()) {
        // The middle of the row's span: inside it whenever it is not empty.
        std::optional<Micros> time;
        if (row >= 0 && row < height) {
            const Micros top = TimeRangeEdge(lo_, hi_, height, row);
            // Halving rounds towards `top`, the included end: a span from 7 to 10 gives 9, and one
            // from 9 to 10 gives 10.
            time = top - (top - TimeRangeEdge(lo_, hi_, height, row + 1)) / 2;
        }
        if (time == cursorTime_)
            return false;
        cursorTime_ = time;
    } else {
        if (row == ringRow_)
            return false;
        ringRow_ = row;
    }
    return true;
}

bool HistoryTime::SetCursorAt(Micros time, int ringRow) {
    if (ShowsRange()) {
        if (cursorTime_ == time)
            return false;
        cursorTime_ = time;
        // Forgets the ring row, so it does not reappear once the range ends.
        ringRow_ = -1;
    } else {
        if (ringRow == ringRow_)
            return false;
        ringRow_ = ringRow;
    }
    return true;
}

bool HistoryTime::ClearCursor() {
    if (!cursorTime_ && ringRow_ < 0)
        return false;
    cursorTime_.reset();
    ringRow_ = -1;
    return true;
}

void HistoryTime::Join(std::optional<Micros> cursor) {
    if (Review())
        return;
    session::TimeView::State own;
    own.paused = paused_;
    if (ShowsRange()) {
        own.lo = lo_;
        own.hi = hi_;
    }
    own.cursor = cursor;
    shared_->Join(this, own, [this](const session::TimeView::State& s) { Adopt(s); });
}

void HistoryTime::Leave() {
    if (!Review())
        shared_->Leave(this);
}

void HistoryTime::Share(std::optional<Micros> cursor) {
    if (Review() || adopting_)
        return;
    shared_->SetPaused(this, paused_);
    // Without a recording, a range is shown only while paused, so a running history sends none.
    if (ShowsRange())
        shared_->SetRange(this, lo_, hi_);
    shared_->SetCursor(this, cursor);
}

void HistoryTime::Adopt(const session::TimeView::State& state) {
    // The window's own setters, as the operator's change would run them;
    // what they would tell is the shared state already.
    adopting_ = true;
    // The order matters: SetRange() refuses a range while running, resuming resets zero_, and the
    // cursor is stored as a time or a ring row depending on whether a range is shown.
    window_.SetPaused(state.paused);
    if (state.zero)
        zero_ = *state.zero;
    if (state.paused && state.lo && state.hi)
        window_.SetTimeRange(*state.lo, *state.hi);
    if (state.cursor)
        window_.SetCursorTime(*state.cursor);
    else
        window_.ClearCursor();
    adopting_ = false;
}

} // namespace station::ccd
