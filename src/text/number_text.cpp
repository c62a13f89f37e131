/*
 * Reads 32-bit integers and doubles from text and writes doubles as text, without using the C
 * locale. The Try functions do the parsing and write their output argument only on success;
 * StrToInt and StrToFloat wrap them and turn a false into a ConvertError that keeps the rejected
 * text for a later report. Doubles pass through from_chars and to_chars in their fixed '.'
 * spelling, so the caller's decimal separator is replaced on the way in and put in by hand on the
 * way out.
 */
#include "text/number_text.h"

#include "text/shown_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace station::text {

namespace {

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

std::string Quoted(std::string_view text, std::string_view tail) {
    std::string msg;
    msg.reserve(text.size() + tail.size() + 2);
    msg.push_back('\'');
    msg.append(text);
    msg.push_back('\'');
    msg.append(tail);
    return msg;
}

} // namespace

// The value and the tail are stored again beside the joined message so that ReportText can shorten
// the value alone and keep the tail whole.
ConvertError::ConvertError(std::string_view text, std::string_view tail)
    : std::runtime_error(Quoted(text, tail)),
      quote_(std::make_shared<const Quote>(Quote{std::string(text), std::string(tail)})) {}

std::string ConvertError::ReportText() const {
    // An error built through an inherited constructor has no quote, so its whole message is shown
    // uncut.
    if (!quote_)
        return Latin1ToUtf8(what());
    std::string text = "'";
    AppendCut(text, quote_->text, kReportValueChars);
    text.push_back('\'');
    AppendLatin1AsUtf8(text, quote_->tail);
    return text;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) noexcept {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Stops a text with no digits left to read: empty, only spaces, a lone sign or a bare prefix
    // such as "0x".
    if (i == text.size())
        return false;

    std::uint64_t acc = 0;
    if (hex) {
        int significant = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return false;
            // Counting starts at the first non-zero digit, so "$0000000001" passes with one
            // significant digit, while a ninth significant digit would not fit in 32 bits.
            if (acc != 0 || d != 0)
                ++significant;
            if (significant > 8)
                return false;
            acc = acc * 16 + static_cast<unsigned>(d);
        }
        auto bits = static_cast<std::uint32_t>(acc);
        // Unsigned negation wraps modulo 2^32: "-$1" becomes 0xFFFFFFFF, which is stored as -1,
        // the same as "$FFFFFFFF" without a sign.
        if (negative)
            bits = 0u - bits;
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return false;
        acc = acc * 10 + static_cast<unsigned>(text[i] - '0');
        // Checked after each digit, so acc never grows past ten times the limit plus nine and
        // cannot wrap, however long the text is.
        if (acc > limit)
            return false;
    }
    // Negated in 64 bits because 2147483648 has no positive int32_t form.
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(acc))
                     : static_cast<std::int32_t>(acc);
    return true;
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t v = 0;
    if (!TryStrToInt(text, v))
        throw ConvertError(text, " is not a valid integer value");
    return v;
}

bool TryStrToFloat(std::string_view text, char decimalSeparator, double& value) noexcept {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    // Rebuild the number in the one spelling from_chars takes, so that any
    // separator works and the C locale plays no part.
    std::string plain;
    plain.reserve(e - b + 1);
    std::size_t i = b;
    if (i < e && (text[i] == '+' || text[i] == '-')) {
        // Only the minus is copied, since from_chars does not accept a leading plus.
        if (text[i] == '-')
            plain.push_back('-');
        ++i;
    }
    // The decimal exponent of the leading significant digit tells overflow
    // from underflow when from_chars finds the value out of range (it then
    // leaves its result untouched).
    int mantissaDigits = 0, integerDigits = 0, leadingZeros = 0;
    bool significant = false;
    auto takeDigit = [&](char c) {
        plain.push_back(c);
        ++mantissaDigits;
        // Zeros before the first non-zero digit count on both sides of the separator: "0.005" has
        // three of them.
        significant = significant || c != '0';
        if (!significant)
            ++leadingZeros;
    };
    for (; i < e && IsDigit(text[i]); ++i, ++integerDigits)
        takeDigit(text[i]);
    if (i < e && text[i] == decimalSeparator) {
        plain.push_back('.');
        for (++i; i < e && IsDigit(text[i]); ++i)
            takeDigit(text[i]);
    }
    // Rejects "", "-" and a lone separator; with '.' as separator, "5." and ".5" both go on, as
    // each has a digit.
    if (mantissaDigits == 0)
        return false;
    long exponent = 0;
    if (i < e && (text[i] == 'e' || text[i] == 'E')) {
        plain.push_back('e');
        ++i;
        bool negativeExponent = false;
        if (i < e && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            plain.push_back(text[i++]);
        }
        int expDigits = 0;
        for (; i < e && IsDigit(text[i]); ++i, ++expDigits) {
            plain.push_back(text[i]);
            // The cap keeps this sum from overflowing on a long exponent. It affects only the
            // overflow test below, as from_chars gets the digits in full.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000L);
        }
        if (expDigits == 0)
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    // Whatever is left over, such as an inner space or a second separator, makes the whole text
    // invalid.
    if (i != e)
        return false;
    double v = 0;
    const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    // The sum below is the decimal exponent of the first non-zero digit. "1e400" gives 1 - 1 - 0 +
    // 400 = 400 and is refused; "0.001e-400" gives 1 - 1 - 3 - 400 = -403 and becomes zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow is not a number the station can use; underflow is zero.
        if (integerDigits - 1 - leadingZeros + exponent >= 0)
            return false;
        v = plain[0] == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) {
        return false;
    }
    value = v;
    return true;
}

double StrToFloat(std::string_view text, char decimalSeparator) {
    double v = 0;
    if (!TryStrToFloat(text, decimalSeparator, v))
        throw ConvertError(text, " is not a valid floating point value");
    return v;
}

// Rounds once, to 15 digits in scientific form, then lays out those digits by hand. The choice of
// form therefore uses the exponent after rounding: 999999999999999.9 rounds up to 1e15 and gives
// "1E15".
std::string FloatToStr(double value, char decimalSeparator) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0";

    // d.dddddddddddddde[+-]x: the value rounded to 15 significant digits.
    char sci[32];
    const auto r =
        std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, 14);
    std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
    const std::size_t epos = s.find('e');
    int exponent = 0;
    // Starts after the 'e', and after a '+' too, because from_chars takes only a minus sign.
    std::from_chars(s.data() + epos + (s[epos + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    std::string digits;
    digits.push_back(s[0]);
    digits.append(s.substr(2, epos - 2));
    // Drops the padding zeros that the fixed precision adds, but keeps at least one digit.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out;
    if (value < 0)
        out.push_back('-');
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            out += '0';
            out += decimalSeparator;
            // For 0.00012 the digits are "12" and the exponent is -4, so three zeros go between
            // the separator and the digits.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto intDigits = static_cast<std::size_t>(exponent) + 1;
            // With digits "12", exponent 3 needs four integer places and pads to "1200"; digits
            // "125" with exponent 1 split after two into "12" and "5".
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out.append(digits, 0, intDigits);
                out += decimalSeparator;
                out.append(digits, intDigits);
            }
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += decimalSeparator;
        out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
}

} // namespace station::text
