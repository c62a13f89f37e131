// Memory: peak resident size of the real main window after 1 and after 10
// million telemetry frames through the poll tick. It must not grow with the
// number of frames.
#include "ccd/unit2.h"
#include "loopback_robot.h"
#include "offscreen_main.h"
#include "protocol/frame.h"
#include "telemetry_cycle.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in kilobytes. It is the highest value since the process started and
    // never falls.
    return double(u.ru_maxrss) / 1024.0;
}

void BM_PeakRss(benchmark::State& state) {
    TForm1 form;
    TForm2 ccd;
    form.Form2 = &ccd;
    LoopbackRobot robot;
    form.EditPort->setText(QString::number(robot.port()));
    form.OpenLink();
    robot.waitForClient();
    // With the form's own timer stopped, the ticks come from the direct TimerTimer calls below, as
    // fast as the loop can make them.
    form.Timer->stop();
    const std::string cycle = TelemetryCycleBytes();
    const int framesPerCycle = TelemetryCycleFrames();
    std::string chunk;
    constexpr int kCyclesPerChunk = 1000;
    for (int i = 0; i < kCyclesPerChunk; ++i)
        chunk += cycle;
    // The division rounds down and the 1 makes sure the target is passed: at 40 frames a cycle a
    // chunk has 40,000, so 26 chunks give 1,040,000 frames.
    const long chunks1M = 1'000'000 / (framesPerCycle * kCyclesPerChunk) + 1;
    const long chunks10M = 10'000'000 / (framesPerCycle * kCyclesPerChunk) + 1;
    double at1M = 0;
    for (auto _ : state) {
        for (long c = 0; c < chunks10M; ++c) {
            // Each chunk ends in a mark of its own ("end0", "end1"), so the text left by the
            // previous chunk can't end the wait early.
            const std::string mark = "end" + std::to_string(c);
            robot.startStreaming(chunk + station::protocol::BuildFrame("10/" + mark), false);
            const QString sentinel = QString::fromStdString(mark);
            // Field 10 showing the mark tells that the tick has reached the chunk's last frame;
            // until then each turn also lets the window handle its events.
            while (form.Field("10")->text() != sentinel) {
                form.TimerTimer(form.Timer);
                QCoreApplication::processEvents();
            }
            robot.stopStreaming();
            // Read in mid-run, because the peak at the end covers all the chunks. c counts from 0,
            // so c + 1 chunks are done here.
            if (c + 1 == chunks1M)
                at1M = PeakRssMb();
        }
    }
    // The mark frames, one a chunk, are left out of this count.
    state.counters["frames"] = double(chunks10M * kCyclesPerChunk * framesPerCycle);
    state.counters["rss_1M_mb"] = at1M;
    state.counters["rss_10M_mb"] = PeakRssMb();
}
// One iteration already holds the whole run, and a second would start from the first one's peak.
BENCHMARK(BM_PeakRss)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksOffscreen(argc, argv);
}
