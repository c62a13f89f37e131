// What the measures of a window share between their files (measures.cpp,
// shape.cpp, step.cpp, spectrum.cpp, series_math.cpp): the samples' span,
// seconds of a time, the loops over a window's samples (the median interval,
// the gap scan, the deviation, the smoothed step), the noise from roughness,
// the peaks of a swing, the dominant oscillation at a known interval, and
// the after-window as the shape and step measures read it. Not for use
// outside this library.
#pragma once

#include "tuning/measures.h"

#include <cstddef>
#include <numbers>
#include <span>
#include <string>
#include <vector>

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

// One number of a detail, as printf writes it with `format`.
std::string Format(const char* format, double a);

// The samples with start <= time < end (or <= end when `closed`).
Span Slice(Span series, Micros start, Micros end, bool closed);

// The mean of values whose plain sum may overflow, and their deviation
// about `mean`: taken on the values scaled by their largest magnitude
// `scale`, so both are finite for any finite values.
double ScaledMean(Span s, double scale);
double ScaledDeviation(Span s, double mean, double scale);

// The deviation of a series' noise from its roughness: the median absolute
// third difference, scaled to a deviation for white noise (each difference
// then has the deviation sigma sqrt(20)). A swing slow beside the sample
// interval barely moves third differences (a 0.4 Hz swing of +/- 6 sampled
// at 20 Hz: about 0.01), where its spread would be all of it; the median
// keeps steps and spikes out. 0 for fewer than four samples.
double RoughnessSigma(Span s);

// The digit the values are rounded to (1, 0.1, 0.01, ... down to 1e-9),
// or 0 when they are not rounded to any of those.
double Quantum(Span a, Span b);

// A lobe of a series about a level: a run on one side of it, entered once
// the series passed the level by more than a hysteresis (so that noise
// about the level opens no lobes), with its extreme. `turned` is true when
// the extreme is a peak inside the run: the series came from nearer the
// level and went back towards it by more than the hysteresis (a run that
// starts or ends at its extreme, such as the start of a step, is no peak).
struct Lobe {
    int sign = 0;       // +1 above the level, -1 below
    double extreme = 0; // the largest distance from the level in the run
    std::size_t at = 0; // its index
    bool turned = false;
};
// The lobes of `v` (values) about `level` with hysteresis `h` > 0.
std::vector<Lobe> Lobes(std::span<const double> v, double level, double h);

// The peaks of the turned lobes of at least `floor` (the smallest of a
// noisy swing are biased up by the noise), successive ones from the first
// such to the first after it that falls short: their frequency (from their
// spacing, half a period apart) and the growth of their magnitudes per
// cycle; both 0 with fewer than two peaks.
struct Peaks {
    std::size_t count = 0;
    double hz = 0, growthPerCycle = 0;
    // The same of the first whole period alone (the first and third peaks),
    // for a response that dies out: its late peaks are the smallest, and
    // one of them missed between two others would halve a frequency taken
    // over all. 0 with fewer than three peaks.
    double firstHz = 0, firstRatio = 0;
};
Peaks PeaksOf(const std::vector<Lobe>& lobes, Span s, double floor = 0);

// What the shape and step measures read of an after-window that can be
// measured: the samples, the baseline and the final level, the noise and
// the threshold a change must pass, and the samples smoothed as deviations
// from the baseline.
struct AfterWindow {
    Span after;
    double t0 = 0;             // the marker (s)
    double span = 0;           // the after-window's length (s)
    double interval = 0;       // the median sample interval (s)
    std::size_t tailIndex = 0; // where the last 20 % begins
    double y0 = 0, yf = 0;
    double sigma = 0;       // the noise deviation of one sample
    double smoothSigma = 0; // the same after the smoothing
    double threshold = 0;   // a change must be larger to be a response
    int halfWidth = 0;
    std::vector<double> dev; // smoothed, minus y0
};

// The shape of the response, and the measures of a transient or a swing.
void ShapeOf(const AfterWindow& w, ShapeMeasures& m);

// The step measures of a response whose shape is a step (y0 and yf set).
void StepMeasuresOf(const AfterWindow& w, StepMeasures& step);

// The highest point of `sign` * (value - y0) near sample `ip`, refined by a
// least-squares cubic through the raw samples around it: its distance from
// y0 (in the series' unit, signed) and its time (s).
struct Peak {
    double value, time;
};
Peak RefinedPeak(const AfterWindow& w, std::size_t ip);

} // namespace station::tuning
