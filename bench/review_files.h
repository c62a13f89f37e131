// Recordings for the review's benchmarks, written once into the benchmark's
// build folder (BENCH_DATA_DIR) and kept there for the next run: written
// under a temporary name and renamed when whole, so a run cut short leaves
// no half file behind to be taken for a whole one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace bench {

// `name` in the build folder, written by `write(FILE*)` when missing.
template <class Write> std::string GeneratedFile(const std::string& name, Write write) {
    const std::string path = std::string(BENCH_DATA_DIR) + "/" + name;
    if (std::filesystem::exists(path))
        return path;
    const std::string part = path + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (f == nullptr)
        return {};
    static char buffer[1 << 20];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    std::fputs("time_s,direction,key,value,status\n", f);
    write(f);
    if (std::fclose(f) != 0)
        return {};
    std::filesystem::rename(part, path);
    return path;
}

// 1000 s of 8 fields at 200 samples a second, and a frame sent every second
// (at k + 0.5 s) whose payload is 1 MB: what a review of 1000 markers of
// 1 MB shows.
inline std::string MarkedRecordingFile() {
    return GeneratedFile("review_1000_markers_of_1MB.csv", [](FILE* f) {
        static const char* const keys[] = {"01", "02", "03", "04", "05", "06", "11", "24"};
        const std::string payload(1'000'000, 'x');
        for (long long t = 0; t < 1000LL * 1'000'000; t += 5000) {
            for (int k = 0; k < 8; ++k)
                std::fprintf(f, "%lld.%06lld,rx,%s,%.2f,ok\n", t / 1'000'000, t % 1'000'000,
                             keys[k], double((t / 5000 * (k + 3)) % 200) / 10.0 - 10.0);
            if (t % 1'000'000 == 500'000)
                std::fprintf(f, "%lld.500000,tx,B%lld,%s,ok\n", t / 1'000'000, t / 1'000'000 % 10,
                             payload.c_str());
        }
    });
}

// About `mb` MB of short rows of 20 fields, a row every 50 us (each field
// at 1 kHz): a pass over tens of millions of samples, and their levels.
inline std::string ManyFieldsFile(int mb) {
    return GeneratedFile("review_many_fields_" + std::to_string(mb) + "MB.csv", [mb](FILE* f) {
        const long long bytes = (long long)mb << 20;
        long long written = 0;
        for (long long i = 0; written < bytes; ++i) {
            const long long t = i * 50;
            written += std::fprintf(f, "%lld.%06lld,rx,%02lld,%lld,ok\n", t / 1'000'000,
                                    t % 1'000'000, i % 20 + 1, (i * 7919) % 2001 - 1000);
        }
    });
}

// About `mb` MB in rows of 512 KB (frames sent with long payloads), each
// between a few samples of two fields.
inline std::string LongRowsFile(int mb) {
    return GeneratedFile("review_long_rows_" + std::to_string(mb) + "MB.csv", [mb](FILE* f) {
        const std::string payload(512 * 1024, 'y');
        for (long long i = 0; i < 2LL * mb; ++i) {
            for (int k = 0; k < 10; ++k)
                std::fprintf(f, "%lld.%06lld,rx,%02d,%d,ok\n", i, k * 100'000LL, k % 2 + 1, k);
            std::fprintf(f, "%lld.950000,tx,A1,%s,ok\n", i, payload.c_str());
        }
    });
}

} // namespace bench
