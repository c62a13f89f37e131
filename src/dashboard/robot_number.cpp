#include "dashboard/robot_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace station::dashboard {

namespace {

constexpr bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// from_chars of the whole text in the robot's spelling; a text that is
// not in it gives std::errc::invalid_argument.
std::from_chars_result ReadFull(std::string_view text, double& value) noexcept {
    const char* b = text.data();
    const char* const e = b + text.size();
    const std::from_chars_result invalid{b, std::errc::invalid_argument};
    // from_chars takes no '+', and would read "inf", "nan" and hexadecimal
    // forms the robot never writes: the first mantissa character must be a
    // digit or the point.
    if (b != e && *b == '+') {
        ++b;
        if (b != e && *b == '-')
            return invalid;
    }
    const char* m = (b != e && *b == '-') ? b + 1 : b;
    if (m == e || !(IsDigit(*m) || *m == '.'))
        return invalid;
    return std::from_chars(b, e, value, std::chars_format::general);
}

} // namespace

std::optional<double> ParseRobotNumber(std::string_view text) noexcept {
    // The robot's usual spelling first ("-350.25": sign, at most 15 digits,
    // a point): the digits as an exact integer divided by an exact power of
    // ten is the correctly rounded value, and costs a tenth of from_chars
    // on the poll tick. Anything else takes the full reader below.
    {
        static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        std::size_t i = 0;
        const bool negative = i < text.size() && text[i] == '-';
        i += negative ? 1 : 0;
        std::uint64_t digits = 0;
        int count = 0, fraction = -1;
        for (; i < text.size() && count <= 15; ++i) {
            const char c = text[i];
            if (IsDigit(c)) {
                digits = digits * 10 + std::uint64_t(c - '0');
                ++count;
                if (fraction >= 0)
                    ++fraction;
            } else if (c == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        if (i == text.size() && count != 0 && count <= 15 && fraction != 0) {
            const double v = double(digits) / kTens[fraction < 0 ? 0 : fraction];
            return negative ? -v : v;
        }
    }
    double value = 0;
    const auto r = ReadFull(text, value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool IsOutOfRangeNumber(std::string_view text) noexcept {
    double value = 0;
    const auto r = ReadFull(text, value);
    return r.ec == std::errc::result_out_of_range && r.ptr == text.data() + text.size();
}

} // namespace station::dashboard
