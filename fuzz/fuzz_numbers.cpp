// The number texts: no crash on any text, and round trips that must hold.
#include "text/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace station;

namespace {

void CheckInteger(std::string_view text) {
    std::int32_t v = 0;
    if (!station::text::TryStrToInt(text, v))
        return;
    std::int32_t back = 0;
    if (!station::text::TryStrToInt(std::to_string(v), back) || back != v)
        std::abort();
}

void CheckFloatText(std::string_view text, char sep) {
    double v = 0;
    if (!station::text::TryStrToFloat(text, sep, v) || !std::isfinite(v))
        return;
    // Formatting is idempotent through a parse.
    const std::string once = station::text::FloatToStr(v, sep);
    double again = 0;
    if (!station::text::TryStrToFloat(once, sep, again) ||
        station::text::FloatToStr(again, sep) != once)
        std::abort();
}

void CheckDouble(double d, char sep) {
    if (!std::isfinite(d))
        return;
    const std::string text = station::text::FloatToStr(d, sep);
    double back = 0;
    if (!station::text::TryStrToFloat(text, sep, back)) {
        // Only a value within rounding of the largest double may format to
        // a text beyond it (1.79769313486232E308).
        if (std::fabs(d) < 1.7976931348623e308)
            std::abort();
        return;
    }
    // 15 significant digits: the relative error is below 1e-14 (subnormal
    // values carry fewer digits than that).
    const double tolerance = std::max(std::fabs(d) * 1e-14, 1e-320);
    if (std::fabs(back - d) > tolerance)
        std::abort();
    if (d == 0 && text != "0")
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckInteger(text);
    CheckFloatText(text, '.');
    CheckFloatText(text, ',');
    if (size >= sizeof(double)) {
        double d;
        std::memcpy(&d, data, sizeof d);
        CheckDouble(d, '.');
        CheckDouble(d, ',');
        // The motion step narrows to single precision before formatting.
        CheckDouble(static_cast<float>(d), '.');
    }
    return 0;
}
