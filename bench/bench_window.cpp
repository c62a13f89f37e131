// The real main window (offscreen) fed by a loopback robot: frames applied
// through the poll tick, log lines, a full CCD redraw pass, the idle cost and
// the time a Stop takes to reach a flooding robot.
#include "ccd/unit2.h"
#include "loopback_robot.h"
#include "offscreen_main.h"
#include "protocol/frame.h"
#include "station_bench.h"
#include "telemetry_cycle.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void ReportFrames(benchmark::State& state, double framesPerRun) {
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * framesPerRun, benchmark::Counter::kIsRate);
}

// Frames applied to the fields per second through the poll tick, the window
// repainting between ticks as it would.
void EndToEnd(benchmark::State& state, bool ccdTicked) {
    bench::ConnectedStation s;
    s.form.CheckBoxCCD->setChecked(ccdTicked);
    bench::StreamRunsThroughTick(state, s);
    ReportFrames(state, bench::FramesPerRun());
}
void BM_EndToEnd_CcdUnticked(benchmark::State& state) {
    EndToEnd(state, false);
}
void BM_EndToEnd_CcdTicked(benchmark::State& state) {
    EndToEnd(state, true);
}
BENCHMARK(BM_EndToEnd_CcdUnticked)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEnd_CcdTicked)->UseRealTime()->Unit(benchmark::kMillisecond);

// The limit of the above: the same stream drained through ReceiveFrame only.
void BM_Limit_ReceiveFrameDrain(benchmark::State& state) {
    bench::ConnectedStation s;
    const std::string cycle = TelemetryCycleBytes();
    int run = 0;
    for (auto _ : state) {
        const std::string sentinel = "10end" + std::to_string(++run);
        s.robot.startStreaming(bench::RunBytes(run, cycle), false);
        while (s.form.ReceiveFrame() != sentinel) {
        }
        s.robot.stopStreaming();
    }
    ReportFrames(state, bench::FramesPerRun());
}
BENCHMARK(BM_Limit_ReceiveFrameDrain)->UseRealTime()->Unit(benchmark::kMillisecond);

// Log lines per second: frames whose key names no field.
void BM_LogLines(benchmark::State& state) {
    bench::ConnectedStation s;
    constexpr int kLines = 20000;
    int run = 0;
    for (auto _ : state) {
        std::string bytes;
        for (int i = 0; i < kLines; ++i)
            bytes += station::protocol::BuildFrame("19/" + std::to_string(i));
        const QString sentinel = "end" + QString::number(++run);
        bytes += station::protocol::BuildFrame("10/" + sentinel.toStdString());
        s.robot.startStreaming(std::move(bytes), false);
        while (s.form.Field("10")->text() != sentinel) {
            s.form.TimerTimer(s.form.Timer);
            QCoreApplication::processEvents();
        }
        s.robot.stopStreaming();
    }
    state.counters["lines/s"] =
        benchmark::Counter(double(state.iterations()) * kLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogLines)->UseRealTime()->Unit(benchmark::kMillisecond);

// One full redraw pass: three 128-point curves and six markers.
void BM_CcdPass(benchmark::State& state) {
    TForm2 ccd;
    // The items of the cycle's CCD group, in the pass's order (71 to 78, 95).
    std::map<std::string, std::string> byKey;
    for (const std::string& p : TelemetryCyclePayloads())
        byKey[p.substr(0, 2)] = p.substr(3);
    std::vector<std::string> items;
    for (const TForm2::PassStep& step : TForm2::kPass)
        items.push_back(byKey[std::string(step.key)]);
    for (auto _ : state)
        for (std::size_t i = 0; i < items.size(); ++i)
            (ccd.*TForm2::kPass[i].draw)(items[i]);
}
BENCHMARK(BM_CcdPass)->Unit(benchmark::kMicrosecond);

// CPU time of the calling thread: the station is this one window thread; the
// benchmark's robot runs on threads of its own and is not counted.
double StationCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU time per wall second while connected to a robot that sends nothing,
// with the real poll timer running the ticks.
void BM_IdleCost(benchmark::State& state) {
    bench::ConnectedStation s;
    s.form.Timer->start();
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = StationCpuSeconds();
        const auto w0 = Clock::now();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += StationCpuSeconds() - c0;
        wall += std::chrono::duration<double>(Clock::now() - w0).count();
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleCost)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// From a Stop click posted to the window to A0/0 arriving at a robot that
// streams continuously; the real timer runs the ticks.
void BM_StopUnderFlood(benchmark::State& state) {
    bench::ConnectedStation s;
    bench::MeasureStopUnderFlood(state, s.form, s.robot);
}
BENCHMARK(BM_StopUnderFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksOffscreen(argc, argv);
}
