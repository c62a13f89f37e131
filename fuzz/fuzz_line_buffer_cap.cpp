// Line splitting with endless lines past the 1 MiB cap: slow (megabytes per
// input), kept for the cap's bound and the lines after a cut.
#include "line_buffer_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return CheckLineBuffer(data, size, true);
}
