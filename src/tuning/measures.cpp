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

// One number of a detail, as printf writes it with `format`.
std::string Format(const char* format, double a) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

// The samples with start <= time < end (or <= end when `closed`).
Span Slice(Span series, Micros start, Micros end, bool closed) {
    const auto first = std::lower_bound(series.begin(), series.end(), start,
                                        [](const Sample& s, Micros t) { return s.time < t; });
    const auto last = closed
                          ? std::upper_bound(first, series.end(), end,
                                             [](Micros t, const Sample& s) { return t < s.time; })
                          : std::lower_bound(first, series.end(), end,
                                             [](const Sample& s, Micros t) { return s.time < t; });
    return series.subspan(static_cast<std::size_t>(first - series.begin()),
                          static_cast<std::size_t>(last - first));
}

// What is first found out about a window, once for its statistics and its
// step measures: whether it can be measured (`bad` says why not: too few
// samples or a gap), its median sample interval, and the sum and extremes
// of its values (taken on the gap scan's pass).
struct WindowCheck {
    std::optional<Value> bad;
    double median = 0;
    double sum = 0, lo = 0, hi = 0; // of the values, in order
};

WindowCheck Check(Span s, Micros start, Micros end) {
    if (s.size() < kMinSamples)
        return {
            Value::Not(Reason::TooFewSamples,
                       Detail::Of(QT_TRANSLATE_NOOP("Measures", "%1 samples, at least %2 needed"),
                                  {Format("%.0f", static_cast<double>(s.size())),
                                   Format("%.0f", static_cast<double>(kMinSamples))})),
            0};
    const double typical = MedianInterval(s);
    const double limit = kGapFactor * std::max(typical, 1.0);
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

double Mean(Span s) {
    double sum = 0;
    for (const Sample& x : s)
        sum += x.value;
    return sum / static_cast<double>(s.size());
}

// Noise of a series from its second differences, which a smooth signal
// sampled densely barely moves: for white noise of deviation sigma each has
// the deviation sigma * sqrt(6). The median keeps steps and spikes out.
double NoiseSigma(Span s) {
    if (s.size() < 3)
        return 0;
    std::vector<double> d;
    const std::size_t stride = std::max<std::size_t>(1, s.size() / kMedianOf);
    d.reserve(s.size() / stride + 1);
    for (std::size_t i = 1; i + 1 < s.size(); i += stride)
        d.push_back(std::fabs(s[i - 1].value - 2 * s[i].value + s[i + 1].value));
    const auto mid = d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2);
    std::nth_element(d.begin(), mid, d.end());
    return *mid / 0.6744897501960817 / std::sqrt(6.0);
}

// The digit the values are rounded to (1, 0.1, 0.01, ... down to 1e-9),
// or 0 when they are not rounded to any of those.
double Quantum(Span a, Span b) {
    double q = 1;
    for (int digits = 0; digits <= 9; ++digits, q /= 10) {
        const auto multiple = [q](const Sample& x) {
            const double k = x.value / q;
            return std::fabs(k - std::round(k)) < 1e-6;
        };
        if (std::all_of(a.begin(), a.end(), multiple) && std::all_of(b.begin(), b.end(), multiple))
            return q;
    }
    return 0;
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
    // The reason, then its detail in brackets (full-width ones in Chinese).
    const char* const brackets = QT_TRANSLATE_NOOP("Measures", "%1 (%2)");
    return text::Substitute(translate("Measures", brackets), {text, shown});
}

