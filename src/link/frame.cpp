/*
 * Builds and decodes frames of a payload, a checksum byte and a line feed. Decoding takes the line
 * without its line feed and drops the slash after the two key bytes.
 */
#include "link/frame.h"

namespace station {

unsigned char Checksum(std::string_view bytes) noexcept {
    unsigned int sum = 0;
    for (unsigned char b : bytes)
        sum += b;
    // Keeps the low eight bits: "zz/" sums to 291 and gives 35.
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

bool DecodeFrameInto(std::string_view line, std::string& out) {
    out.clear();
    // Only the third byte is the separator test; the key bytes are free.
    if (line.size() < 3 || line[2] != '/')
        return false;
    const std::string_view body = line.substr(0, line.size() - 1);
    if (static_cast<unsigned char>(line.back()) != Checksum(body))
        return false;
    out.reserve(body.size() - 1);
    out.append(body.substr(0, 2));
    // If the slash is itself the checksum byte, body has two bytes and substr(3) would throw.
    if (body.size() > 3)
        out.append(body.substr(3));
    return true;
}

std::string DecodeFrame(std::string_view line) {
    std::string out;
    DecodeFrameInto(line, out);
    return out;
}

} // namespace station
