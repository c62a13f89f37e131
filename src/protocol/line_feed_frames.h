// Frames whose checksum byte is a line feed.
//
// The checksum byte is sent raw, so a payload whose bytes sum to 0x0A gives a
// frame that ends in two line feeds. Every line reader on the link cuts at
// each 0x0A: it sees the payload alone (its last byte taken for the
// checksum, which fails) and then an empty line, and drops both. One payload
// in 256 is lost this way unless one end does something about it:
//  - the station writes a numeric value with one more trailing zero, which
//    keeps its value for any number parser and moves the checksum off 0x0A;
//  - the station reads a rejected line that is such a cut frame, followed by
//    the empty line, as the frame it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace station::protocol {

inline constexpr unsigned char kLineFeed = 0x0A;

// What a payload becomes on its way to the robot.
struct OutgoingPayload {
    enum class Kind : std::uint8_t {
        AsIs,       // its checksum byte is no line feed: sent unchanged
        Padded,     // its number got one more trailing zero
        Unreadable, // checksum 0x0A and no number to pad: sent unchanged,
                    // and the robot's line reader will drop it
    };
    std::string payload;
    Kind kind = Kind::AsIs;
};

// The payload to write for `payload`. Only a payload whose checksum byte
// would be 0x0A changes, and only when it has the key/slash layout (third
// byte '/') and its value is a plain decimal number: an optional '+' or '-',
// decimal digits, and optionally a decimal separator ('.' or
// `decimalSeparator`) with digits after it; at least one digit in all and
// nothing else, no blanks. A value with a separator gets one more '0'
// ("1.5" -> "1.50", "3." -> "3.0"); an integer gets `decimalSeparator` and
// '0' ("10" -> "10.0"). The padded payload's checksum is 0x0A plus 0x30, or
// plus 0x30 and the separator: never 0x0A again for an ASCII separator.
// `decimalSeparator` must be an ASCII byte that is no digit or sign.
OutgoingPayload PayloadForRobot(std::string_view payload, char decimalSeparator = '.');

// True when a line that DecodeFrame rejected can be the payload of a frame
// whose checksum byte was 0x0A, cut off at that byte: it has the key/slash
// layout and its bytes sum to 0x0A. It is that frame when the next line is
// empty (the frame's own line feed).
bool IsCutFramePayload(std::string_view line) noexcept;

// The decoded message of such a cut frame: key followed by value, as
// DecodeFrame would give for the whole frame. Precondition:
// IsCutFramePayload(line).
std::string CutFrameMessage(std::string_view line);

} // namespace station::protocol
