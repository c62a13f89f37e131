// What the measures of a window share between their files (measures.cpp,
// spectrum.cpp, series_math.cpp): the samples' span, seconds of a time, the
// loops over a window's samples (the median interval, the gap scan, the RMS,
// the smoothed step), the dominant oscillation at a known interval. Not for
// use outside this library.
#pragma once

#include "tuning/measures.h"

#include <cstddef>
#include <numbers>
#include <span>

namespace station::tuning {

using Span = std::span<const Sample>;

inline constexpr double kPi = std::numbers::pi;

// Seconds of a time, as a product rather than session::Seconds' quotient:
// the measures convert every sample of a window in their loops (the
// resampling, the peak fit), where the division costs 4% of a marker's
// measures; the product is off by a unit in the last place at most, far
// below what a measure resolves.
inline double Seconds(Micros t) {
    return static_cast<double>(t) * 1e-6;
}

// Long windows take the median of about kMedianOf evenly spread values: as
// good an estimate of a typical interval or noise level, at a fixed cost.
inline constexpr std::size_t kMedianOf = 1024;

// The median of the sample intervals (of at most about a thousand of them).
double MedianInterval(Span s);

// The loops over a window's samples (series_math.cpp, spectrum.cpp) are
// functions of their own that call nothing: every xmm register is the
// caller's to save, so a running sum that lives across a call (to FFTW, an
// allocation, the results' strings) is given a place in memory for its
// whole life, and each sample then waits for it to be stored and loaded
// again. Out of line, the sums stay in registers.

// The gap scan of a window from `start`: the longest interval (from
// `start` to the first sample, or between samples) and where it begins,
// with the sum and the extremes of the values, added in order.
struct Scanned {
    Micros worst, worstAt;
    double sum, lo, hi;
};
Scanned Scan(Span s, Micros start);

// The RMS of the values about `mean`.
double RmsAbout(Span s, double mean);

// The widest smoothing: half a width of at most this many samples.
inline constexpr int kMaxHalfWidth = 15;

// A centred moving average whose width keeps the noise well inside the
// settling band (without it, noise alone would leave the band and the last
// exit would be a noise spike's), normalised: 0 at `y0`, 1 at y0 + size.
// `halfWidth` is 0..kMaxHalfWidth. The result lives in a buffer of the
// calling thread, valid until its next call.
std::span<const double> SmoothedStep(Span s, int halfWidth, double y0, double size);

// The dominant oscillation of `s`, whose median sample interval is given.
Oscillation DominantOscillationAt(Span s, double medianMicros);

} // namespace station::tuning
