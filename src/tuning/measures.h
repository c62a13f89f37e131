// Response measures: what one command did to one plotted series, measured
// at the command's marker.
//
// A marker at time t0 splits a series into a before-window [t0 - T, t0) and
// an after-window [t0, t0 + T]; the after-window ends early, and the result
// says so, when the next marker of the same key comes first (the next
// command of that kind starts a response of its own). On both windows: mean,
// standard deviation, peak-to-peak, and the dominant oscillation with its
// amplitude; after/before ratios of each.
//
// Before any response measure is taken the response's shape is found
// (ResponseShape): a step to a new level (rise time, overshoot, peak time,
// settling time, damping ratio), a transient that returns to its baseline
// (peak excursion, time to peak, return time, decay ratio, swing frequency),
// a growing or sustained swing (frequency, growth per cycle), a response
// not settled within the window, or nothing beyond the noise. The noise is
// the series' sample-to-sample roughness, not its spread (which holds any
// slow swing). Where the command sets a setpoint: the steady-state error of
// the field that follows it.
//
// A measure that cannot be taken carries no number, only why: too few
// samples, a gap in the data, no step, the window cut by the next marker, no
// oscillation, and so on. No measure is ever guessed, and every number is
// finite: one beyond the double range is that reason instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/translatable.h"

namespace station::tuning {

// Microseconds on the clock of the samples (the session tap's, or a
// recording's time since it started).
using Micros = std::int64_t;

struct Sample {
    Micros time = 0;
    double value = 0;
};

inline constexpr Micros kDefaultWindow = 3'000'000;
inline constexpr Micros kMinWindow = 500'000;
inline constexpr Micros kMaxWindow = 30'000'000;
// The baseline of a step: the mean of this span before the marker, or of
// kBaselineSamples sample intervals where that is longer (at 20 samples a
// second 0.2 s holds only four).
inline constexpr Micros kBaselineSpan = 200'000;
inline constexpr int kBaselineSamples = 6;
// A level change (or an excursion) is a response only beyond this many times
// the noise; below it the reason gives both numbers.
inline constexpr double kNoiseMultiple = 5.0;
// A window with fewer samples than this measures nothing.
inline constexpr std::size_t kMinSamples = 8;
// An interval between samples (or between a window's edge and its nearest
// sample) longer than this many median intervals is a gap.
inline constexpr double kGapFactor = 5.0;

enum class Reason : std::uint8_t {
    Measured,
    TooFewSamples,
    Gap,
    NoStep,
    CutByNextMarker,
    NoOscillation,
    NoOvershoot,
    NotReached,      // the response never got to the level the measure needs
    NotSettled,      // still outside the settling band at the window's end
    ZeroBefore,      // a ratio whose before-value is zero
    NoSetpoint,      // the command's text is not a number
    WindowShort,     // the window holds less than two periods of a swing
    BeforeRecording, // the window starts before the first sample there is
    UnderOneSample,  // a time shorter than one sample interval
    WithinNoise,     // a ratio whose before-value is within the noise
    BeyondRange,     // the result does not fit in a double
    NotThisShape,    // a measure of another shape of response
};

// The English reason (what files carry); through `translate`, what the
// windows show (texts of the context "Measures").
std::string_view ReasonText(Reason reason) noexcept;
std::string ReasonText(Reason reason, text::TranslateText translate);

// What exactly was missing: a marked pattern with %1-style arguments, so
// that a window can show it translated while files keep the English.
struct Detail {
    const char* pattern = nullptr; // QT_TRANSLATE_NOOP("Measures", ...); null: none
    std::vector<std::string> args; // at most two: %1 and %2

    static Detail Of(const char* pattern, std::vector<std::string> args = {}) {
        return {pattern, std::move(args)};
    }
    // The pattern through `translate` with its arguments; empty without one.
    std::string Text(text::TranslateText translate = text::Untranslated) const;
};

// One measure: a number, or no number and why.
struct Value {
    std::optional<double> value;
    Reason reason = Reason::Measured;
    std::string detail; // what exactly was missing, for the operator (English)
    Detail source;      // the same, to be shown translated
    // For a time: the finest step it can have, the sample interval (s);
    // 0 for other measures.
    double resolution = 0;

