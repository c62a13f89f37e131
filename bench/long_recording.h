// The long recording the review's benchmarks of the index read: 8 fields at
// 1 kHz for hours plus a tuning frame every second, written here (not by
// the recorder: 4 GB in seconds, not minutes) as the recorder writes it.
#pragma once

#include "session/micros.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace long_recording {

using station::session::Micros;

inline constexpr const char* kKeys[] = {"01", "02", "03", "04", "05", "06", "11", "24"};

// Appends "SSSS.UUUUUU" for `t` us.
inline void AppendTime(std::string& out, Micros t) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%lld.%06lld", (long long)(t / 1'000'000),
                                (long long)(t % 1'000'000));
    out.append(buf, std::size_t(n));
}

// The recording as the recorder writes it, until it holds `bytes`: every
// field a slow swing with noise and a transient each 10 s (values from a
// table, so that writing 4 GB takes seconds, not minutes).
inline bool WriteRecording(const std::string& path, std::uint64_t bytes) {
    std::vector<std::string> values(4096);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double v = 20 * std::sin(double(i) / 300) + double(noise >> 20) / 4096.0 +
                         (i % 1000 < 50 ? 30 * std::exp(-double(i % 1000) / 10) : 0);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", v);
        values[i] = buf;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::string chunk = "time_s,direction,key,value,status\n";
    std::uint64_t written = 0;
    std::string stamp;
    for (Micros t = 0; written < bytes; t += 1000) {
        stamp.clear();
        AppendTime(stamp, t);
        for (std::size_t k = 0; k < std::size(kKeys); ++k) {
            chunk += stamp;
            chunk += ",rx,";
            chunk += kKeys[k];
            chunk += ',';
            chunk += values[(std::size_t(t / 1000) * 7 + k * 331) % values.size()];
            chunk += ",ok\n";
        }
        if (t % 1'000'000 == 0) {
            chunk += stamp;
            chunk += ",tx,B1,";
            chunk += std::to_string(20 + t / 1'000'000 % 30);
            chunk += ",ok\n";
        }
        if (chunk.size() > (1u << 20)) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size())
                break;
            written += chunk.size();
            chunk.clear();
        }
    }
    written += std::fwrite(chunk.data(), 1, chunk.size(), f);
    return std::fclose(f) == 0 && written >= bytes;
}

} // namespace long_recording
