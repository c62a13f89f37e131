// The station's time: microseconds of the steady clock since start-up (the
// session tap's), and the seconds shown for it on axes, in tables and in the
// settings. One conversion each way, so a time written out in seconds and
// read back is the time it was.
#pragma once

#include <algorithm>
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
// years). Saturated at 10^11 s either way (far beyond any recording), so
// that a view zoomed out without end, or a NaN, still gives a time whose
// spans and widths fit.
inline Micros MicrosOf(double seconds) {
    constexpr double kLimit = 1e11;
    const double s = seconds != seconds ? 0.0 : std::clamp(seconds, -kLimit, kLimit);
    return static_cast<Micros>(std::llround(s * static_cast<double>(kMicrosPerSecond)));
}

} // namespace station::session
