// Line splitting on small chunkings: fast, so it reaches many splits.
#include "line_buffer_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return CheckLineBuffer(data, size, false);
}
