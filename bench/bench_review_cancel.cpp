// Cancel during a review's load of a large file, at points of it: a tenth,
// half and nine tenths of the bytes read, and after the last row (the
// levels' build). Measured: from the cancel request to the load's return on
// its worker thread, as the review window's loading runs it (the CCD
// history built in the same pass). Two files of STATION_BENCH_CANCEL_MB
// (1024 unless told), generated in the benchmark's build folder: short rows
// of 20 fields (tens of millions of samples), and rows of 512 KB.
#include "ccd/ccd_history.h"
#include "review/recording_loader.h"
#include "review_files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int FileMb() {
    const char* mb = std::getenv("STATION_BENCH_CANCEL_MB");
    return mb != nullptr && std::atoi(mb) > 0 ? std::atoi(mb) : 1024;
}

struct Point {
    const char* name;
    double share; // of the bytes read before the cancel; > 1: after the rows
};
constexpr Point kPoints[] = {
    {"at_10pc", 0.1}, {"at_50pc", 0.5}, {"at_90pc", 0.9}, {"in_levels", 2}};

void CancelAtPoints(benchmark::State& state, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("the file could not be written in the build folder");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        for (const Point& point : kPoints) {
            station::review::LoadControl control;
            station::ccd::RecordingHistory ccd;
            station::review::LoadResult result;
            std::thread worker(
                [&] { result = station::review::LoadRecording(path, control, &ccd); });
            // The point: the bytes read, or all of them (the rows are in and
            // the levels are being built).
            for (;;) {
                const std::uint64_t size = control.size.load();
                const std::uint64_t read = control.bytesRead.load();
                if (size != 0 && (point.share > 1 ? read >= size : read >= point.share * size))
                    break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            const Clock::time_point asked = Clock::now();
            control.cancel = true;
            worker.join();
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
            worst = std::max(worst, ms);
            state.counters[std::string(point.name) + "_ms"] = ms;
            if (!result.cancelled)
                state.counters[std::string(point.name) + "_not_cancelled"] = 1;
            if (point.share > 1)
                state.counters["in_levels_fields_left_out"] = double(result.fieldsLeftOut);
        }
    }
    state.counters["worst_ms"] = worst;
    state.counters["file_mb"] = double(std::filesystem::file_size(path)) / (1 << 20);
}

void BM_ReviewCancel_ManyFields(benchmark::State& state) {
    CancelAtPoints(state, bench::ManyFieldsFile(FileMb()));
}
void BM_ReviewCancel_LongRows(benchmark::State& state) {
    CancelAtPoints(state, bench::LongRowsFile(FileMb()));
}
BENCHMARK(BM_ReviewCancel_ManyFields)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewCancel_LongRows)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
