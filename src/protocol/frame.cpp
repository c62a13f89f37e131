/*
 * Wraps a payload as payload, one checksum byte and a newline, and takes such a line apart again.
 * The decoders expect the newline already removed, since they read the last byte as the checksum;
 * the two that yield text drop the '/', so "01/5" becomes "015".
 */
#include "protocol/frame.h"

namespace station::protocol {

unsigned char Checksum(std::string_view bytes) noexcept {
    unsigned int sum = 0;
    for (unsigned char b : bytes)
        sum += b;
    // The cast keeps the sum modulo 256: 358 gives 102.
    return static_cast<unsigned char>(sum);
}

std::string BuildFrame(std::string_view payload) {
    std::string frame;
    frame.reserve(payload.size() + 2);
    frame.append(payload);
    frame.push_back(static_cast<char>(Checksum(payload)));
    frame.push_back('\n');
    return frame;
}

bool DecodeFrameView(std::string_view line, std::string_view& key,
                     std::string_view& value) noexcept {
    // Only the third byte is the separator test; the key bytes are free.
    if (line.size() < 3 || line[2] != '/')
        return false;
    const std::string_view body = line.substr(0, line.size() - 1);
    if (static_cast<unsigned char>(line.back()) != Checksum(body))
        return false;
    key = body.substr(0, 2);
    // A three-byte line leaves a body of two bytes, where substr(3) would throw out of a noexcept
    // function.
    value = body.size() > 3 ? body.substr(3) : std::string_view{};
    return true;
}

bool DecodeFrameInto(std::string_view line, std::string& out) {
    out.clear();
    std::string_view key, value;
    if (!DecodeFrameView(line, key, value))
        return false;
    out.reserve(key.size() + value.size());
    out.append(key);
    out.append(value);
    return true;
}

std::string DecodeFrame(std::string_view line) {
    std::string out;
    DecodeFrameInto(line, out);
    return out;
}

} // namespace station::protocol
