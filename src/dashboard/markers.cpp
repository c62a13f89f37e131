#include "dashboard/markers.h"

#include <algorithm>

namespace station::dashboard {

void MarkerLog::Add(Micros t, std::string_view payload) {
    if (!markers_.empty() && t < markers_.back().t)
        t = markers_.back().t;
    if (markers_.size() == kMaxMarkers) {
        markers_.pop_front();
        ++dropped_;
    }
    markers_.push_back({t, std::string(payload.substr(0, kMaxText)), payload.size()});
    ++endSeq_;
    while (markers_.front().t < t - history_)
        markers_.pop_front();
}

std::size_t MarkerLog::LowerBound(Micros t) const {
    const auto it = std::lower_bound(markers_.begin(), markers_.end(), t,
                                     [](const Marker& m, Micros time) { return m.t < time; });
    return static_cast<std::size_t>(it - markers_.begin());
}

} // namespace station::dashboard
