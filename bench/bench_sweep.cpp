// The analysis of a 60 s sweep at 200 Hz (0.2 to 15 Hz, sent, tracked and
// output series of 12,000 samples each, answered by the tests' known loop
// with 1 % noise): the frequency response, coherence, loop gain and
// margins, beside the time to copy those samples once; and one live refresh
// of the sweep window 45 s into such a sweep (the analysis of what came so
// far and the plots and margins redrawn, offscreen).
#include "linear_loop.h"
#include "sweep/chirp.h"
#include "sweep/frequency_response.h"
#include "sweep/sweep_window.h"

#include "offscreen_main.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace station::sweep;

SweepSeries Series() {
    const linear_loop::Loop loop;
    const Chirp chirp(ChirpPlan{0.2, 15, 60, 0, 5, 1, 1});
    linear_loop::Stepper stepper(loop, 0.005, false, 3);
    SweepSeries s;
    s.loop = Loop::Steering;
    for (int k = 0; k <= 12000; ++k) {
        const std::int64_t t = k * 5000;
        const double r = chirp.ValueAt(k * loop.period);
        stepper.Step(r);
        s.sent.push_back({t, r});
        s.tracked.push_back({t, stepper.Reported()});
        s.output.push_back({t, stepper.Output()});
    }
    return s;
}

void BM_Limit_CopySweepSamples(benchmark::State& state) {
    const SweepSeries s = Series();
    SweepSeries copy;
    for (auto _ : state) {
        copy.sent.assign(s.sent.begin(), s.sent.end());
        copy.tracked.assign(s.tracked.begin(), s.tracked.end());
        copy.output.assign(s.output.begin(), s.output.end());
        benchmark::DoNotOptimize(copy.output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Limit_CopySweepSamples)->Unit(benchmark::kMillisecond);

void BM_SweepAnalysis60s200Hz(benchmark::State& state) {
    const SweepSeries s = Series();
    AnalysisOptions options;
    options.fMin = 0.2;
    options.fMax = 15;
    std::size_t points = 0;
    for (auto _ : state) {
        const FrequencyResponse fr = Analyse(s, options);
        points = fr.points.size();
        benchmark::DoNotOptimize(fr.margins.phaseMarginDeg.value);
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_SweepAnalysis60s200Hz)->Unit(benchmark::kMillisecond);

void BM_SweepLiveRefresh(benchmark::State& state) {
    SweepSeries so = Series();
    // 45 s in: what the live sender has collected by then.
    const auto cut = [](std::vector<TimedValue>& v) { v.resize(9001); };
    cut(so.sent);
    cut(so.tracked);
    cut(so.output);
    SweepWindow window;
    window.resize(760, 720);
    window.show();
    AnalysisOptions options;
    options.fMin = 0.2;
    options.fMax = 15;
    for (auto _ : state) {
        window.SetRun(0, Analyse(so, options), "live");
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SweepLiveRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksOffscreen(argc, argv);
}