    // A number that is not finite is no measure: BeyondRange instead.
    static Value Of(double v);
    // A time of `seconds`, no finer than the sample interval `interval`
    // (s): below one interval, UnderOneSample with the interval in ms.
    static Value Time(double seconds, double interval);
    static Value Not(Reason r, Detail d = {}) {
        std::string english = d.Text();
        return {std::nullopt, r, std::move(english), std::move(d)};
    }
    bool Ok() const noexcept { return value.has_value(); }
    // ReasonText plus the detail, or empty when measured: English, or
    // through `translate` for a window.
    std::string Why(text::TranslateText translate = text::Untranslated) const;
};

struct WindowStats {
    std::size_t samples = 0;
    // `rms` is the standard deviation: the RMS about the mean.
    Value mean, rms, peakToPeak;
    Value frequencyHz, amplitude; // the dominant oscillation
};

// After divided by before, measure by measure.
struct Ratios {
    Value mean, rms, peakToPeak, frequencyHz, amplitude;
};

// Times are seconds after the marker; levels in the series' unit.
struct StepMeasures {
    Value y0;               // mean of the baseline span before the marker
    Value yf;               // mean of the last 20 % of the after-window
    Value riseTime;         // 10 % to 90 % of the step, interpolated
    Value overshootPercent; // peak beyond yf over |yf - y0|, 0 without one
    Value peakTime;
    Value settlingTime; // last entry into yf +/- 2 % of |yf - y0|
    Value dampingFromOvershoot;
    Value dampingFromDecrement; // from successive peaks, where it oscillates
};

// What a response is, found before any measure of it is taken.
enum class Shape : std::uint8_t {
    Unmeasured, // the after-window cannot be measured (see the stats' reason)
    Flat,       // no level change nor excursion beyond the noise
    Step,       // settles at a new level
    Transient,  // a peak excursion that returns to (near) its baseline
    Swing,      // a sustained or growing swing still there at the end
    NotSettled, // still moving at the window's end (or too short to tell)
};
// The English name (what files carry); through `translate`, what windows show.
std::string_view ShapeText(Shape shape) noexcept;
std::string ShapeText(Shape shape, text::TranslateText translate);

struct ShapeMeasures {
    Shape shape = Shape::Unmeasured;
    Value why;   // for Flat and NotSettled: why it is that (as a reason)
    Value noise; // the roughness-based noise deviation the tests use
    // Transient: the largest excursion from the baseline, signed; the time
    // it is reached; the time it is back within +/- 5 % of the excursion
    // about the final level (and out of the noise); the ratio of successive
    // peaks of the same sign.
    Value peakExcursion, timeToPeak, returnTime, decayRatio;
    // Transient, Swing and a step that rings: the swing's frequency from
    // its peaks; for a swing, the growth of its peaks per cycle (1: sustained).
    Value swingHz, growthPerCycle;
};

struct MarkerWindow {
    Micros t0 = 0;
    Micros window = kDefaultWindow; // kMinWindow..kMaxWindow
    // The next marker of the same key, if any.
    std::optional<Micros> nextMarker;
};

struct Response {
    Micros t0 = 0;
    Micros afterEnd = 0; // t0 + window, or the next marker when that is earlier
    bool cut = false;    // the next marker ended the after-window early
    // Where the shape and step measures end: afterEnd, or later where the
    // response had not settled by then and the samples go on (the window
    // doubled until it settles, up to kMaxWindow or the next marker of the
    // key). The statistics and their ratios keep the operator's window.
    Micros responseEnd = 0;
    WindowStats before, after;
    Ratios ratio;
    ShapeMeasures shape;
    StepMeasures step;
};

// The measures of `series` (samples in non-decreasing time) at one marker.
// A series with no sample before the before-window's start is taken to begin
// there (a recording's start): pass one sample before the window where there
// is one, so that a late first sample reads as a gap, not as the start.
// `followUntil`: how far a response that has not settled within the window
// may be followed (Response::responseEnd): to the next command of any kind
// sent after it, where there is one (what follows it is no longer this
// response alone); nullopt: as far as the samples go, up to kMaxWindow.
// Throws std::invalid_argument for a window outside kMinWindow..kMaxWindow.
Response Measure(std::span<const Sample> series, const MarkerWindow& marker,
                 std::optional<Micros> followUntil = std::nullopt);

// The dominant oscillation of samples (non-decreasing time, at least
// kMinSamples, no gap): the series is resampled to a uniform grid at its
// median interval, detrended, Hann-windowed, and the FFT's strongest peak of
// at least two cycles in the span is refined by interpolation.
struct Oscillation {
    Value frequencyHz, amplitude;
};
Oscillation DominantOscillation(std::span<const Sample> samples);

// The amplitude spectrum of samples, taken as the dominant oscillation takes
// it (resampled to the median interval, detrended, Hann-windowed, zero-padded
// to a power of two): amplitude[k] at k * binHz, from 0 to the Nyquist
// frequency, scaled so that a sinusoid of amplitude A shows about A at its
// peak. `peaks`: the local maxima of at least two cycles in the span,
// strongest first, at most kSpectrumPeaks and down to a tenth of the
// strongest, each refined as the dominant oscillation is (so the first is
// the dominant oscillation). `why`: why there is none (amplitude empty).
struct SpectrumPeak {
    double frequencyHz, amplitude;
};
struct Spectrum {
    double binHz = 0;
    std::vector<double> amplitude;
    std::vector<SpectrumPeak> peaks;
    std::optional<Reason> why;
};
inline constexpr std::size_t kSpectrumPeaks = 3;
Spectrum AmplitudeSpectrum(std::span<const Sample> samples);

// --- Tracking ---------------------------------------------------------------

// A command that sets a setpoint, and the telemetry field that follows it
// (why each pair, and what the simulated robot showed: measures.cpp).
struct TrackedSetpoint {
    std::string_view code;               // the command code of the marker
    std::string_view setpointField;      // the field the command writes; empty for Stop
    std::string_view measuredField;      // the field whose final value should reach it
    std::optional<double> fixedSetpoint; // what the command sets regardless of its text
};
std::span<const TrackedSetpoint> TrackingTable() noexcept;

// setpoint - yf: positive when the measured field falls short of it.
Value SteadyStateError(const Response& response, double setpoint);

// The steady-state error of `field` at a marker of command `code` with the
// text `text`, where the tracking table pairs the two; nullopt where it
// does not.
std::optional<Value> TrackingErrorFor(std::string_view code, std::string_view text,
                                      std::string_view field, const Response& response);

} // namespace station::tuning
