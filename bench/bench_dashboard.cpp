// The dashboard's cost: end to end through the poll tick with the dashboard
// open and eight fields plotted (and again with the response measures at
// work on a frame sent every quarter second), beside the same run without
// it; one redraw
// of eight rows holding 300 k samples each in view, beside eight rows of
// 1 k; and the time a Stop takes to reach a flooding robot with the
// dashboard open. The settings go to a temporary config directory.
#include "ccd/unit2.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_feed.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/plot_rows.h"
#include "dashboard/responses_panel.h"
#include "loopback_robot.h"
#include "offscreen_main.h"
#include "protocol/frame.h"
#include "station_bench.h"
#include "telemetry_cycle.h"
#include "tuning/response_engine.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using station::dashboard::Micros;

// Eight readings of the telemetry cycle.
const QStringList kPlotted{"01", "02", "03", "04", "05", "06", "11", "24"};

struct Station : bench::ConnectedStation {
    explicit Station(bool dashboard) {
        if (dashboard) {
            form.Dashboard().Open();
            form.Dashboard().Window()->SetPlotted(kPlotted);
            QCoreApplication::processEvents();
        }
    }
};

// Frames applied per second through the poll tick, the windows repainting
// (and the dashboard redrawing on its timer) between ticks as they would.
void EndToEnd(benchmark::State& state, bool dashboard) {
    Station s(dashboard);
    const auto start = Clock::now();
    bench::StreamRunsThroughTick(state, s);
    state.counters["frames/s"] = benchmark::Counter(
        double(state.iterations()) * bench::FramesPerRun(), benchmark::Counter::kIsRate);
    if (dashboard)
        state.counters["redraws/s"] = double(s.form.Dashboard().Window()->RedrawCount()) /
                                      std::chrono::duration<double>(Clock::now() - start).count();
}
void BM_EndToEnd_NoDashboard(benchmark::State& state) {
    EndToEnd(state, false);
}
void BM_EndToEnd_Dashboard8(benchmark::State& state) {
    EndToEnd(state, true);
}
// The same with the Responses panel measuring: a gain frame sent every
// 250 ms, its window 0.5 s, so that markers open and close all through the
// run and their measures run on the engine's worker.
void BM_EndToEnd_Dashboard8Responses(benchmark::State& state) {
    Station s(true);
    DashboardWindow* window = s.form.Dashboard().Window();
    window->SetResponseWindow(500'000);
    QTimer sender;
    int sent = 0;
    QObject::connect(&sender, &QTimer::timeout,
                     [&] { s.form.SendFrame(++sent % 2 != 0 ? "B1/40" : "B1/60", false); });
    sender.start(250);
    const auto start = Clock::now();
    bench::StreamRunsThroughTick(state, s);
    sender.stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::size_t measured = window->Responses()->Results().size();
    state.counters["frames/s"] = benchmark::Counter(
        double(state.iterations()) * bench::FramesPerRun(), benchmark::Counter::kIsRate);
    // The report shows it: a run without any says the measures were idle.
    state.counters["markers_measured"] = double(measured);
    state.counters["worst_shown_after_close_ms"] =
        double(window->Responses()->WorstLateness()) / 1e3;
    state.counters["redraws/s"] = double(window->RedrawCount()) / seconds;
}
// Three repetitions each: the report sets their medians side by side. Each
// runs two seconds at least, long enough for markers to open and close.
BENCHMARK(BM_EndToEnd_NoDashboard)
    ->Repetitions(3)
    ->MinTime(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEnd_Dashboard8)
    ->Repetitions(3)
    ->MinTime(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEnd_Dashboard8Responses)
    ->Repetitions(3)
    ->MinTime(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One redraw as the dashboard's timer makes it (a new sample in each row,
// the rows brought up to date, the replot and its paint), with
// state.range(0) samples per row spread over the 30 s in view.
void BM_DashboardRedraw(benchmark::State& state) {
    TForm1 form;
    station::dashboard::Feed feed;
    DashboardWindow window(form.Context(), feed);
    window.resize(1400, 900);
    window.SetPlotted(kPlotted);
    window.show();
    const Micros now = form.Tap().Now();
    const Micros span = Micros{window.ViewSeconds()} * 1'000'000;
    const auto n = static_cast<Micros>(state.range(0));
    std::vector<std::string> keys;
    for (const QString& k : kPlotted)
        keys.push_back(k.toStdString());
    // One smooth curve whatever the count (a sine of period 5 s), so that
    // both counts draw the same pixels and only the number of samples
    // differs.
    for (Micros i = 0; i < n; ++i) {
        const Micros t = now - span + span * i / n;
        const std::string v = std::to_string(std::sin(double(t) * 2e-6 * M_PI / 5.0) * 100.0);
        for (const std::string& key : keys)
            feed.OnTapEvent({station::session::TapEvent::Kind::Received, t, key, v, {}});
    }
    QCoreApplication::processEvents();
    // The history is taken in over several redraws; the timed ones start
    // once the rows have caught up, as a dashboard open for a while has.
    do
        window.Redraw();
    while (!window.Plots()->CaughtUp());
    int points = 0;
    for (auto _ : state) {
        const Micros t = form.Tap().Now();
        for (const std::string& key : keys)
            feed.OnTapEvent({station::session::TapEvent::Kind::Received,
                             t,
                             key,
                             std::to_string(std::sin(double(t) * 2e-6 * M_PI / 5.0) * 100.0),
                             {}});
        if (!window.Redraw())
            state.SkipWithError("nothing redrawn");
        QCoreApplication::processEvents();
    }
    for (int r = 0; r < window.RowCount(); ++r)
        points += window.PlottedPoints(r);
    state.counters["samples_per_row"] = double(n);
    state.counters["points_plotted"] = double(points);
}
// 1 k is about one sample per pixel column; from 30 k on there are many.
BENCHMARK(BM_DashboardRedraw)
    ->Arg(1000)
    ->Arg(30000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From a Stop click posted to the window to A0/0 arriving at a robot that
// streams continuously, the dashboard open with eight fields plotted; the
// real timers run the ticks and the redraws.
void BM_StopUnderFlood_Dashboard(benchmark::State& state) {
    Station s(true);
    bench::MeasureStopUnderFlood(state, s.form, s.robot);
}
BENCHMARK(BM_StopUnderFlood_Dashboard)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The dashboard remembers its fields: not in the user's settings.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // The end-to-end runs are compared with each other.
    return RunBenchmarksOffscreenInterleaved(argc, argv);
}