namespace {
WindowStats Stats(Span s, const WindowCheck& check) {
    WindowStats w;
    w.samples = s.size();
    if (check.bad) {
        w.mean = w.rms = w.peakToPeak = w.frequencyHz = w.amplitude = *check.bad;
        return w;
    }
    const double mean = check.sum / static_cast<double>(s.size());
    w.mean = Value::Of(mean);
    w.rms = Value::Of(RmsAbout(s, mean));
    w.peakToPeak = Value::Of(check.hi - check.lo);
    Oscillation o = DominantOscillationAt(s, check.median);
    w.frequencyHz = std::move(o.frequencyHz);
    w.amplitude = std::move(o.amplitude);
    return w;
}

Value Ratio(const Value& after, const Value& before) {
    if (!after.Ok())
        return after;
    if (!before.Ok())
        return before;
    if (*before.value == 0)
        return Value::Not(Reason::ZeroBefore);
    return Value::Of(*after.value / *before.value);
}

// Interpolated time (s) at which u crosses `level` between samples i-1 and i.
double CrossingTime(Span s, std::span<const double> u, std::size_t i, double level) {
    const double ta = Seconds(s[i - 1].time), tb = Seconds(s[i].time);
    const double ua = u[i - 1], ub = u[i];
    return ub == ua ? tb : ta + (level - ua) / (ub - ua) * (tb - ta);
}

// Gaussian elimination with partial pivoting of a 4x4 system given as its
// augmented matrix; false when it is singular.
bool SolveNormal(double (&g)[4][5], double (&x)[4]) {
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(g[r][col]) > std::fabs(g[pivot][col]))
                pivot = r;
        if (std::fabs(g[pivot][col]) < 1e-12)
            return false;
        std::swap(g[col], g[pivot]);
        for (int r = col + 1; r < 4; ++r) {
            const double f = g[r][col] / g[col][col];
            for (int c = col; c < 5; ++c)
                g[r][c] -= f * g[col][c];
        }
    }
    for (int r = 3; r >= 0; --r) {
        double sum = g[r][4];
        for (int c = r + 1; c < 4; ++c)
            sum -= g[r][c] * x[c];
        x[r] = sum / g[r][r];
    }
    return true;
}

double DampingFromOvershoot(double m) {
    const double l = std::log(m);
    return -l / std::sqrt(kPi * kPi + l * l);
}

