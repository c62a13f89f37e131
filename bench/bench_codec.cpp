// Frame codec throughput on a telemetry cycle, beside its limit: a plain
// 8-bit sum and line-feed search over the same bytes.
#include "protocol/frame.h"
#include "station_bench.h"
#include "telemetry_cycle.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>

namespace {

using bench::Report;

// The limit: every byte summed once and every line end found once.
void BM_Limit_PlainSumAndSearch(benchmark::State& state) {
    // Made before the timed loop, so building the cycle costs the measurement nothing.
    const std::string bytes = TelemetryCycleBytes();
    for (auto _ : state) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        // The sum is kept in a full unsigned and never masked: its low eight bits already equal
        // the 8-bit sum, since unsigned arithmetic wraps at a multiple of 256.
        unsigned sum = 0;
        while (p < end) {
            // The result is used without a null check, here and in the two decode loops, so the
            // cycle's bytes must end with a line feed.
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            for (const char* q = p; q < nl; ++q)
                sum += static_cast<unsigned char>(*q);
            p = nl + 1;
        }
        // Without a use of the sum the compiler could drop the whole summing loop and the limit
        // would measure only the search.
        benchmark::DoNotOptimize(sum);
    }
    Report(state, bytes.size());
}
BENCHMARK(BM_Limit_PlainSumAndSearch);

void BM_DecodeFrame(benchmark::State& state) {
    const std::string bytes = TelemetryCycleBytes();
    // One string serves every call, so the loop itself constructs none per frame.
    std::string out;
    for (auto _ : state) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            // The line goes in without its line feed, which p then steps over to reach the next
            // frame.
            station::protocol::DecodeFrameInto(std::string_view(p, std::size_t(nl - p)), out);
            benchmark::DoNotOptimize(out.data());
            p = nl + 1;
        }
    }
    Report(state, bytes.size());
}
BENCHMARK(BM_DecodeFrame);

void BM_DecodeFrameView(benchmark::State& state) {
    const std::string bytes = TelemetryCycleBytes();
    std::string_view key, value;
    for (auto _ : state) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            // Unlike the loop above, the results come back as two string_views, so no string is
            // handed in to be filled.
            station::protocol::DecodeFrameView(std::string_view(p, std::size_t(nl - p)), key,
                                               value);
            benchmark::DoNotOptimize(value.data());
            p = nl + 1;
        }
    }
    Report(state, bytes.size());
}
BENCHMARK(BM_DecodeFrameView);

void BM_BuildFrame(benchmark::State& state) {
    const std::vector<std::string> payloads = TelemetryCyclePayloads();
    std::size_t bytes = 0;
    // Counted from the payloads before timing starts, two bytes more than each payload: "10/ab"
    // counts as 7.
    for (const auto& p : payloads)
        bytes += p.size() + 2;
    for (auto _ : state) {
        for (const std::string& p : payloads) {
            // The string is made and destroyed inside the loop, so both costs belong to the
            // figure.
            std::string frame = station::protocol::BuildFrame(p);
            benchmark::DoNotOptimize(frame.data());
        }
    }
    Report(state, bytes);
}
BENCHMARK(BM_BuildFrame);

} // namespace

BENCHMARK_MAIN();
