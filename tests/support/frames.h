// Framed byte streams as a robot sends them: payloads one after the other,
// each as BuildFrame makes it.
#pragma once

#include "protocol/frame.h"

#include <string>
#include <vector>

inline std::string Frames(const std::vector<std::string>& payloads) {
    std::string bytes;
    for (const std::string& p : payloads)
        bytes += station::protocol::BuildFrame(p);
    return bytes;
}
