// What the measures of a window share between their files (measures.cpp,
// spectrum.cpp): the samples' span, seconds of a time, the median sample
// interval, the dominant oscillation at a known interval. Not for use
// outside this library.
#pragma once

#include "tuning/measures.h"

#include <numbers>
#include <span>

namespace station::tuning {

using Span = std::span<const Sample>;

inline constexpr double kPi = std::numbers::pi;

inline double Seconds(Micros t) {
    return static_cast<double>(t) * 1e-6;
}

// The median of the sample intervals (of at most about a thousand of them).
double MedianInterval(Span s);

// The dominant oscillation of `s`, whose median sample interval is given.
Oscillation DominantOscillationAt(Span s, double medianMicros);

} // namespace station::tuning
