// The numbers a plot row shows and the y range it is drawn in, for any
// finite values the robot can send: from 5e-324 to 1.7e308 and both signs
// at once, without overflow and within the range a plot library can draw.
#pragma once

#include <string>

namespace station::dashboard {

// `v` with `digits` significant digits, shortest form ("0.009828",
// "1.542e-18", "41"); '.' whatever the locale.
std::string SignificantText(double v, int digits = 4);

// The mean as a caption shows it: 0 when it is smaller than a millionth of
// the range [min, max] (a sum's rounding noise, not a value).
double ShownMean(double mean, double min, double max);

// (a + b) / 2 and (b - a) / 2 without overflow.
double Middle(double a, double b);
double HalfSpan(double a, double b);

// The y range for finite values in [min, max]. The values are drawn divided
// by `scale` (1 unless they are huge or tiny) so that lo and hi stay
// between -1e200 and 1e200 and hi - lo above 1e-200 times the values' size;
// [lo, hi] holds [min / scale, max / scale] with a margin.
struct AxisFit {
    double lo;
    double hi;
    double scale;
};
AxisFit FitAxis(double min, double max);

} // namespace station::dashboard
