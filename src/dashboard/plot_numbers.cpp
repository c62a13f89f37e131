#include "dashboard/plot_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace station::dashboard {

std::string SignificantText(double v, int digits) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general,
                                 std::clamp(digits, 1, 17));
    return std::string(buf, r.ptr);
}

double Middle(double a, double b) {
    return a / 2 + b / 2;
}

double HalfSpan(double a, double b) {
    return b / 2 - a / 2;
}

double ShownMean(double mean, double min, double max) {
    return std::abs(mean) < HalfSpan(min, max) * 2e-6 ? 0.0 : mean;
}

AxisFit FitAxis(double min, double max) {
    // Beyond these the plot library refuses a range (or its ticks lose
    // their meaning): scale such values to about 1.
    constexpr double kHuge = 1e200, kTiny = 1e-200;
    const double size = std::max(std::abs(min), std::abs(max));
    const double scale = size > kHuge || (size > 0 && size < kTiny) ? size : 1.0;
    const double lo = min / scale, hi = max / scale;
    const double half = HalfSpan(lo, hi);
    // A span lost in the rounding of the values is drawn flat.
    if (half > std::max(std::abs(lo), std::abs(hi)) * 1e-12) {
        const double pad = half * 0.16;
        return {lo - pad, hi + pad, scale};
    }
    const double mid = Middle(lo, hi);
    const double pad = std::max(std::abs(mid) * 0.05, 0.5);
    return {mid - pad, mid + pad, scale};
}

} // namespace station::dashboard