void StepOf(Span series, Span after, const WindowCheck& afterCheck, const Response& r,
            StepMeasures& step) {
    const Span base = Slice(series, r.t0 - kBaselineSpan, r.t0, false);
    if (base.size() < 2)
        step.y0 =
            Value::Not(Reason::TooFewSamples,
                       Detail::Of(QT_TRANSLATE_NOOP(
                           "Measures", "fewer than 2 samples in the 0.2 s before the marker")));
    else
        step.y0 = Value::Of(Mean(base));

    const auto setAll = [&step](const Value& v, bool withYf) {
        if (withYf)
            step.yf = v;
        step.riseTime = step.overshootPercent = step.peakTime = step.settlingTime = v;
        step.dampingFromOvershoot = step.dampingFromDecrement = v;
    };
    if (r.cut) {
        setAll(Value::Not(Reason::CutByNextMarker,
                          Detail::Of(QT_TRANSLATE_NOOP("Measures", "after %1 s"),
                                     {Format("%.3f", Seconds(r.afterEnd - r.t0))})),
               true);
        return;
    }
    if (afterCheck.bad) {
        setAll(*afterCheck.bad, true);
        return;
    }
    const double median = afterCheck.median;
    const Micros tailStart = r.afterEnd - (r.afterEnd - r.t0) / 5;
    const Span tail = Slice(after, tailStart, r.afterEnd, true);
    if (tail.size() < 2) {
        setAll(Value::Not(Reason::TooFewSamples,
                          Detail::Of(QT_TRANSLATE_NOOP("Measures",
                                                       "fewer than 2 samples in the last 20 %"))),
               true);
        return;
    }
    step.yf = Value::Of(Mean(tail));
    if (!step.y0.Ok()) {
        setAll(step.y0, false);
        return;
    }
    const double y0 = *step.y0.value, yf = *step.yf.value, size = yf - y0;
    // A step stands out of the noise and of the baseline's own spread (an
    // oscillation about a steady level has no step, whatever its phase at
    // the marker); the spread of the whole before-window would not do, as
    // it holds the response to the command before.
    const double sigma = NoiseSigma(after);
    double spread = 0;
    for (const Sample& x : base)
        spread += (x.value - y0) * (x.value - y0);
    spread = std::sqrt(spread / static_cast<double>(base.size()));
    // Telemetry is rounded to a few decimals: a flat series then has no
    // noise to measure, and a change of a digit or two is no step either.
    const double resolution = Quantum(base, after);
    const double threshold = std::max({6 * sigma, 4 * spread, 4 * resolution,
                                       1e-9 * std::max({1.0, std::fabs(y0), std::fabs(yf)})});
    if (!(std::fabs(size) > threshold)) {
        setAll(Value::Not(
                   Reason::NoStep,
                   Detail::Of(QT_TRANSLATE_NOOP("Measures", "level change %1 within the noise %2"),
                              {Format("%.4g", size), Format("%.4g", threshold)})),
               false);
        return;
    }

    // Normalised: 0 at the baseline, 1 at the final value, whichever way.
    const double band = 0.02;
    const double ratio = 5 * sigma / (band * std::fabs(size));
    const int halfWidth = std::min({kMaxHalfWidth, static_cast<int>(after.size() / 40),
                                    static_cast<int>(std::ceil((ratio * ratio - 1) / 2))});
    const std::span<const double> u = SmoothedStep(after, std::max(0, halfWidth), y0, size);
    const double smoothSigma =
        sigma / std::fabs(size) / std::sqrt(2.0 * std::max(0, halfWidth) + 1);
    const double significant = 4 * smoothSigma;
    const double t0 = Seconds(r.t0);

    // Rise, 10 % to 90 %.
    std::size_t i10 = 0;
    while (i10 < u.size() && u[i10] < 0.1)
        ++i10;
    std::size_t i90 = i10;
    while (i90 < u.size() && u[i90] < 0.9)
        ++i90;
    if (i10 == 0)
        step.riseTime = Value::Not(
            Reason::TooFewSamples,
            Detail::Of(QT_TRANSLATE_NOOP("Measures", "already past 10 % at the first sample")));
    else if (i90 >= u.size())
        step.riseTime =
            Value::Not(Reason::NotReached,
                       Detail::Of(QT_TRANSLATE_NOOP("Measures", "never reached 90 % of the step")));
    else
        step.riseTime =
            Value::Of(CrossingTime(after, u, i90, 0.9) - CrossingTime(after, u, i10, 0.1));

    // Peak: the highest point of the smoothed response, refined by a
    // least-squares parabola through the raw samples around it.
    const std::size_t tailIndex = static_cast<std::size_t>(
        std::lower_bound(after.begin(), after.end(), tailStart,
                         [](const Sample& s, Micros t) { return s.time < t; }) -
        after.begin());
    std::size_t ip = 0;
    for (std::size_t i = 1; i < u.size(); ++i)
        if (u[i] > u[ip])
            ip = i;
    if (!(u[ip] - 1 > significant) || ip >= tailIndex) {
        step.overshootPercent = Value::Of(0);
        step.peakTime = Value::Not(Reason::NoOvershoot);
        step.dampingFromOvershoot =
            Value::Not(Reason::NoOvershoot,
                       Detail::Of(QT_TRANSLATE_NOOP(
                           "Measures", "without overshoot the damping ratio is 1 or more")));
    } else {
        const double tp = Seconds(after[ip].time);
        const double half = std::max(0.45 * (tp - t0), 3.5 * median * 1e-6);
        // A least-squares cubic in x = t - tp through the raw samples: the
        // cubic term takes up the lobe's asymmetry (a decaying response
        // falls more slowly than it rose), which would pull a parabola's
        // vertex late.
        double g[4][5] = {};
        for (const Sample& x : Slice(after, after[ip].time - static_cast<Micros>(half * 1e6),
                                     after[ip].time + static_cast<Micros>(half * 1e6), true)) {
            const double d = (Seconds(x.time) - tp) / half, z = (x.value - y0) / size;
            const double p[4] = {1, d, d * d, d * d * d};
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c)
                    g[r][c] += p[r] * p[c];
                g[r][4] += p[r] * z;
            }
        }
        double coef[4] = {};
        const bool solved = SolveNormal(g, coef);
        double peakU = u[ip], peakT = tp;
        if (solved) {
            // u'(d) = c1 + 2 c2 d + 3 c3 d^2 = 0: the root nearest the
            // sample peak where the cubic bends down.
            const double qa = 3 * coef[3], qb = 2 * coef[2], qc = coef[1];
            double best = 2;
            const auto consider = [&](double d) {
                if (std::fabs(d) < std::fabs(best) && 2 * coef[2] + 6 * coef[3] * d < 0)
                    best = d;
            };
            if (std::fabs(qa) < 1e-12) {
                if (qb != 0)
                    consider(-qc / qb);
            } else if (const double disc = qb * qb - 4 * qa * qc; disc >= 0) {
                consider((-qb + std::sqrt(disc)) / (2 * qa));
                consider((-qb - std::sqrt(disc)) / (2 * qa));
            }
            if (std::fabs(best) <= 1) {
                peakT = tp + best * half;
                peakU = coef[0] + best * (coef[1] + best * (coef[2] + best * coef[3]));
            }
        }
        const double m = std::max(peakU - 1, 0.0);
        step.overshootPercent = Value::Of(100 * m);
        step.peakTime = Value::Of(peakT - t0);
        step.dampingFromOvershoot =
            m > 0 ? Value::Of(DampingFromOvershoot(m)) : Value::Not(Reason::NoOvershoot);
    }

    // Settling: the last sample outside the band, then the crossing back in.
    std::size_t lastOut = u.size();
    for (std::size_t i = u.size(); i-- > 0;)
        if (std::fabs(u[i] - 1) > band) {
            lastOut = i;
            break;
        }
    if (lastOut == u.size())
        step.settlingTime = Value::Of(Seconds(after.front().time) - t0);
    else if (lastOut + 1 >= u.size())
        step.settlingTime = Value::Not(
            Reason::NotSettled,
            Detail::Of(QT_TRANSLATE_NOOP("Measures", "outside +/- 2 % at the window's end")));
    else
        step.settlingTime = Value::Of(
            CrossingTime(after, u, lastOut + 1, u[lastOut] > 1 ? 1 + band : 1 - band) - t0);

    // Logarithmic decrement: the extremes of the lobes about the final value,
    // from the first crossing of it on, while they stand out of the noise
    // and the settling band.
    std::vector<double> lobes;
    std::size_t i = 0;
    while (i < u.size() && u[i] < 1)
        ++i;
    while (i < u.size()) {
        const bool above = u[i] >= 1;
        double extreme = 0;
        while (i < u.size() && (u[i] >= 1) == above) {
            extreme = std::max(extreme, std::fabs(u[i] - 1));
            ++i;
        }
        // Lobes inside the settling band are left out: there the final
        // value's own error is a large part of what they measure.
        if (extreme <= std::max(significant, band))
            break;
        lobes.push_back(extreme);
    }
    if (lobes.size() < 2) {
        step.dampingFromDecrement = Value::Not(
            Reason::NoOscillation, Detail::Of(QT_TRANSLATE_NOOP(
                                       "Measures", "fewer than two peaks stand out of the noise")));
    } else {
        // Successive lobes are half a period apart: two per decrement.
        const double delta =
            2 * std::log(lobes.front() / lobes.back()) / static_cast<double>(lobes.size() - 1);
        step.dampingFromDecrement =
            delta > 0
                ? Value::Of(delta / std::sqrt(4 * kPi * kPi + delta * delta))
                : Value::Not(Reason::NoOscillation,
                             Detail::Of(QT_TRANSLATE_NOOP("Measures", "the peaks do not decay")));
    }
}

} // namespace

