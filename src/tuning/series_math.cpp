// The loops over a window's samples that the measures share: the median
// sample interval, the gap scan, the RMS about the mean, the smoothed step.
#include "tuning/series_math.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace station::tuning {

double MedianInterval(Span s) {
    const std::size_t stride = std::max<std::size_t>(1, s.size() / kMedianOf);
    Micros lo = std::numeric_limits<Micros>::max(), hi = std::numeric_limits<Micros>::min();
    std::size_t count = 0;
    for (std::size_t i = 1; i < s.size(); i += stride, ++count) {
        const Micros step = s[i].time - s[i - 1].time;
        lo = std::min(lo, step);
        hi = std::max(hi, step);
    }
    const std::size_t k = count / 2;
    // Steady sampling spreads its intervals over a few microseconds: then
    // counting finds the median without sorting.
    constexpr Micros kCounted = 512;
    if (count > 0 && hi - lo < kCounted) {
        std::array<std::uint16_t, kCounted> seen{};
        for (std::size_t i = 1; i < s.size(); i += stride)
            ++seen[static_cast<std::size_t>(s[i].time - s[i - 1].time - lo)];
        std::size_t below = 0;
        for (std::size_t v = 0;; ++v) {
            below += seen[v];
            if (below > k)
                return static_cast<double>(lo + static_cast<Micros>(v));
        }
    }
    thread_local std::vector<Micros> d;
    d.clear();
    for (std::size_t i = 1; i < s.size(); i += stride)
        d.push_back(s[i].time - s[i - 1].time);
    const auto mid = d.begin() + static_cast<std::ptrdiff_t>(k);
    std::nth_element(d.begin(), mid, d.end());
    return static_cast<double>(*mid);
}

[[gnu::noinline]] Scanned Scan(Span s, Micros start) {
    Micros worstAt = start;
    Micros worst = s.front().time - start;
    double sum = 0, lo = s.front().value, hi = s.front().value;
    sum += s.front().value;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i].time - s[i - 1].time > worst) {
            worst = s[i].time - s[i - 1].time;
            worstAt = s[i - 1].time;
        }
        sum += s[i].value;
        lo = std::min(lo, s[i].value);
        hi = std::max(hi, s[i].value);
    }
    return {worst, worstAt, sum, lo, hi};
}

[[gnu::noinline]] double RmsAbout(Span s, double mean) {
    double sq = 0;
    for (const Sample& x : s)
        sq += (x.value - mean) * (x.value - mean);
    return std::sqrt(sq / static_cast<double>(s.size()));
}

namespace {

// x[0] + x[1] + ... + x[W - 1], added left to right, unrolled.
template <std::size_t... K> double SumLeftToRight(const double* x, std::index_sequence<K...>) {
    double sum = 0;
    ((sum += x[K]), ...);
    return sum;
}

// The averages of the points whose whole width lies inside, for one width:
// with the width known when compiled, each is a straight run of additions.
template <int H>
void AverageInside(const double* v, double* out, int from, int to, double y0, double size) {
    constexpr double width = 2 * H + 1;
    for (int i = from; i < to; ++i)
        out[i] = (SumLeftToRight(v + (i - H), std::make_index_sequence<2 * H + 1>{}) / width - y0) /
                 size;
}

template <std::size_t... H> constexpr auto AveragesInside(std::index_sequence<H...>) {
    return std::array{&AverageInside<static_cast<int>(H)>...};
}
constexpr auto kAverageInside = AveragesInside(std::make_index_sequence<kMaxHalfWidth + 1>{});

} // namespace

std::span<const double> SmoothedStep(Span s, int halfWidth, double y0, double size) {
    const int n = static_cast<int>(s.size());
    // Grown, never shrunk: a resize that grows zeroes what it adds.
    thread_local std::vector<double> values, averages;
    if (values.size() < s.size()) {
        values.resize(s.size());
        averages.resize(s.size());
    }
    double* v = values.data();
    double* out = averages.data();
    for (std::size_t i = 0; i < s.size(); ++i)
        v[i] = s[i].value;
    // Near the ends the average narrows to what there is on both sides;
    // inside, every point sums the same width, left to right.
    const auto narrowed = [&](int i) {
        const int h = std::min({halfWidth, i, n - 1 - i});
        double sum = 0;
        for (int k = i - h; k <= i + h; ++k)
            sum += v[k];
        out[i] = (sum / (2 * h + 1) - y0) / size;
    };
    const int inner = std::max(0, std::min(halfWidth, n));
    for (int i = 0; i < inner; ++i)
        narrowed(i);
    if (inner < n - halfWidth)
        kAverageInside[static_cast<std::size_t>(halfWidth)](v, out, inner, n - halfWidth, y0, size);
    for (int i = std::max(inner, n - halfWidth); i < n; ++i)
        narrowed(i);
    return {out, s.size()};
}

} // namespace station::tuning

namespace station::tuning {

std::string Format(const char* format, double a) {
    if (!std::isfinite(a))
        return "beyond the double range";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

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

double ScaledMean(Span s, double scale) {
    if (!(scale > 0))
        return 0;
    double sum = 0;
    for (const Sample& x : s)
        sum += x.value / scale;
    return sum / static_cast<double>(s.size()) * scale;
}

double ScaledDeviation(Span s, double mean, double scale) {
    if (!(scale > 0))
        return 0;
    double sq = 0;
    const double m = mean / scale;
    for (const Sample& x : s) {
        const double d = x.value / scale - m;
        sq += d * d;
    }
    return std::sqrt(sq / static_cast<double>(s.size())) * scale;
}

double RoughnessSigma(Span s) {
    if (s.size() < 4)
        return 0;
    thread_local std::vector<double> d;
    // The third differences of the values divided by `scale`: as they are
    // first; where that overflows (values near the double range), of the
    // values scaled to at most 1, and the deviation scaled back.
    // A few hundred differences tell a noise level to a few per cent.
    constexpr std::size_t kDifferences = 400;
    const std::size_t stride = std::max<std::size_t>(1, s.size() / kDifferences);
    const auto median = [&](double scale) {
        d.clear();
        const double k = 1 / scale;
        for (std::size_t i = 3; i < s.size(); i += stride)
            d.push_back(std::fabs(s[i].value * k - 3 * (s[i - 1].value * k) +
                                  3 * (s[i - 2].value * k) - s[i - 3].value * k));
        const auto mid = d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2);
        std::nth_element(d.begin(), mid, d.end());
        return *mid / 0.6744897501960817 / std::sqrt(20.0);
    };
    const double plain = median(1.0);
    if (std::isfinite(plain) && plain < 1e300)
        return plain;
    double scale = 0;
    for (const Sample& x : s)
        scale = std::max(scale, std::fabs(x.value));
    // (Noise of values alternating at the range's edge is beyond it.)
    return std::min(median(scale) * scale, DBL_MAX);
}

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

} // namespace station::tuning
