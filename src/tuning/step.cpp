// The measures of a step, one function a measure: rise, overshoot and peak,
// settling, damping from the overshoot and from successive peaks. Each reads
// the after-window normalised (0 at the baseline, 1 at the final level,
// whichever way the step goes) after a moving average that keeps the noise
// inside the settling band.
#include "tuning/series_math.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace station::tuning {

namespace {

// The settling band about the final level, a fraction of the step.
constexpr double kBand = 0.02;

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
        if (!(std::fabs(g[pivot][col]) >= 1e-12))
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
    return std::all_of(std::begin(x), std::end(x), [](double v) { return std::isfinite(v); });
}

// The damping ratio of a second-order step whose overshoot is m (0 < m < 1).
double DampingFromOvershoot(double m) {
    const double l = std::log(m);
    return -l / std::sqrt(kPi * kPi + l * l);
}

struct Normalised {
    std::vector<double> u;
    double significant; // a peak beyond 1 must pass this to be one
};

Normalised Normalise(const AfterWindow& w) {
    const double size = w.yf - w.y0;
    Normalised n;
    n.u.reserve(w.dev.size());
    for (const double d : w.dev)
        n.u.push_back(d / size);
    n.significant = 4 * w.smoothSigma / std::fabs(size);
    return n;
}

// The first samples at or past 10 % and 90 % of u; u.size() where none is.
struct Crossings {
    std::size_t i10, i90;
};
Crossings RiseCrossings(std::span<const double> u) {
    std::size_t i10 = 0;
    while (i10 < u.size() && u[i10] < 0.1)
        ++i10;
    std::size_t i90 = i10;
    while (i90 < u.size() && u[i90] < 0.9)
        ++i90;
    return {i10, i90};
}

// The rise, 10 % to 90 %. The settling band's average is as wide as the
// noise needs at 2 % of the step; where that is more than a quarter of the
// rise itself, it rounds the response's corners and moves the crossings,
// so the rise is read again with an average a quarter of the rise wide.
void RiseTime(const AfterWindow& w, const Normalised& n, StepMeasures& step) {
    Crossings c = RiseCrossings(n.u);
    std::span<const double> u = n.u;
    const double first = c.i10 > 0 && c.i90 < u.size() ? CrossingTime(w.after, u, c.i90, 0.9) -
                                                             CrossingTime(w.after, u, c.i10, 0.1)
                                                       : 0;
    if (first > 0 && w.interval > 0 && std::isfinite(first / w.interval)) {
        const int cap = static_cast<int>(std::clamp(std::floor((0.25 * first / w.interval - 1) / 2),
                                                    0.0, static_cast<double>(kMaxHalfWidth)));
        if (cap < w.halfWidth) {
            u = SmoothedStep(w.after, cap, w.y0, w.yf - w.y0);
            c = RiseCrossings(u);
        }
    }
    if (c.i10 == 0)
        step.riseTime = Value::Not(
            Reason::TooFewSamples,
            Detail::Of(QT_TRANSLATE_NOOP("Measures", "already past 10 % at the first sample")));
    else if (c.i90 >= u.size())
        step.riseTime =
            Value::Not(Reason::NotReached,
                       Detail::Of(QT_TRANSLATE_NOOP("Measures", "never reached 90 % of the step")));
    else
        step.riseTime =
            Value::Time(CrossingTime(w.after, u, c.i90, 0.9) - CrossingTime(w.after, u, c.i10, 0.1),
                        w.interval);
}

// Peak: the highest point of the smoothed response, refined by a cubic
// through the raw samples around it; no overshoot unless it stands out of
// the smoothed noise, and none whose peak is in the last 20 % (that is the
// final level still moving).
void Overshoot(const AfterWindow& w, const Normalised& n, StepMeasures& step) {
    const std::vector<double>& u = n.u;
    std::size_t ip = 0;
    for (std::size_t i = 1; i < u.size(); ++i)
        if (u[i] > u[ip])
            ip = i;
    if (!(u[ip] - 1 > n.significant) || ip >= w.tailIndex) {
        step.overshootPercent = Value::Of(0);
        step.peakTime = Value::Not(Reason::NoOvershoot);
        step.dampingFromOvershoot =
            Value::Not(Reason::NoOvershoot,
                       Detail::Of(QT_TRANSLATE_NOOP(
                           "Measures", "without overshoot the damping ratio is 1 or more")));
        return;
    }
    const Peak peak = RefinedPeak(w, ip);
    const double m = std::max(peak.value / (w.yf - w.y0) - 1, 0.0);
    step.overshootPercent = Value::Of(100 * m);
    step.peakTime = Value::Time(peak.time - w.t0, w.interval);
    // The formula holds for a second-order step: an overshoot under 100 %.
    if (m > 0 && m < 1)
        step.dampingFromOvershoot = Value::Of(DampingFromOvershoot(m));
    else
        step.dampingFromOvershoot = Value::Not(Reason::NoOvershoot);
}

