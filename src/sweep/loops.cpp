#include "sweep/loops.h"

#include <array>

namespace station::sweep {

namespace {

constexpr std::array<LoopKeys, 3> kLoops{{
    {"A1", "21", "02", "11", "angle loop"},
    {"A2", "22", "24", "", "speed loop"},
    {"A3", "23", "06", "12", "steering loop"},
}};

} // namespace

const LoopKeys& KeysOf(Loop loop) {
    return kLoops[static_cast<std::size_t>(loop)];
}

bool LoopOfCode(std::string_view code, Loop& loop) {
    for (std::size_t i = 0; i < kLoops.size(); ++i)
        if (kLoops[i].code == code) {
            loop = static_cast<Loop>(i);
            return true;
        }
    return false;
}

} // namespace station::sweep
