// DecodeFrame on arbitrary lines, and BuildFrame/DecodeFrame round trips;
// what the station writes for a payload whose checksum byte would be a line
// feed, and which rejected lines it takes for cut frames.
#include "protocol/frame.h"
#include "protocol/line_feed_frames.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // A line is accepted exactly when its layout and checksum say so.
    const std::string decoded = station::protocol::DecodeFrame(input);
    const bool valid = input.size() >= 3 && input[2] == '/' &&
                       static_cast<unsigned char>(input.back()) ==
                           station::protocol::Checksum(input.substr(0, input.size() - 1));
    if (valid == decoded.empty())
        std::abort();
    if (valid &&
        decoded != std::string(input.substr(0, 2)) + std::string(input.substr(3, input.size() - 4)))
        std::abort();

    // Any payload with the key/slash layout survives framing.
    std::string frame = station::protocol::BuildFrame(input);
    if (frame.size() != input.size() + 2 || frame.back() != '\n')
        std::abort();
    frame.pop_back();
    if (input.size() >= 3 && input[2] == '/') {
        const std::string back = station::protocol::DecodeFrame(frame);
        if (back != std::string(input.substr(0, 2)) + std::string(input.substr(3)))
            std::abort();
    }

    // Only a payload summing to 0x0A changes, by one '0' or by ".0", and what
    // comes out no longer sums to 0x0A.
    const bool hits = station::protocol::Checksum(input) == station::protocol::kLineFeed;
    const station::protocol::OutgoingPayload out = station::protocol::PayloadForRobot(input);
    using Kind = station::protocol::OutgoingPayload::Kind;
    if ((out.kind == Kind::AsIs) == hits)
        std::abort();
    if (out.kind == Kind::Padded) {
        const std::string_view tail = std::string_view(out.payload).substr(input.size());
        if (out.payload.compare(0, input.size(), input) != 0 || (tail != "0" && tail != ".0") ||
            station::protocol::Checksum(out.payload) == station::protocol::kLineFeed)
            std::abort();
    } else if (out.payload != input) {
        std::abort();
    }

    // A cut frame's payload: the layout and a sum of 0x0A.
    if (station::protocol::IsCutFramePayload(input) !=
        (hits && input.size() >= 3 && input[2] == '/'))
        std::abort();
    if (station::protocol::IsCutFramePayload(input) &&
        station::protocol::CutFrameMessage(input) !=
            std::string(input.substr(0, 2)) + std::string(input.substr(3)))
        std::abort();
    return 0;
}
