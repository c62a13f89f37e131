// The spectrum of a window: the dominant oscillation of its samples, from
// the FFTW3 spectrum of the detrended, Hann-windowed samples resampled to a
// uniform grid. FFTW's plans are made once per length and kept.
#include "tuning/measures.h"
#include "tuning/series_math.h"

#include <fftw3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace station::tuning {

namespace {

// --- FFT ---------------------------------------------------------------------

// FFTW's planner is not thread-safe, its execution with new arrays is: plans
// are made once per length under a lock, and each thread runs them on
// buffers of its own (fftw_malloc'd, so they have the alignment the plan
// expects).
struct FftwFree {
    void operator()(void* p) const noexcept { fftw_free(p); }
};

// The plans live as long as the process and are destroyed at its exit, with
// FFTW's own planner data, so that nothing FFTW allocated is left behind
// (a leak checker sees every allocation returned).
struct PlanCache {
    std::mutex mutex;
    std::map<int, fftw_plan> plans;
    ~PlanCache() {
        for (auto& [n, plan] : plans)
            if (plan != nullptr)
                fftw_destroy_plan(plan);
        fftw_cleanup();
    }
};

fftw_plan PlanFor(int n) {
    static PlanCache cache;
    std::lock_guard lock(cache.mutex);
    fftw_plan& plan = cache.plans[n];
    if (plan == nullptr) {
        std::unique_ptr<double, FftwFree> in(fftw_alloc_real(static_cast<std::size_t>(n)));
        std::unique_ptr<fftw_complex, FftwFree> out(
            fftw_alloc_complex(static_cast<std::size_t>(n) / 2 + 1));
        // The input is kept (FFTW's default for a real-to-complex transform
        // out of place; said here because the sum of magnitudes reads it
        // after the transform).
        plan = fftw_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    }
    return plan;
}

struct FftBuffers {
    int n = 0;
    int written = 0; // in[written, n) is zero
    std::unique_ptr<double, FftwFree> in;
    std::unique_ptr<fftw_complex, FftwFree> out;
    void Fit(int size) {
        if (size == n)
            return;
        in.reset(fftw_alloc_real(static_cast<std::size_t>(size)));
        out.reset(fftw_alloc_complex(static_cast<std::size_t>(size) / 2 + 1));
        n = size;
        written = size; // nothing known to be zero yet
    }
    // in[m, n) zeroed (the padding), for a window that writes in[0, m).
    void PadFrom(int m) {
        if (written > m)
            std::fill(in.get() + m, in.get() + written, 0.0);
        written = m;
    }
};

// The loops over a window's samples are functions of their own that call
// nothing, so that their sums stay in registers (see series_math.h).

// Linear interpolation of `s` onto t_i = t_first + i dt, i < m, into `in`,
// less the first sample's value `ref`, with the sums of those values and
// of i times them, and their largest magnitude (the window's spread about
// `ref`). Taken about the first value, a constant window is exactly zero
// however its value rounds in binary, and the sums' rounding scales with
// the spread of the values rather than with their size.
struct Resampled {
    double ref, sumY, sumXY, spread;
};
[[gnu::noinline]] Resampled Resample(Span s, double dt, int m, double* in) {
    const double first = Seconds(s.front().time);
    const double ref = s.front().value;
    double sumY = 0, sumXY = 0, spread = 0;
    int i = 0;
    double x = 0; // i, counted in a double: exact below 2^53
    double t = first + x * dt;
    // Interval by interval: each grid point takes the first interval that
    // ends at or after it (past the last sample, the last interval), and
    // what the interval's points share is found once.
    double tb = first;
    for (std::size_t j = 0;; ++j) {
        const double ta = tb;
        tb = Seconds(s[j + 1].time);
        const bool last = j + 2 >= s.size();
        const bool rising = tb > ta;
        const double span = tb - ta;
        const double ya = s[j].value - ref, dy = s[j + 1].value - s[j].value;
        while (last || !(tb < t)) {
            const double f = rising ? std::clamp((t - ta) / span, 0.0, 1.0) : 0.0;
            const double y = ya + f * dy;
            in[i] = y;
            sumY += y;
            sumXY += x * y;
            spread = std::max(spread, std::fabs(y));
            if (++i == m)
                return {ref, sumY, sumXY, spread};
            x += 1;
            t = first + x * dt;
        }
    }
}

// The line intercept + slope i out of in[0..m), the window on.
[[gnu::noinline]] void Detrend(double* in, int m, double intercept, double slope,
                               const double* window) {
    for (int i = 0; i < m; ++i)
        in[i] = (in[i] - intercept - slope * i) * window[i];
}

[[gnu::noinline]] double SumOfMagnitudes(const double* in, int m) {
    double total = 0;
    for (int i = 0; i < m; ++i)
        total += std::fabs(in[i]);
    return total;
}

// The bin of most power in kmin..kmax (the first of equals).
[[gnu::noinline]] int StrongestBin(const fftw_complex* out, int kmin, int kmax) {
    const auto power = [&](int k) { return out[k][0] * out[k][0] + out[k][1] * out[k][1]; };
    int best = kmin;
    double bestPower = power(kmin);
    for (int k = kmin + 1; k <= kmax; ++k)
        if (const double p = power(k); p > bestPower) {
            best = k;
            bestPower = p;
        }
    return best;
}

// The window resampled to its median interval, detrended, Hann-windowed
// and transformed: what the dominant oscillation and the spectrum share.
// The buffers are this thread's, valid until its next transform. nullopt
// for a window of fewer than kMinSamples grid points.
struct Transformed {
    int m, n;
    double dt, windowSum, ref, spread, intercept, slope;
    const double* in;
    const fftw_complex* out;
};
std::optional<Transformed> Transform(Span s, double medianMicros) {
    const double dt = std::max(medianMicros, 1.0) * 1e-6;
    const double span = Seconds(s.back().time - s.front().time);
    const int m = static_cast<int>(std::floor(span / dt + 1e-9)) + 1;
    if (m < static_cast<int>(kMinSamples))
        return std::nullopt;
    int n = 1;
    while (n < m)
        n *= 2;
    thread_local FftBuffers buffers;
    buffers.Fit(n);
    buffers.PadFrom(m); // before in[0, m) is written, so that an exception leaves it true
    double* in = buffers.in.get();

    const auto resampled = Resample(s, dt, m, in);
    // Named copies, not a structured binding: a lambda below reads them.
    const double ref = resampled.ref, sumY = resampled.sumY, sumXY = resampled.sumXY,
                 spread = resampled.spread;
    // The sums of i and i^2 over the grid: every partial sum is an integer
    // that a double holds exactly up to 2^53, so the closed forms are the
    // very sums; beyond that, the sums as a loop would round them.
    double sumX = 0, sumXX = 0;
    if (m <= 200'000) {
        const std::int64_t mm = m;
        // NOLINTBEGIN(bugprone-integer-division): the products are multiples of 2 and 6
        sumX = static_cast<double>(mm * (mm - 1) / 2);
        sumXX = static_cast<double>(mm * (mm - 1) * (2 * mm - 1) / 6);
        // NOLINTEND(bugprone-integer-division)
    } else {
        for (int i = 0; i < m; ++i) {
            sumX += i;
            sumXX += static_cast<double>(i) * i;
        }
    }
    // Least-squares line out, Hann window on.
    const double slope = (m * sumXY - sumX * sumY) / (m * sumXX - sumX * sumX);
    const double intercept = (sumY - slope * sumX) / m;
    // Windows of the lengths in use, kept (a marker's before- and
    // after-windows repeat from marker to marker); a few at most.
    thread_local std::map<int, std::pair<std::vector<double>, double>> hannCache;
    auto found = hannCache.find(m);
    if (found == hannCache.end()) {
        if (hannCache.size() >= 16)
            hannCache.clear();
        std::vector<double> w(static_cast<std::size_t>(m));
        double sum = 0;
        for (int i = 0; i < m; ++i)
            sum += w[static_cast<std::size_t>(i)] = 0.5 * (1 - std::cos(2 * kPi * i / (m - 1)));
        found = hannCache.emplace(m, std::make_pair(std::move(w), sum)).first;
    }
    const std::vector<double>& hann = found->second.first;
    const double hannSum = found->second.second;
    const double windowSum = hannSum;
    Detrend(in, m, intercept, slope, hann.data());
    fftw_execute_dft_r2c(PlanFor(n), in, buffers.out.get());
    return Transformed{m, n, dt, windowSum, ref, spread, intercept, slope, in, buffers.out.get()};
}

// A Hann-windowed sinusoid's peak is nearly Gaussian in shape: a parabola
// through the logarithms of bins k-1, k, k+1 (magnitudes a, b, c) finds its
// centre and height. `duration`: the padded transform's length in seconds.
SpectrumPeak Refined(double a, double b, double c, int k, double duration, double windowSum) {
    const double la = std::log(std::max(a, 1e-300)), lb = std::log(b),
                 lc = std::log(std::max(c, 1e-300));
    const double denom = la - 2 * lb + lc;
    const double delta = denom < 0 ? std::clamp(0.5 * (la - lc) / denom, -0.5, 0.5) : 0.0;
    const double peak = std::exp(lb - 0.25 * (la - lc) * delta);
    return {(k + delta) / duration, 2 * peak / windowSum};
}

} // namespace

