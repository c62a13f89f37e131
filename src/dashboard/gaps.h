// Where a plotted line must break: at a close of the link, and at a silence
// longer than a field's own rhythm makes plausible. A line drawn across
// either would show data that never came.
#pragma once

#include "dashboard/series.h"

#include <cstddef>
#include <deque>
#include <limits>

namespace station::dashboard {

// The shortest silence that breaks a line: max(1 s, 10 x the median interval
// of the newest `intervals` samples of `series`). One second for a series of
// fewer than two samples.
Micros SilenceLimit(const Series& series, std::size_t intervals = 255);

// The times the link was down: each outage runs from a close to the next
// connect (To() is kOpen while it lasts). Oldest first; older than the
// history goes, and the count is bounded like the markers'.
class Outages {
public:
    static constexpr Micros kOpen = std::numeric_limits<Micros>::max();
    static constexpr std::size_t kMaxOutages = 10'000;

    struct Outage {
        Micros from;
        Micros to;
    };

    // A close at `t`; a second close before a connect changes nothing.
    void Down(Micros t);
    // A connect at `t` ends the outage under way, if any.
    void Up(Micros t);
    // Drops the outages that ended before `t`.
    void TrimBefore(Micros t);

    bool IsDown() const noexcept { return !list_.empty() && list_.back().to == kOpen; }
    std::size_t Size() const noexcept { return list_.size(); }
    const Outage& operator[](std::size_t i) const { return list_[i]; }
    // Whether a close lies in (a, b]: samples at a and b then lie either
    // side of it.
    bool CloseBetween(Micros a, Micros b) const;

private:
    std::deque<Outage> list_;
};

// Whether the line from a sample at `a` to the next one at `b` breaks.
inline bool LineBreaks(Micros a, Micros b, Micros silenceLimit, const Outages& outages) {
    return b - a > silenceLimit || outages.CloseBetween(a, b);
}

} // namespace station::dashboard
