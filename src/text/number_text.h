// The station's number texts: the standard integer and floating-point
// conversions and the general 15-digit number format. Pure functions on byte
// strings, independent of the C locale; the decimal separator is an argument.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace station::text {

// A text that is not a number where one is needed. what() is the whole
// message, e.g. "'abc' is not a valid integer value", with the text as it
// stands (bytes); ReportText() is the message as the operator is shown it.
class ConvertError : public std::runtime_error {
public:
    // A message that quotes no text.
    using std::runtime_error::runtime_error;
    // "'" + text + "'" + tail.
    ConvertError(std::string_view text, std::string_view tail);

    // The message as UTF-8, the quoted text cut after kReportValueChars
    // characters (text/shown_text.h): a robot's value may be megabytes long.
    std::string ReportText() const;

private:
    struct Quote {
        std::string text, tail;
    };
    // Kept apart from what(), which ends at the text's first 0x00 byte.
    // Shared, so that copying the error cannot throw.
    std::shared_ptr<const Quote> quote_;
};

// Standard text-to-integer conversion: optional leading spaces, an optional
// sign, then decimal digits in the signed 32-bit range, or a hexadecimal
// number after "$", "x" or "0x" (x in either case) with at most eight
// significant digits, taken as a 32-bit pattern. Nothing may follow.
// Returns false on anything else (the empty text included).
bool TryStrToInt(std::string_view text, std::int32_t& value) noexcept;
// As TryStrToInt; throws ConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Floating-point conversion: spaces around, an optional sign, digits with an
// optional fraction after `decimalSeparator`, an optional exponent (E or e,
// optional sign, digits). At least one mantissa digit. Nothing else.
bool TryStrToFloat(std::string_view text, char decimalSeparator, double& value) noexcept;
// Throws ConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text, char decimalSeparator);

// General format with at most 15 significant digits: fixed-point for
// magnitudes in [0.0001, 1e15) after rounding, exponent form otherwise
// (1E15, 5E-5, -1.5E20). Zero, negative zero included, gives "0".
// Infinities and NaN give "INF", "-INF" and "NAN".
std::string FloatToStr(double value, char decimalSeparator);

// The value of one hexadecimal digit (either case), or -1.
constexpr int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace station::text
