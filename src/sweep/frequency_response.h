// The frequency response of a loop from a sweep: what was sent (r, held
// between sends), the field that follows it (y) and, where the robot
// reports it, the loop's output (u), resampled to one uniform grid and
// averaged by Welch's method (welch.h).
//
// Per frequency:
//   T    = S_ry / S_rr, the closed loop from setpoint to tracked field, with
//          its coherence gamma^2_ry;
//   T_ru = S_ru / S_rr, setpoint to loop output, with gamma^2_ru;
//   P    = S_ry / S_ru, the plant from output to tracked field: unbiased
//          under feedback, because r is uncorrelated with the noise that
//          the loop feeds back into u; the direct S_uy / S_uu is not, and
//          is kept beside it to show how far it is off;
//   L    = the loop gain, with 1 + L = 0 the characteristic equation:
//          - speed and steering loops, whose tracked field follows its
//            setpoint at low frequencies (unity feedback): L = T / (1 - T);
//          - the angle loop, whose pitch returns to its baseline because the
//            speed loop moves the angle target (T is no unity-feedback loop):
//            broken at the controller's output, u = C_r r - L u, so
//            L = C_r / T_ru - 1, with C_r the path from the setpoint to the
//            output through the controller of the gains in effect. L then
//            includes the speed loop's path.
//
// Errors (Bendat and Piersol, random error of a frequency-response
// estimate): the relative error of |H| and the phase error in radians are
// both sqrt(1 - gamma^2) / (|gamma| sqrt(2 n_d)), n_d the segments averaged.
// A frequency whose coherence is below kMinCoherence is never used for a
// margin; a margin that cannot be read says why.
#pragma once

#include "sweep/loops.h"
#include "sweep/welch.h"

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace station::sweep {

inline constexpr double kMinCoherence = 0.8;
// How long after the last value sent the reports still count: the answer
// to the sweep's last values (its highest frequencies) comes after them,
// and the last Welch segment needs room beyond them.
inline constexpr std::int64_t kResponseTail = 2'000'000; // microseconds

struct TimedValue {
    std::int64_t time = 0; // microseconds
    double value = 0;
};

struct SweepSeries {
    Loop loop = Loop::Angle;
    std::vector<TimedValue> sent;    // r: every value sent, in time order
    std::vector<TimedValue> tracked; // y
    std::vector<TimedValue> output;  // u; empty where the robot does not report it
};

// The angle loop's controller as robot-sim runs it (fields 31-36: P, I, D,
// filter, static and dynamic ratio): output = ratio * (P e + I int e + D de),
// e = pitch - (balance angle + speed loop's shift). The setpoint reaches
// the output through -ratio (P + I / s), and through -ratio D s too where
// the derivative is taken of the error rather than of the measured rate
// (robot-sim takes it of the gyro's rate).
struct AngleController {
    double p = 40, i = 0, d = 3;
    double ratio = 1; // the static ratio: a sweep of the balance angle stands still
    bool derivativeOfError = false;
    // C_r at `hz`.
    std::complex<double> SetpointPath(double hz) const;
};

struct AnalysisOptions {
    // The band read; with fMax 0, every bin where the sent values carry at
    // least a thousandth of their strongest bin's power.
    double fMin = 0, fMax = 0;
    // Samples per Welch segment (a power of two); 0: the longest that still
    // averages 16 segments (more averages, a smaller random error, at the
    // cost of resolution at the band's low end).
    int segmentSamples = 0;
    // The angle loop's L needs it.
    std::optional<AngleController> controller;
};

struct FrequencyPoint {
    double hz = 0;
    std::complex<double> t, tru, plant, direct, loop; // T, T_ru, P, S_uy/S_uu, L
    double coherence = 0;                             // gamma^2_ry
    double coherenceRu = 0;                           // gamma^2_ru, 0 without u
    double loopCoherence = 0;                         // the one L is read with
    double errorT = 0;                                // relative random error of T (1 sigma)
    double errorL = 0;                                // of L
    bool hasLoop = false;
};

// A number read from the response, or why it could not be.
struct Reading {
    std::optional<double> value;
    double sigma = 0;
    std::string reason;
};

struct Margins {
    Reading gainCrossoverHz, phaseMarginDeg, phaseCrossoverHz, gainMarginDb, bandwidthHz;
};

struct FrequencyResponse {
    Loop loop = Loop::Angle;
    std::vector<FrequencyPoint> points;
    int segments = 0, segmentSamples = 0;
    double interval = 0; // grid step, s
    double span = 0;     // s analysed
    bool hasOutput = false;
    std::string loopReason; // why L is not available, or empty
    Margins margins;
    std::string error; // the sweep could not be analysed at all, and why
};

// Whether reports every `intervalMs` milliseconds are too far apart for a
// band up to `fMaxHz`: fewer than four in a period of f_max. The telemetry
// interval (field 92) is then to be shortened for the sweep.
bool IntervalTooLong(double intervalMs, double fMaxHz);
// The longest whole-millisecond interval that is not too long for the band
// up to `fMaxHz` (at least 1).
int IntervalForBand(double fMaxHz);

// Throws nothing: a sweep that cannot be analysed says so in `error`.
FrequencyResponse Analyse(const SweepSeries& series, const AnalysisOptions& options);

// The margins of the points' L (and the bandwidth from T), as Analyse
// reads them.
Margins ReadMargins(const std::vector<FrequencyPoint>& points);

// Degrees of a complex number, and decibels of its magnitude.
double PhaseDeg(std::complex<double> z);
double MagnitudeDb(std::complex<double> z);

} // namespace station::sweep
