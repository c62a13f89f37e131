// Line framing of the robot link.
//
// A frame is: payload bytes, one checksum byte (the 8-bit wrap-around sum of
// the payload bytes), then a single line feed 0x0A. Nothing is escaped: the
// checksum byte may itself be 0x00 or 0x0A.
#pragma once

#include <string>
#include <string_view>

namespace station::protocol {

// Sum of the bytes, taken unsigned, modulo 256.
unsigned char Checksum(std::string_view bytes) noexcept;

// Returns payload + checksum byte + 0x0A (two bytes longer than the payload).
// The payload is not checked; an empty payload gives "\x00\x0A".
std::string BuildFrame(std::string_view payload);

// `line` is one received line without its terminating 0x0A. Accepted when it
// has at least three bytes, its third byte is '/', and its last byte equals
// the checksum of all bytes before it. Returns key (bytes 1-2) followed by the
// value (bytes 4..len-1), or the empty string for a rejected line.
std::string DecodeFrame(std::string_view line);

// Same as DecodeFrame, but appends into `out` (cleared first) so that a
// caller decoding many lines reuses one buffer. Returns false when rejected.
bool DecodeFrameInto(std::string_view line, std::string& out);

// The zero-copy form of DecodeFrame: on acceptance sets `key` (2 bytes) and
// `value` to views into `line` and returns true; the decoded message is
// key followed by value.
bool DecodeFrameView(std::string_view line, std::string_view& key,
                     std::string_view& value) noexcept;

// A message as ReceiveFrame returns it: the key is its first two bytes, the
// value the rest (possibly empty). `message` has at least two bytes.
struct Message {
    std::string_view key;
    std::string_view value;
};
constexpr Message SplitMessage(std::string_view message) noexcept {
    return {message.substr(0, 2), message.substr(2)};
}

} // namespace station::protocol
