// A realistic telemetry cycle, as the robot streams it: 22 short readings,
// the three 128-sample CCD lines, the five CCD markers and the threshold
// last. Shared by the benchmarks and the tests, so that every figure is taken
// on the bytes the tests check.
#pragma once

#include "frames.h"

#include <string>
#include <vector>

inline std::vector<std::string> TelemetryCyclePayloads() {
    std::vector<std::string> p;
    const char* shortKeys[] = {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10",
                               "11", "12", "13", "14", "15", "16", "17", "81", "22", "23", "24"};
    int n = 0;
    for (const char* k : shortKeys)
        p.push_back(std::string(k) + "/" + std::to_string(-350 + 37 * n++) + ".25");
    std::string raw, bin, glitch;
    for (int i = 1; i <= 128; ++i) {
        const bool dark = i >= 54 && i <= 74;
        raw += std::to_string(dark ? 600 + i % 7 : 3000 + (i * 37) % 90) + ",";
        bin += dark ? "0," : "1,";
        glitch += dark ? "0," : "1,";
    }
    p.push_back("71/" + raw);
    p.push_back("72/" + bin);
    p.push_back("73/" + glitch);
    p.push_back("74/54");
    p.push_back("75/74");
    p.push_back("76/64");
    p.push_back("77/0");
    p.push_back("95/10");
    p.push_back("78/1800");
    return p;
}

// The cycle as framed bytes on the wire.
inline std::string TelemetryCycleBytes() {
    return Frames(TelemetryCyclePayloads());
}

inline int TelemetryCycleFrames() {
    return static_cast<int>(TelemetryCyclePayloads().size());
}
