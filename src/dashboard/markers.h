// The frames the station sent, as markers on the plots' time axis: time and
// payload, oldest first, trimmed by time like the series and bounded in
// count (a joystick drag sends a frame per mouse move).
#pragma once

#include "dashboard/series.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace station::dashboard {

struct Marker {
    Micros t;
    // The payload's first MarkerLog::kMaxText bytes: what a label, a cell or
    // a tooltip shows, so that drawing one costs the same whatever was sent.
    std::string text;
    // The whole payload's bytes (text.size() when it is kept whole).
    std::size_t size = 0;
    bool Whole() const noexcept { return text.size() >= size; }
};

class MarkerLog {
public:
    static constexpr std::size_t kMaxMarkers = 100'000;
    // A command is a few dozen bytes; a longer payload is kept as its start.
    static constexpr std::size_t kMaxText = 256;

    void Add(Micros t, std::string_view payload);
    void SetHistory(Micros history) { history_ = history; }

    std::size_t Size() const noexcept { return markers_.size(); }
    const Marker& operator[](std::size_t i) const { return markers_[i]; }
    // Index of the first marker at or after `t`.
    std::size_t LowerBound(Micros t) const;
    std::uint64_t Dropped() const noexcept { return dropped_; }
    // Markers are numbered in the order they were added: [FirstSeq(),
    // EndSeq()) are kept, marker i holds number FirstSeq() + i. The pair
    // changes with every marker added or taken off, so what a view drew
    // from the log can be told apart from what it holds now.
    std::uint64_t FirstSeq() const noexcept { return endSeq_ - markers_.size(); }
    std::uint64_t EndSeq() const noexcept { return endSeq_; }

private:
    std::deque<Marker> markers_;
    std::uint64_t endSeq_ = 0;
    Micros history_ = Series::kDefaultHistory;
    std::uint64_t dropped_ = 0;
};

} // namespace station::dashboard
