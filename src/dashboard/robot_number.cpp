#include "dashboard/robot_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace station::dashboard {

namespace {

constexpr bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> ParseRobotNumber(std::string_view text) noexcept {
    const char* b = text.data();
    const char* const e = b + text.size();
    // from_chars takes no '+', and would read "inf", "nan" and hexadecimal
    // forms the robot never writes: the first mantissa character must be a
    // digit or the point.
    if (b != e && *b == '+') {
        ++b;
        if (b != e && *b == '-')
            return std::nullopt;
    }
    const char* m = (b != e && *b == '-') ? b + 1 : b;
    if (m == e || !(IsDigit(*m) || *m == '.'))
        return std::nullopt;
    double value = 0;
    const auto r = std::from_chars(b, e, value, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace station::dashboard
