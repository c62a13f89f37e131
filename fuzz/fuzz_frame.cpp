// DecodeFrame on arbitrary lines, and BuildFrame/DecodeFrame round trips.
#include "protocol/frame.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // A line is accepted exactly when its layout and checksum say so.
    const std::string decoded = station::DecodeFrame(input);
    const bool valid = input.size() >= 3 && input[2] == '/' &&
                       static_cast<unsigned char>(input.back()) ==
                           station::Checksum(input.substr(0, input.size() - 1));
    if (valid == decoded.empty())
        std::abort();
    if (valid &&
        decoded != std::string(input.substr(0, 2)) + std::string(input.substr(3, input.size() - 4)))
        std::abort();

    // Any payload with the key/slash layout survives framing.
    std::string frame = station::BuildFrame(input);
    if (frame.size() != input.size() + 2 || frame.back() != '\n')
        std::abort();
    frame.pop_back();
    if (input.size() >= 3 && input[2] == '/') {
        const std::string back = station::DecodeFrame(frame);
        if (back != std::string(input.substr(0, 2)) + std::string(input.substr(3)))
            std::abort();
    }
    return 0;
}
