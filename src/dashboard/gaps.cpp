/*
 * Derives from a series' own rhythm how long it may stay silent, and keeps the link's outages in
 * time order so that a close between two samples is found by binary search.
 */
#include "dashboard/gaps.h"

#include <algorithm>
#include <vector>

namespace station::dashboard {

Micros SilenceLimit(const Series& series, std::size_t intervals) {
    const std::size_t n = series.Size();
    if (n < 2 || intervals == 0)
        return kMicrosPerSecond;
    const std::size_t count = std::min(intervals, n - 1);
    std::vector<Micros> gaps(count);
    for (std::size_t i = 0; i < count; ++i)
        gaps[i] = series[n - 1 - i].t - series[n - 2 - i].t;
    // The middle interval, the upper one for an even count: 100, 200, 300 and 400 ms pick 300 ms,
    // so the limit is 3 s.
    auto mid = gaps.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(gaps.begin(), mid, gaps.end());
    return std::max(kMicrosPerSecond, 10 * *mid);
}

void Outages::Down(Micros t) {
    if (IsDown())
        return;
    if (list_.size() == kMaxOutages)
        list_.pop_front();
    list_.push_back({t, kOpen});
}

void Outages::Up(Micros t) {
    if (IsDown())
        list_.back().to = t;
}

// An outage still under way ends at kOpen, so it stays.
void Outages::TrimBefore(Micros t) {
    while (!list_.empty() && list_.front().to < t)
        list_.pop_front();
}

bool Outages::CloseBetween(Micros a, Micros b) const {
    // The first outage that starts after a.
    const auto it = std::upper_bound(list_.begin(), list_.end(), a,
                                     [](Micros t, const Outage& o) { return t < o.from; });
    return it != list_.end() && it->from <= b;
}

} // namespace station::dashboard
