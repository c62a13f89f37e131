// The response measures of one marker on 8 rows of 3 s before and 3 s after
// it at 1 kHz (a ringing step in noise, so that every measure runs), beside
// the time to copy those samples once.
#include "tuning/measures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using station::tuning::Micros;
using station::tuning::Sample;

constexpr int kRows = 8;
// In microseconds. Rows() samples from 0 to 2 * kT0 inclusive in steps of 1000, so each row holds
// 6001 samples, with number 3000 exactly on the marker.
constexpr Micros kT0 = 3'000'000;

// The fixed seed gives both benchmarks the same samples, so their times can be compared.
std::vector<std::vector<Sample>> Rows() {
    std::mt19937 engine(5);
    std::normal_distribution<double> noise(0, 0.01);
    std::vector<std::vector<Sample>> rows(kRows);
    for (int r = 0; r < kRows; ++r) {
        // The damping runs from 0.2 to 0.69 and must stay below 1 for the square roots below: a
        // thirteenth row would reach 1.04 and yield NaN.
        const double zeta = 0.2 + 0.07 * r, wn = 10 + r;
        for (Micros t = 0; t <= 2 * kT0; t += 1000) {
            const double s = static_cast<double>(t - kT0) * 1e-6;
            const double wd = wn * std::sqrt(1 - zeta * zeta);
            // At s = 0 the step gives 1 - 1 * (1 + 0) = 0, so it joins the flat part without a
            // jump.
            const double y = s < 0 ? 0
                                   : 1 - std::exp(-zeta * wn * s) *
                                             (std::cos(wd * s) +
                                              zeta / std::sqrt(1 - zeta * zeta) * std::sin(wd * s));
            rows[static_cast<std::size_t>(r)].push_back({t, y + noise(engine)});
        }
    }
    return rows;
}

void BM_Limit_CopySamples(benchmark::State& state) {
    const auto rows = Rows();
    // Kept outside the timed loop so that later iterations reuse its capacity and time the
    // copying, not the allocation.
    std::vector<std::vector<Sample>> copy(kRows);
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r)
            copy[static_cast<std::size_t>(r)].assign(rows[static_cast<std::size_t>(r)].begin(),
                                                     rows[static_cast<std::size_t>(r)].end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Limit_CopySamples)->Unit(benchmark::kMillisecond);

void BM_MeasuresOneMarker8Rows(benchmark::State& state) {
    const auto rows = Rows();
    // One iteration covers all the rows, as in the copy benchmark.
    for (auto _ : state)
        for (const auto& row : rows) {
            const auto r = station::tuning::Measure(row, {kT0, 3'000'000, std::nullopt});
            benchmark::DoNotOptimize(r.step.settlingTime.value);
        }
}
BENCHMARK(BM_MeasuresOneMarker8Rows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