Oscillation DominantOscillation(Span s) {
    return DominantOscillationAt(s, MedianInterval(s));
}

Oscillation DominantOscillationAt(Span s, double medianMicros) {
    const auto transformed = Transform(s, medianMicros);
    if (!transformed)
        return {Value::Not(Reason::TooFewSamples), Value::Not(Reason::TooFewSamples)};
    // Named copies, not a structured binding: the lambdas below read them.
    const int m = transformed->m, n = transformed->n;
    const double dt = transformed->dt, windowSum = transformed->windowSum, ref = transformed->ref,
                 spread = transformed->spread, intercept = transformed->intercept,
                 slope = transformed->slope;
    const double* in = transformed->in;
    const fftw_complex* out = transformed->out;
    const auto power = [&](int k) { return out[k][0] * out[k][0] + out[k][1] * out[k][1]; };
    const auto mag = [&](int k) { return std::sqrt(power(k)); };

    // At least two cycles in the span: below that the detrended window's
    // own skirt dominates.
    const int kmin = std::max(2, static_cast<int>(std::ceil(2.0 * n / m)));
    const int kmax = n / 2 - 1;
    if (kmin >= kmax)
        return {Value::Not(Reason::TooFewSamples), Value::Not(Reason::TooFewSamples)};
    const int best = StrongestBin(out, kmin, kmax);
    const double a = mag(best - 1), b = mag(best), c = mag(best + 1);
    // A peak that rounding alone can make is no oscillation. For a window
    // that is a straight line, a constant above all, every detrended sample
    // stays within `rounding` of zero, so no bin of the windowed transform
    // exceeds rounding times the window's sum (the window is at most 1 and
    // positive). With u = DBL_EPSILON / 2 the unit roundoff, L the largest
    // magnitude of the values and D their spread about the first:
    // - the values themselves are known to u L each (a decimal such as 0.37
    //   or 1.1 is not exact in binary), and a line fit passes at most 2.5
    //   times a bounded deviation on to its residual: 3.5 u L, so 4 eps L;
    // - the sums of m values of at most D, in order, are off by up to m u
    //   of their size; through the normal equations that moves the line by
    //   up to 19 m u D over the window (7 in the intercept, 12 from the
    //   slope times i), and the interpolation and the detrending add a few
    //   u D: 16 m eps D holds them with room to spare.
    // The bound follows the size of the values, so a constant of 1e6 and
    // one of 1e-6 are alike. A sinusoid's peak is about its amplitude times
    // half the window's sum, so an oscillation counts once its amplitude
    // passes about twice `rounding`: some 2e-15 of the values' size on a
    // level window, far below one that is small beside its mean but real
    // (1e-9 on a level of 1 is some 10^6 times that).
    // A window whose values overflow the sums has a bound that is no finite
    // number, and no peak that means anything either.
    const double largest = std::fabs(ref) + spread; // at least every |value|
    const double rounding = DBL_EPSILON * (4 * largest + 16.0 * m * spread);
    const auto rounded = [&] { return !(b > rounding * windowSum); };
    // A peak below 1e-12 of the sum of the detrended magnitudes is
    // rounding, not an oscillation. That sum is one more serial pass over
    // the window, so a bound decides first: with u the unit roundoff, each
    // windowed magnitude is at most (spread + |intercept| + |slope| m)
    // (1 + u)^3 (the window is at most 1), and m of them add up to at most
    // m (1 + u)^m times that, which is less than `bound` for any m below
    // 2^50. Only a peak that the bound cannot tell from rounding, or a bound
    // that is not a finite number, takes the sum itself.
    const auto negligible = [&] {
        const double bound = 2 * m * (spread + std::fabs(intercept) + std::fabs(slope) * m);
        if (b > 1e-12 * std::max(bound, 1e-300))
            return false;
        return b <= 1e-12 * std::max(SumOfMagnitudes(in, m), 1e-300);
    };
    if (b == 0 || a >= b || c > b || rounded() || negligible()) {
        const Value none = Value::Not(
            Reason::NoOscillation,
            Detail::Of(QT_TRANSLATE_NOOP("Measures", "no spectral peak of two cycles or more")));
        return {none, none};
    }
    const SpectrumPeak peak = Refined(a, b, c, best, n * dt, windowSum);
    return {Value::Of(peak.frequencyHz), Value::Of(peak.amplitude)};
}

