/*
 * Keeps samples sorted by time, which both binary searches rely on. Adding clamps the time first,
 * then evicts by count, then by age, so the newest sample always survives its own trim.
 */
#include "dashboard/series.h"

#include <algorithm>

namespace station::dashboard {

void Series::Add(Micros t, double v) {
    if (!samples_.empty() && t < samples_.back().t)
        t = samples_.back().t; // times never go back: keep the ring sorted
    if (samples_.size() == max_) {
        samples_.pop_front();
        ++droppedEarly_;
    }
    samples_.push_back({t, v});
    ++added_;
    // The cutoff itself is kept: with newest time 100 and history 10, a sample at 90 stays and one
    // at 89 goes.
    TrimBefore(t - history_);
}

void Series::SetHistory(Micros history) {
    history_ = std::max<Micros>(history, 0);
    if (!samples_.empty())
        TrimBefore(samples_.back().t - history_);
}

void Series::TrimBefore(Micros t) {
    while (!samples_.empty() && samples_.front().t < t)
        samples_.pop_front();
}

std::size_t Series::LowerBound(Micros t) const {
    const auto it = std::lower_bound(samples_.begin(), samples_.end(), t,
                                     [](const Sample& s, Micros time) { return s.t < time; });
    return static_cast<std::size_t>(it - samples_.begin());
}

std::optional<Sample> Series::ValueAt(Micros t) const {
    const auto it = std::upper_bound(samples_.begin(), samples_.end(), t,
                                     [](Micros time, const Sample& s) { return time < s.t; });
    // Among samples of equal time, the last one added is returned.
    if (it == samples_.begin())
        return std::nullopt;
    return *(it - 1);
}

} // namespace station::dashboard