Response Measure(Span series, const MarkerWindow& marker) {
    if (marker.window < kMinWindow || marker.window > kMaxWindow)
        throw std::invalid_argument("response window must be 0.5 to 30 s");
    Response r;
    r.t0 = marker.t0;
    r.afterEnd = marker.t0 + marker.window;
    if (marker.nextMarker && *marker.nextMarker > marker.t0 && *marker.nextMarker <= r.afterEnd) {
        r.afterEnd = *marker.nextMarker;
        r.cut = true;
    }
    const Span before = Slice(series, marker.t0 - marker.window, marker.t0, false);
    // Cut: the next marker's own sample belongs to the next response.
    const Span after = Slice(series, marker.t0, r.afterEnd, !r.cut);
    const WindowCheck afterCheck = Check(after, marker.t0, r.afterEnd);
    r.before = Stats(before, Check(before, marker.t0 - marker.window, marker.t0));
    r.after = Stats(after, afterCheck);
    r.ratio.mean = Ratio(r.after.mean, r.before.mean);
    r.ratio.rms = Ratio(r.after.rms, r.before.rms);
    r.ratio.peakToPeak = Ratio(r.after.peakToPeak, r.before.peakToPeak);
    r.ratio.frequencyHz = Ratio(r.after.frequencyHz, r.before.frequencyHz);
    r.ratio.amplitude = Ratio(r.after.amplitude, r.before.amplitude);
    StepOf(series, after, afterCheck, r, r.step);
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