Spectrum AmplitudeSpectrum(Span s) {
    Spectrum spectrum;
    const auto transformed = Transform(s, MedianInterval(s));
    if (!transformed) {
        spectrum.why = Reason::TooFewSamples;
        return spectrum;
    }
    const Transformed& x = *transformed;
    const auto mag = [&](int k) { return std::hypot(x.out[k][0], x.out[k][1]); };
    spectrum.binHz = 1 / (x.n * x.dt);
    spectrum.amplitude.resize(static_cast<std::size_t>(x.n) / 2 + 1);
    for (int k = 0; k <= x.n / 2; ++k)
        spectrum.amplitude[static_cast<std::size_t>(k)] = 2 * mag(k) / x.windowSum;
    // The peaks as the dominant oscillation finds its one: two cycles in
    // the span at least, a bin above both neighbours; the strongest first,
    // down to a tenth of the strongest (below that, in the robot's noise,
    // a local maximum is the noise's own).
    const int kmin = std::max(2, static_cast<int>(std::ceil(2.0 * x.n / x.m)));
    // A peak that rounding alone can make is none (the bound and why:
    // DominantOscillationAt).
    const double rounding =
        DBL_EPSILON * (4 * (std::fabs(x.ref) + x.spread) + 16.0 * x.m * x.spread);
    std::vector<SpectrumPeak> found;
    for (int k = kmin; k < x.n / 2; ++k) {
        const double a = mag(k - 1), b = mag(k), c = mag(k + 1);
        if (b > a && b >= c && b > rounding * x.windowSum)
            found.push_back(Refined(a, b, c, k, x.n * x.dt, x.windowSum));
    }
    std::ranges::sort(found, std::greater{}, &SpectrumPeak::amplitude);
    for (const SpectrumPeak& p : found) {
        if (spectrum.peaks.size() == kSpectrumPeaks || p.amplitude < 0.1 * found.front().amplitude)
            break;
        spectrum.peaks.push_back(p);
    }
    return spectrum;
}

} // namespace station::tuning
