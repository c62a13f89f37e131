// The CCD history's cost. Rows: 60 s of a robot reporting its camera 1,000
// times a second (60,000 scans, fed through the real tap as fast as the
// thread takes them: simulated time), the window open and refreshed 30 times
// per simulated second as its timer would, each refresh painted; the window
// thread's CPU time per scan and the scans not kept. Paint: one paint of the
// image with 1,024 rows shown. End to end: the telemetry stream through the
// poll tick with the history open, beside the same run without it. The
// settings go to a temporary config directory.
#include "ccd/ccd_history.h"
#include "ccd/ccd_history_window.h"
#include "offscreen_main.h"
#include "station_bench.h"
#include "telemetry_cycle.h"
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double ThreadSeconds() {
    return Seconds(CLOCK_THREAD_CPUTIME_ID);
}
double ProcessSeconds() {
    return Seconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The telemetry cycle's CCD values, with the line moved to `shift`.
std::vector<std::pair<std::string, std::string>> CcdValues(int shift) {
    std::string raw, bits;
    for (int i = 1; i <= 128; ++i) {
        const bool dark = i >= shift && i < shift + 20;
        raw += std::to_string(dark ? 600 + i % 7 : 3000 + (i * 37) % 90) + ",";
        bits += dark ? "0," : "1,";
    }
    return {{"71", raw},
            {"72", bits},
            {"73", bits},
            {"74", std::to_string(shift + 19)},
            {"75", std::to_string(shift)},
            {"76", std::to_string(shift + 10)},
            {"77", std::to_string(shift + 10 - 64)},
            {"78", "1800"}};
}

void BM_CcdHistoryRows(benchmark::State& state) {
    constexpr int kRate = 1000, kSeconds = 60, kFrames = 30;
    TForm1 form;
    form.StationAction("ccd-history")->trigger();
    auto* window = form.findChild<station::ccd::CcdHistoryWindow*>();
    window->resize(700, 900);
    QCoreApplication::processEvents();
    std::vector<std::vector<std::pair<std::string, std::string>>> scans;
    for (int s = 0; s < 64; ++s)
        scans.push_back(CcdValues(10 + s % 90));
    double cpu = 0, process = 0;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        const double processStart = ProcessSeconds();
        int framesDone = 0;
        for (int n = 0; n < kRate * kSeconds; ++n) {
            for (const auto& [key, value] : scans[std::size_t(n % 64)])
                form.Tap().Received(key, value);
            // 30 refreshes per simulated second, each painted.
            if ((n + 1) * kFrames / kRate > framesDone) {
                ++framesDone;
                window->Refresh();
                window->ImageView()->repaint();
                QCoreApplication::processEvents();
            }
        }
        cpu = ThreadSeconds() - start;
        window->Feed().Sync();
        process = ProcessSeconds() - processStart;
    }
    station::ccd::HistoryFeed& feed = window->Feed();
    state.counters["scans"] = kRate * kSeconds;
    state.counters["kept"] = double(feed.Rows().Size());
    state.counters["dropped"] = double(kRate * kSeconds) - double(feed.Rows().Size());
    state.counters["malformed"] = double(feed.Malformed());
    state.counters["ms_per_scan"] = cpu * 1e3 / (kRate * kSeconds);
    // The window thread and the feed's worker together.
    state.counters["process_ms_per_scan"] = process * 1e3 / (kRate * kSeconds);
}
BENCHMARK(BM_CcdHistoryRows)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One paint of the image view, 1,024 rows high and full of scans.
void BM_CcdHistoryPaint(benchmark::State& state) {
    TForm1 form;
    form.StationAction("ccd-history")->trigger();
    auto* window = form.findChild<station::ccd::CcdHistoryWindow*>();
    window->ImageView()->setMinimumHeight(1024);
    window->resize(700, 1300);
    for (int n = 0; n < 3000; ++n)
        for (const auto& [key, value] : CcdValues(10 + n % 90))
            form.Tap().Received(key, value);
    window->Feed().Sync();
    window->Refresh();
    QCoreApplication::processEvents();
    for (auto _ : state)
        window->ImageView()->repaint();
    state.counters["rows_shown"] =
        std::min(window->ImageView()->height(), station::ccd::CcdHistoryWindow::kRingRows);
    state.counters["width"] = window->ImageView()->width();
}
BENCHMARK(BM_CcdHistoryPaint)->UseRealTime()->Unit(benchmark::kMillisecond);

// One paint of a paused time range, 1,024 rows high over 60,000 scans (a
// minute at 1 kHz), the image made again at every paint as a zoom per frame
// would make it.
void BM_CcdHistoryRangePaint(benchmark::State& state) {
    TForm1 form;
    form.StationAction("ccd-history")->trigger();
    auto* window = form.findChild<station::ccd::CcdHistoryWindow*>();
    window->ImageView()->setMinimumHeight(1024);
    window->resize(700, 1300);
    station::ccd::HistoryFeed& feed = window->Feed();
    constexpr int kScans = 60000;
    for (int n = 0; n < kScans; ++n)
        for (const auto& [key, value] : CcdValues(10 + n % 90))
            feed.Offer(key, value, station::session::Micros{n} * 1000);
    feed.Sync();
    window->SetPaused(true);
    QCoreApplication::processEvents();
    const station::session::Micros hi = station::session::Micros{kScans} * 1000;
    bool shift = false;
    for (auto _ : state) {
        window->SetTimeRange(shift ? 1 : 0, hi);
        shift = !shift;
        window->ImageView()->repaint();
    }
    state.counters["rows_shown"] = window->ImageView()->height();
    state.counters["scans"] = kScans;
}
BENCHMARK(BM_CcdHistoryRangePaint)->UseRealTime()->Unit(benchmark::kMillisecond);

// Frames applied per second through the poll tick, the windows repainting
// (and the history refreshing on its timer) between ticks as they would.
void EndToEnd(benchmark::State& state, bool history) {
    bench::ConnectedStation s;
    if (history) {
        s.form.StationAction("ccd-history")->trigger();
        QCoreApplication::processEvents();
    }
    bench::StreamRunsThroughTick(state, s);
    state.counters["frames/s"] = benchmark::Counter(
        double(state.iterations()) * bench::FramesPerRun(), benchmark::Counter::kIsRate);
}
void BM_EndToEnd_NoCcdHistory(benchmark::State& state) {
    EndToEnd(state, false);
}
void BM_EndToEnd_CcdHistory(benchmark::State& state) {
    EndToEnd(state, true);
}
// Five repetitions each, interleaved at random (main() asks for it) so that
// a busy machine weighs on both alike: the report sets their medians side by
// side.
BENCHMARK(BM_EndToEnd_NoCcdHistory)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEnd_CcdHistory)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    return RunBenchmarksOffscreenInterleaved(argc, argv);
}
