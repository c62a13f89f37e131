// What a station's line reader makes of the bytes a robot sends: cut at every
// '\n', each line decoded. A robot sends every frame raw, so one whose
// checksum byte is 0x0A arrives as its payload (its last byte taken for the
// checksum, which fails) followed by an empty line; like a station that
// recovers such frames, this reader takes a rejected line with the frame
// layout whose bytes sum to 0x0A, when an empty line follows, as that frame.
#pragma once

#include "protocol/frame.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace simtest {

struct WireCounts {
    int cut = 0;    // frames with checksum 0x0A, recovered from two lines
    int broken = 0; // lines that are no frame at all
};

// Calls `onFrame(payloadWithoutSlash)` for every frame in `bytes`, in order.
// Returns how many bytes were read: the rest is an unfinished line (or a
// line that may still turn out to be a cut frame), to be read again with
// what arrives next.
template <typename OnFrame>
std::size_t ReadFrames(std::string_view bytes, OnFrame&& onFrame, WireCounts& counts) {
    std::size_t used = 0;
    for (std::size_t nl; (nl = bytes.find('\n', used)) != std::string_view::npos;) {
        const std::string_view line = bytes.substr(used, nl - used);
        const std::string payload = station::protocol::DecodeFrame(line);
        if (!payload.empty()) {
            onFrame(payload);
            used = nl + 1;
            continue;
        }
        if (line.size() >= 3 && line[2] == '/' && station::protocol::Checksum(line) == '\n') {
            if (nl + 1 == bytes.size())
                break; // whether an empty line follows is not known yet
            if (bytes[nl + 1] == '\n') {
                std::string whole(line.substr(0, 2));
                whole.append(line.substr(3));
                onFrame(whole);
                ++counts.cut;
                used = nl + 2;
                continue;
            }
        }
        ++counts.broken;
        used = nl + 1;
    }
    return used;
}

} // namespace simtest
