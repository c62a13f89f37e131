#include "tuning/measures.h"

#include "tuning/series_math.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <stdexcept>
#include <vector>

namespace station::tuning {

namespace {

// What is first found out about a window, once for its statistics and its
// step measures: whether it can be measured (`bad` says why not: too few
// samples, a gap, or a start before the recording), its median sample
// interval, and the sum and extremes of its values (taken on the gap scan's
// pass).
struct WindowCheck {
    std::optional<Value> bad;
    double median = 0;
    double sum = 0, lo = 0, hi = 0; // of the values, in order
};

// `recordingStart`: no sample of the series is earlier than `start`, so a
// first sample late by more than a gap is the recording starting inside
// the window, not data missing.
WindowCheck Check(Span s, Micros start, Micros end, bool recordingStart) {
    if (s.size() < kMinSamples)
        return {
            Value::Not(Reason::TooFewSamples,
                       Detail::Of(QT_TRANSLATE_NOOP("Measures", "%1 samples, at least %2 needed"),
                                  {Format("%.0f", static_cast<double>(s.size())),
                                   Format("%.0f", static_cast<double>(kMinSamples))})),
            0};
    const double typical = MedianInterval(s);
    const double limit = kGapFactor * std::max(typical, 1.0);
    if (recordingStart && static_cast<double>(s.front().time - start) > limit)
        return {
            Value::Not(Reason::BeforeRecording,
                       Detail::Of(QT_TRANSLATE_NOOP(
                                      "Measures", "the window starts %1 s before the first sample"),
                                  {Format("%.3f", Seconds(s.front().time - start))})),
            typical};
    Scanned scan = Scan(s, start);
    if (end - s.back().time > scan.worst) {
        scan.worst = end - s.back().time;
        scan.worstAt = s.back().time;
    }
    if (static_cast<double>(scan.worst) > limit)
        return {Value::Not(Reason::Gap,
                           Detail::Of(QT_TRANSLATE_NOOP("Measures", "no sample for %1 s from %2 s"),
                                      {Format("%.3f", Seconds(scan.worst)),
                                       Format("%.3f", Seconds(scan.worstAt))})),
                typical};
    return {std::nullopt, typical, scan.sum, scan.lo, scan.hi};
}

} // namespace

std::string_view ReasonText(Reason reason) noexcept {
    switch (reason) {
    case Reason::Measured:
        return QT_TRANSLATE_NOOP("Measures", "measured");
    case Reason::TooFewSamples:
        return QT_TRANSLATE_NOOP("Measures", "too few samples");
    case Reason::Gap:
        return QT_TRANSLATE_NOOP("Measures", "a gap in the data");
    case Reason::NoStep:
        return QT_TRANSLATE_NOOP("Measures", "no step");
    case Reason::CutByNextMarker:
        return QT_TRANSLATE_NOOP("Measures", "window cut by the next marker");
    case Reason::NoOscillation:
        return QT_TRANSLATE_NOOP("Measures", "no oscillation");
    case Reason::NoOvershoot:
        return QT_TRANSLATE_NOOP("Measures", "no overshoot");
    case Reason::NotReached:
        return QT_TRANSLATE_NOOP("Measures", "level not reached");
    case Reason::NotSettled:
        return QT_TRANSLATE_NOOP("Measures", "not settled");
    case Reason::ZeroBefore:
        return QT_TRANSLATE_NOOP("Measures", "zero before");
    case Reason::NoSetpoint:
        return QT_TRANSLATE_NOOP("Measures", "the setpoint is not a number");
    case Reason::WindowShort:
        return QT_TRANSLATE_NOOP("Measures", "window too short");
    case Reason::BeforeRecording:
        return QT_TRANSLATE_NOOP("Measures", "the window starts before the recording");
    case Reason::UnderOneSample:
        return QT_TRANSLATE_NOOP("Measures", "under one sample interval");
    case Reason::WithinNoise:
        return QT_TRANSLATE_NOOP("Measures", "before-value within the noise");
    case Reason::BeyondRange:
        return QT_TRANSLATE_NOOP("Measures", "beyond the double range");
    case Reason::NotThisShape:
        return QT_TRANSLATE_NOOP("Measures", "not this shape of response");
    }
    return QT_TRANSLATE_NOOP("Measures", "unknown");
}

std::string ReasonText(Reason reason, text::TranslateText translate) {
    // Every text ReasonText returns is a literal, so it is NUL-terminated.
    return translate("Measures", ReasonText(reason).data());
}

std::string Detail::Text(text::TranslateText translate) const {
    if (pattern == nullptr)
        return {};
    const std::string shown = translate("Measures", pattern);
    // A detail has at most two arguments.
    switch (args.size()) {
    case 0:
        return shown;
    case 1:
        return text::Substitute(shown, {args[0]});
    default:
        return text::Substitute(shown, {args[0], args[1]});
    }
}

std::string Value::Why(text::TranslateText translate) const {
    if (Ok())
        return {};
    std::string text = ReasonText(reason, translate);
    // A value built without a marked pattern shows its detail as it is.
    const std::string shown = source.pattern == nullptr ? detail : source.Text(translate);
    if (shown.empty())
        return text;
    // This detail is a whole sentence that names the reason itself.
    if (reason == Reason::WindowShort)
        return shown;
    // The reason, then its detail in brackets (full-width ones in Chinese).
    const char* const brackets = QT_TRANSLATE_NOOP("Measures", "%1 (%2)");
    return text::Substitute(translate("Measures", brackets), {text, shown});
}

Value Value::Of(double v) {
    if (!std::isfinite(v))
        return Not(Reason::BeyondRange);
    return {v, Reason::Measured, {}, {}};
}

Value Value::Time(double seconds, double interval) {
    if (!std::isfinite(seconds))
        return Not(Reason::BeyondRange);
    if (seconds < interval)
        return Not(Reason::UnderOneSample, Detail::Of(QT_TRANSLATE_NOOP("Measures", "%1 ms"),
                                                      {Format("%.0f", interval * 1e3)}));
    Value v = Of(seconds);
    v.resolution = interval;
    return v;
}

std::string_view ShapeText(Shape shape) noexcept {
    switch (shape) {
    case Shape::Unmeasured:
        return QT_TRANSLATE_NOOP("Measures", "not measurable");
    case Shape::Flat:
        return QT_TRANSLATE_NOOP("Measures", "no response beyond the noise");
    case Shape::Step:
        return QT_TRANSLATE_NOOP("Measures", "step to a new level");
    case Shape::Transient:
        return QT_TRANSLATE_NOOP("Measures", "transient returning to its baseline");
    case Shape::Swing:
        return QT_TRANSLATE_NOOP("Measures", "growing or sustained swing");
    case Shape::NotSettled:
        return QT_TRANSLATE_NOOP("Measures", "not settled within the window");
    }
    return QT_TRANSLATE_NOOP("Measures", "unknown");
}

std::string ShapeText(Shape shape, text::TranslateText translate) {
    return translate("Measures", ShapeText(shape).data());
}

namespace {

// Values beyond this magnitude are measured scaled down (see Measure).
constexpr double kScaledAbove = 1e290;

// The noise deviation of a window: its roughness, or the rounding of its
// values where that is more (a level reported to 0.01 has at least the
// deviation of a uniform rounding error, 0.01 / sqrt(12)).
double NoiseOf(Span s, double quantum) {
    return std::max(RoughnessSigma(s), quantum / std::sqrt(12.0));
}

// The noise of a window, found when first asked for (the after-window's
// is needed only where the spectrum finds no oscillation or the
// before-window cannot be measured); 0 for a window that cannot be measured.
class Noise {
public:
    Noise(Span s, const WindowCheck& check, double quantum)
        : s_(s), bad_(check.bad.has_value()), quantum_(quantum) {}
    double operator()() {
        if (!value_)
            value_ = bad_ ? 0 : NoiseOf(s_, quantum_);
        return *value_;
    }

private:
    Span s_;
    bool bad_;
    double quantum_;
    std::optional<double> value_;
};

// The oscillation of a window whose values may be so large that their
// spectrum overflows: taken on the values scaled by their largest magnitude
// where they are, and its amplitude scaled back.
Oscillation OscillationOf(Span s, const WindowCheck& check) {
    const double scale = std::max(std::fabs(check.lo), std::fabs(check.hi));
    if (scale < 1e300 && std::isfinite(check.hi - check.lo))
        return DominantOscillationAt(s, check.median);
    std::vector<Sample> scaled(s.begin(), s.end());
    for (Sample& x : scaled)
        x.value /= scale;
    Oscillation o = DominantOscillationAt(scaled, check.median);
    if (o.amplitude.Ok())
        o.amplitude = Value::Of(*o.amplitude.value * scale);
    return o;
}

// An oscillation the spectrum cannot see because the window holds less
// than two of its cycles: peaks of the window about its mean that stand out
// of its noise. The reason names the swing's frequency.
std::optional<Value> ShortSwing(Span s, double noise, double spanSeconds) {
    if (!(noise > 0) && !(spanSeconds > 0))
        return std::nullopt;
    const double scale = std::max(std::fabs(s.front().value), std::fabs(s.back().value));
    std::vector<double> v;
    v.reserve(s.size());
    double mean = 0;
    for (const Sample& x : s)
        mean += x.value / std::max(scale, 1e-300);
    mean /= static_cast<double>(s.size());
    for (const Sample& x : s)
        v.push_back(x.value / std::max(scale, 1e-300) - mean);
    const double h = 0.5 * kNoiseMultiple * noise / std::max(scale, 1e-300);
    if (!(h > 0))
        return std::nullopt;
    const Peaks p = PeaksOf(Lobes(v, 0, h), s);
    if (p.count < 2 || !(spanSeconds * p.hz < 2))
        return std::nullopt;
    return Value::Not(
        Reason::WindowShort,
        Detail::Of(
            QT_TRANSLATE_NOOP("Measures", "window shorter than two periods of the ~%1 Hz swing"),
            {Format("%.2g", p.hz)}));
}

WindowStats Stats(Span s, const WindowCheck& check, Micros start, Micros end, Noise& noise) {
    WindowStats w;
    w.samples = s.size();
    if (check.bad) {
        w.mean = w.rms = w.peakToPeak = w.frequencyHz = w.amplitude = *check.bad;
        return w;
    }
    // The plain sums first; values near the double range take the scaled
    // ones, which never overflow.
    const double scale = std::max(std::fabs(check.lo), std::fabs(check.hi));
    double mean = check.sum / static_cast<double>(s.size());
    if (!std::isfinite(mean))
        mean = ScaledMean(s, scale);
    mean = std::clamp(mean, check.lo, check.hi);
    double deviation = RmsAbout(s, mean);
    if (!std::isfinite(deviation))
        deviation = ScaledDeviation(s, mean, scale);
    w.mean = Value::Of(mean);
    w.rms = Value::Of(deviation);
    w.peakToPeak = Value::Of(check.hi - check.lo);
    Oscillation o = OscillationOf(s, check);
    if (!o.frequencyHz.Ok() && o.frequencyHz.reason == Reason::NoOscillation)
        if (std::optional<Value> shortSwing = ShortSwing(s, noise(), Seconds(end - start)))
            o.frequencyHz = o.amplitude = *shortSwing;
    w.frequencyHz = std::move(o.frequencyHz);
    w.amplitude = std::move(o.amplitude);
    return w;
}

// After over before. `floor`: a before-value whose magnitude is no more
// than this is within the noise, and the ratio is not taken (0: only a zero
// before-value is refused).
Value Ratio(const Value& after, const Value& before, double floor) {
    if (!after.Ok())
        return after;
    if (!before.Ok())
        return before;
    if (*before.value == 0)
        return Value::Not(Reason::ZeroBefore);
    if (std::fabs(*before.value) <= floor)
        return Value::Not(Reason::WithinNoise,
                          Detail::Of(QT_TRANSLATE_NOOP("Measures", "before %1, noise %2"),
                                     {Format("%.4g", *before.value), Format("%.4g", floor)}));
    return Value::Of(*after.value / *before.value);
}

void SetSteps(StepMeasures& step, const Value& v, bool withYf) {
    if (withYf)
        step.yf = v;
    step.riseTime = step.overshootPercent = step.peakTime = step.settlingTime = v;
    step.dampingFromOvershoot = step.dampingFromDecrement = v;
}

void SetShape(ShapeMeasures& shape, const Value& v) {
    shape.why = shape.peakExcursion = shape.timeToPeak = shape.returnTime = shape.decayRatio =
        shape.swingHz = shape.growthPerCycle = v;
}

// The baseline: the mean of the span just before the marker, at least
// kBaselineSamples intervals long.
Value Baseline(Span series, Micros t0, double interval) {
    const Micros span =
        std::max(kBaselineSpan, static_cast<Micros>(kBaselineSamples * std::max(interval, 1.0)));
    const Span base = Slice(series, t0 - span, t0, false);
    if (base.size() < 2)
        return Value::Not(
            Reason::TooFewSamples,
            Detail::Of(
                QT_TRANSLATE_NOOP("Measures", "fewer than 2 samples in the %1 s before the marker"),
                {Format("%.2g", Seconds(span))}));
    double lo = base.front().value, hi = lo;
    for (const Sample& x : base) {
        lo = std::min(lo, x.value);
        hi = std::max(hi, x.value);
    }
    return Value::Of(std::clamp(ScaledMean(base, std::max(std::fabs(lo), std::fabs(hi))), lo, hi));
}

// The shape and the step measures of the after-window.
// `noise`: the noise deviation of the before-window where it can be
// measured, else of the after-window.
void Respond(Span series, Span after, const WindowCheck& beforeCheck, const WindowCheck& afterCheck,
             double noise, Response& r) {
    r.step.y0 = Baseline(series, r.t0, afterCheck.bad ? beforeCheck.median : afterCheck.median);
    if (r.cut) {
        const Value cut = Value::Not(Reason::CutByNextMarker,
                                     Detail::Of(QT_TRANSLATE_NOOP("Measures", "after %1 s"),
                                                {Format("%.3f", Seconds(r.afterEnd - r.t0))}));
        SetSteps(r.step, cut, true);
        SetShape(r.shape, cut);
        r.shape.noise = cut;
        return;
    }
    if (afterCheck.bad) {
        SetSteps(r.step, *afterCheck.bad, true);
        SetShape(r.shape, *afterCheck.bad);
        r.shape.noise = *afterCheck.bad;
        return;
    }
    const Micros tailStart = r.responseEnd - (r.responseEnd - r.t0) / 5;
    const Span tail = Slice(after, tailStart, r.responseEnd, true);
    if (tail.size() < 2) {
        const Value few = Value::Not(
            Reason::TooFewSamples,
            Detail::Of(QT_TRANSLATE_NOOP("Measures", "fewer than 2 samples in the last 20 %")));
        SetSteps(r.step, few, true);
        SetShape(r.shape, few);
        return;
    }
    double lo = tail.front().value, hi = lo;
    for (const Sample& x : tail) {
        lo = std::min(lo, x.value);
        hi = std::max(hi, x.value);
    }
    r.step.yf =
        Value::Of(std::clamp(ScaledMean(tail, std::max(std::fabs(lo), std::fabs(hi))), lo, hi));
    if (!r.step.y0.Ok()) {
        SetSteps(r.step, r.step.y0, false);
        SetShape(r.shape, r.step.y0);
        return;
    }
    AfterWindow w;
    w.after = after;
    w.t0 = Seconds(r.t0);
    w.span = Seconds(r.responseEnd - r.t0);
    w.interval = afterCheck.median * 1e-6;
    w.tailIndex = static_cast<std::size_t>(tail.data() - after.data());
    w.y0 = *r.step.y0.value;
    w.yf = *r.step.yf.value;
    // The noise of the before-window, where it can be measured: the
    // after-window holds the response, whose fast parts are no noise.
    w.sigma = noise;
    r.shape.noise = Value::Of(w.sigma);
    const double level = std::max({1.0, std::fabs(w.y0), std::fabs(w.yf)});
    // (The noise includes the values' rounding: a change of a digit or two
    // of what the robot reports is no step.)
    w.threshold = std::max(kNoiseMultiple * w.sigma, 1e-9 * level);
    if (!std::isfinite(w.yf - w.y0) || !std::isfinite(w.threshold)) {
        const Value beyond = Value::Not(
            Reason::BeyondRange,
            Detail::Of(QT_TRANSLATE_NOOP("Measures", "the level change does not fit a double")));
        SetSteps(r.step, beyond, false);
        SetShape(r.shape, beyond);
        return;
    }
    // A centred moving average whose width keeps the noise well inside the
    // settling band of the response (2 % of its size); without it noise
    // alone would leave the band, and the last exit would be a noise
    // spike's. The width never passes a fortieth of the window, so that at
    // 20 samples a second a fast response keeps its shape.
    // (For a level that hardly moves, the band of a transient's return, 5 %
    // of its excursion, takes the place of the 2 % of a step.)
    double size = std::fabs(w.yf - w.y0);
    if (!(size > w.threshold)) {
        double largest = 0;
        for (const Sample& x : after)
            largest = std::max(largest, std::fabs(x.value - w.y0));
        size = 2.5 * largest;
    }
    const double ratio = 5 * w.sigma / (0.02 * std::max(size, 1e-300));
    const double wanted = std::isfinite(ratio) ? std::ceil((ratio * ratio - 1) / 2) : kMaxHalfWidth;
    w.halfWidth =
        static_cast<int>(std::clamp(std::min({wanted, static_cast<double>(kMaxHalfWidth),
                                              std::floor(static_cast<double>(after.size()) / 40)}),
                                    0.0, static_cast<double>(kMaxHalfWidth)));
    const std::span<const double> smoothed = SmoothedStep(after, w.halfWidth, w.y0, 1.0);
    w.dev.assign(smoothed.begin(), smoothed.end());
    w.smoothSigma = w.sigma / std::sqrt(2.0 * w.halfWidth + 1);

    ShapeOf(w, r.shape);
    if (r.shape.shape == Shape::Step) {
        StepMeasuresOf(w, r.step);
        return;
    }
    // The step measures of another shape say what it is instead.
    const Value other =
        r.shape.why.Ok() || r.shape.why.reason == Reason::Measured
            ? Value::Not(Reason::NoStep, Detail::Of(ShapeText(r.shape.shape).data()))
            : r.shape.why;
    SetSteps(r.step, other, false);
}

// The shape and the step measures over [t0, r.responseEnd] (the next
// marker's own sample left out where the window ends at it). Near the
// double range the values' differences and averages would overflow, so
// they are taken on the values scaled down, and the levels among them
// scaled back (the times and the ratios are the same at any scale).
void ShapeAndStep(Span series, const MarkerWindow& marker, Micros start,
                  const WindowCheck& beforeCheck, bool recordingStart, double noise, Response& r) {
    const bool atNext = marker.nextMarker && r.responseEnd == *marker.nextMarker;
    const Span after = Slice(series, marker.t0, r.responseEnd, !atNext);
    const Span before = Slice(series, start, marker.t0, false);
    const WindowCheck afterCheck =
        Check(after, marker.t0, r.responseEnd, recordingStart && before.empty());
    r.shape = {};
    r.step = {};
    double largest = 0;
    for (const WindowCheck* c : {&beforeCheck, &afterCheck})
        if (!c->bad)
            largest = std::max({largest, std::fabs(c->lo), std::fabs(c->hi)});
    if (!(largest > kScaledAbove)) {
        Respond(series, after, beforeCheck, afterCheck, noise, r);
        return;
    }
    const Span reach = Slice(series, start - kBaselineSpan, r.responseEnd, true);
    std::vector<Sample> scaled(reach.begin(), reach.end());
    for (Sample& x : scaled)
        x.value /= largest;
    const Span all(scaled);
    Respond(all, Slice(all, marker.t0, r.responseEnd, !atNext), beforeCheck, afterCheck,
            noise / largest, r);
    for (Value* v : {&r.step.y0, &r.step.yf, &r.shape.noise, &r.shape.peakExcursion})
        if (v->Ok())
            *v = Value::Of(*v->value * largest);
}

} // namespace

Response Measure(Span series, const MarkerWindow& marker, std::optional<Micros> followUntil) {
    if (marker.window < kMinWindow || marker.window > kMaxWindow)
        throw std::invalid_argument("response window must be 0.5 to 30 s");
    Response r;
    r.t0 = marker.t0;
    r.afterEnd = marker.t0 + marker.window;
    if (marker.nextMarker && *marker.nextMarker > marker.t0 && *marker.nextMarker <= r.afterEnd) {
        r.afterEnd = *marker.nextMarker;
        r.cut = true;
    }
    const Micros start = marker.t0 - marker.window;
    const Span before = Slice(series, start, marker.t0, false);
    // Cut: the next marker's own sample belongs to the next response.
    const Span after = Slice(series, marker.t0, r.afterEnd, !r.cut);
    const bool recordingStart = series.empty() || series.front().time >= start;
    const WindowCheck beforeCheck = Check(before, start, marker.t0, recordingStart);
    const WindowCheck afterCheck =
        Check(after, marker.t0, r.afterEnd, recordingStart && before.empty());
    const double quantum = Quantum(before, after);
    Noise noiseBefore(before, beforeCheck, quantum), noiseAfter(after, afterCheck, quantum);
    r.before = Stats(before, beforeCheck, start, marker.t0, noiseBefore);
    r.after = Stats(after, afterCheck, marker.t0, r.afterEnd, noiseAfter);
    // A before-value within the noise gives no ratio: a mean within two
    // noise deviations of zero, a deviation no more than 1.5 times the
    // noise's own (pure noise has 1), a peak-to-peak within the six
    // deviations noise spans, an amplitude no more than the noise.
    const double sigma = noiseBefore();
    r.ratio.mean = Ratio(r.after.mean, r.before.mean, 2 * sigma);
    r.ratio.rms = Ratio(r.after.rms, r.before.rms, 1.5 * sigma);
    r.ratio.peakToPeak = Ratio(r.after.peakToPeak, r.before.peakToPeak, 6 * sigma);
    r.ratio.frequencyHz = Ratio(r.after.frequencyHz, r.before.frequencyHz, 0);
    r.ratio.amplitude = Ratio(r.after.amplitude, r.before.amplitude, sigma);
    const double noise = beforeCheck.bad ? noiseAfter() : noiseBefore();
    r.responseEnd = r.afterEnd;
    ShapeAndStep(series, marker, start, beforeCheck, recordingStart, noise, r);
    // A response still moving at the window's end (not settled, or a step
    // or transient not yet in its band) is followed further, in the samples
    // there are, up to kMaxWindow or the next marker of its key: the window
    // doubled until it settles (or is a swing).
    if (r.cut || series.empty())
        return r;
    Micros limit = std::min(marker.t0 + kMaxWindow, series.back().time);
    if (marker.nextMarker && *marker.nextMarker > marker.t0)
        limit = std::min(limit, *marker.nextMarker);
    if (followUntil)
        limit = std::min(limit, *followUntil);
    const auto moving = [](const Response& x) {
        return x.shape.shape == Shape::NotSettled ||
               (x.shape.shape == Shape::Step && x.step.settlingTime.reason == Reason::NotSettled) ||
               (x.shape.shape == Shape::Transient &&
                x.shape.returnTime.reason == Reason::NotSettled);
    };
    while (moving(r) && r.responseEnd < limit) {
        r.responseEnd = std::min(limit, marker.t0 + 2 * (r.responseEnd - marker.t0));
        ShapeAndStep(series, marker, start, beforeCheck, recordingStart, noise, r);
    }
    return r;
}

std::span<const TrackedSetpoint> TrackingTable() noexcept {
    // Each command's setpoint and the telemetry that the robot's loop drives
    // towards it, as the simulated robot closes its loops:
    // - A2 writes the travel speed setpoint (22, cm/s); the speed loop leans
    //   the body until the encoders' speed, reported as 24 in the same unit,
    //   meets it (A2/14 from rest: 16.1 cm/s 3 s on, after a 53 % overshoot,
    //   so an error of -2.1 that a longer window shrinks).
    // - A3 writes the turn-rate setpoint (23, deg/s); the steering loop acts
    //   on the gyro's yaw rate, reported as 06 in deg/s (A3/30 from rest:
    //   30.0 deg/s after 2 s).
    // - A1 writes the balance angle (21, deg), the angle loop's zero. The
    //   pitch (02, deg) follows it only at first: the lean drives the car
    //   off, and the speed loop's integral leans it back until the pitch is
    //   at the body's own balance point again (A1/2 from rest: 1.3 deg in
    //   the first second, 0.0 after 5 s). So its steady-state error is how
    //   far the set balance angle is from the real balance point.
    // - A0 stops: both setpoints become zero whatever its text says.
    static constexpr TrackedSetpoint kTable[] = {
        {"A2", "22", "24", std::nullopt},
        {"A3", "23", "06", std::nullopt},
        {"A1", "21", "02", std::nullopt},
        {"A0", "", "24", 0.0},
        {"A0", "", "06", 0.0},
    };
    return kTable;
}

Value SteadyStateError(const Response& response, double setpoint) {
    if (!response.step.yf.Ok())
        return response.step.yf;
    return Value::Of(setpoint - *response.step.yf.value);
}

std::optional<Value> TrackingErrorFor(std::string_view code, std::string_view text,
                                      std::string_view field, const Response& response) {
    for (const TrackedSetpoint& t : TrackingTable()) {
        if (t.code != code || t.measuredField != field)
            continue;
        if (t.fixedSetpoint)
            return SteadyStateError(response, *t.fixedSetpoint);
        double v = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, v);
        if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(v))
            return Value::Not(Reason::NoSetpoint);
        return SteadyStateError(response, v);
    }
    return std::nullopt;
}

} // namespace station::tuning
