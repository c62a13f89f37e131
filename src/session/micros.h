// The station's time: microseconds of the steady clock since start-up (the
// session tap's), and the seconds shown for it on axes, in tables and in the
// settings. One conversion each way, so a time written out in seconds and
// read back is the time it was.
#pragma once

#include <cmath>
#include <cstdint>

namespace station::session {

using Micros = std::int64_t;

inline constexpr Micros kMicrosPerSecond = 1'000'000;

// A time or a span in seconds, correctly rounded: whole and decimal
// seconds (1.5, 0.25) come out exact.
constexpr double Seconds(Micros t) {
    return static_cast<double>(t) / static_cast<double>(kMicrosPerSecond);
}

// The nearest whole microsecond to `seconds` (halves away from zero):
// MicrosOf(Seconds(t)) == t for every time under 2^50 microseconds (35
// years).
inline Micros MicrosOf(double seconds) {
    return static_cast<Micros>(std::llround(seconds * static_cast<double>(kMicrosPerSecond)));
}

} // namespace station::session