// Settling: the last sample outside the band, then the crossing back in;
// none while the final level itself still drifts by more than the band
// over the last 20 % (beyond what the noise moves it): the band about a
// level that is not yet final is no settling.
void Settling(const AfterWindow& w, const Normalised& n, StepMeasures& step) {
    const std::vector<double>& u = n.u;
    const std::size_t tail = u.size() - std::min(u.size(), w.tailIndex);
    if (tail >= 4) {
        const std::size_t mid = w.tailIndex + tail / 2;
        double first = 0, second = 0;
        for (std::size_t i = w.tailIndex; i < mid; ++i)
            first += u[i];
        for (std::size_t i = mid; i < u.size(); ++i)
            second += u[i];
        // The halves' means are half the tail apart: twice their difference
        // is the drift over the tail.
        const double drift = 2 * std::fabs(second / static_cast<double>(u.size() - mid) -
                                           first / static_cast<double>(mid - w.tailIndex));
        const double noise =
            4 * w.sigma / std::fabs(w.yf - w.y0) / std::sqrt(static_cast<double>(tail) / 2);
        if (drift > kBand + noise) {
            step.settlingTime = Value::Not(
                Reason::NotSettled,
                Detail::Of(QT_TRANSLATE_NOOP("Measures",
                                             "the final level still drifts %1 % in the last 20 %"),
                           {Format("%.2g", 100 * drift)}));
            return;
        }
    }
    std::size_t lastOut = u.size();
    for (std::size_t i = u.size(); i-- > 0;)
        if (std::fabs(u[i] - 1) > kBand) {
            lastOut = i;
            break;
        }
    if (lastOut == u.size())
        step.settlingTime = Value::Time(Seconds(w.after.front().time) - w.t0, w.interval);
    else if (lastOut + 1 >= u.size())
        step.settlingTime = Value::Not(
            Reason::NotSettled,
            Detail::Of(QT_TRANSLATE_NOOP("Measures", "outside +/- 2 % at the window's end")));
    else
        step.settlingTime = Value::Time(
            CrossingTime(w.after, u, lastOut + 1, u[lastOut] > 1 ? 1 + kBand : 1 - kBand) - w.t0,
            w.interval);
}

// Logarithmic decrement: the extremes of the lobes about the final value,
// from the first crossing of it on, while they stand out of the noise and
// the settling band. Only decaying peaks give a damping ratio (a step whose
// peaks grow is a swing, never a negative damping).
void DampingFromPeaks(const Normalised& n, StepMeasures& step) {
    const std::vector<double>& u = n.u;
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
        if (extreme <= std::max(n.significant, kBand))
            break;
        lobes.push_back(extreme);
    }
    if (lobes.size() < 2) {
        step.dampingFromDecrement = Value::Not(
            Reason::NoOscillation, Detail::Of(QT_TRANSLATE_NOOP(
                                       "Measures", "fewer than two peaks stand out of the noise")));
        return;
    }
    // Successive lobes are half a period apart: two per decrement.
    const double delta =
        2 * std::log(lobes.front() / lobes.back()) / static_cast<double>(lobes.size() - 1);
    step.dampingFromDecrement =
        delta > 0 ? Value::Of(delta / std::sqrt(4 * kPi * kPi + delta * delta))
                  : Value::Not(Reason::NoOscillation,
                               Detail::Of(QT_TRANSLATE_NOOP("Measures", "the peaks do not decay")));
}

} // namespace

Peak RefinedPeak(const AfterWindow& w, std::size_t ip) {
    const Span after = w.after;
    const double tp = Seconds(after[ip].time);
    const double scale = w.dev[ip] == 0 ? 1.0 : w.dev[ip];
    const double half = std::max(0.45 * (tp - w.t0), 3.5 * w.interval);
    // A least-squares cubic in x = t - tp through the raw samples: the cubic
    // term takes up the lobe's asymmetry (a decaying response falls more
    // slowly than it rose), which would pull a parabola's vertex late.
    double g[4][5] = {};
    for (const Sample& x : Slice(after, after[ip].time - static_cast<Micros>(half * 1e6),
                                 after[ip].time + static_cast<Micros>(half * 1e6), true)) {
        const double d = (Seconds(x.time) - tp) / half, z = (x.value - w.y0) / scale;
        const double p[4] = {1, d, d * d, d * d * d};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                g[r][c] += p[r] * p[c];
            g[r][4] += p[r] * z;
        }
    }
    double coef[4] = {};
    double peakU = 1, peakT = tp;
    if (SolveNormal(g, coef)) {
        // u'(d) = c1 + 2 c2 d + 3 c3 d^2 = 0: the root nearest the sample
        // peak where the cubic bends down.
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
            const double fitted = coef[0] + best * (coef[1] + best * (coef[2] + best * coef[3]));
            if (std::isfinite(fitted)) {
                peakT = tp + best * half;
                peakU = fitted;
            }
        }
    }
    return {peakU * scale, peakT};
}

void StepMeasuresOf(const AfterWindow& w, StepMeasures& step) {
    const Normalised n = Normalise(w);
    RiseTime(w, n, step);
    Overshoot(w, n, step);
    Settling(w, n, step);
    DampingFromPeaks(n, step);
}

} // namespace station::tuning
