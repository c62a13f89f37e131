// What the benchmarks share: the figures of a telemetry benchmark, a
// station connected to the loopback robot, the telemetry runs they stream, the end-to-end drain
// through the poll tick, and Stop under a flood.
#pragma once

#include "ccd/unit2.h"

#include "loopback_robot.h"
#include "protocol/frame.h"
#include "telemetry_cycle.h"
#include "ui/unit1.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bench {

// Bytes and telemetry frames per second of a benchmark each of whose
// iterations handles one telemetry cycle of `bytesPerIteration` bytes.
inline void Report(benchmark::State& state, std::size_t bytesPerIteration) {
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytesPerIteration));
    state.counters["frames/s"] = benchmark::Counter(
        double(state.iterations()) * TelemetryCycleFrames(), benchmark::Counter::kIsRate);
}

inline constexpr int kCyclesPerRun = 4000;
// The frames of one run: kCyclesPerRun cycles and the sentinel.
inline double FramesPerRun() {
    return TelemetryCycleFrames() * kCyclesPerRun + 1.0;
}

// The main window and the CCD window connected to a loopback robot; the
// benchmarks drive the ticks themselves, so the poll timer is off.
struct ConnectedStation {
    TForm1 form;
    TForm2 ccd;
    LoopbackRobot robot;

    ConnectedStation() {
        form.Form2 = &ccd;
        form.EditIP->setText("127.0.0.1");
        form.EditPort->setText(QString::number(robot.port()));
        form.OpenLink();
        robot.waitForClient();
        form.Timer->stop();
    }
};

// kCyclesPerRun cycles, then a sentinel in field 10 that names the run.
inline std::string RunBytes(int run, const std::string& cycle) {
    std::string bytes;
    bytes.reserve(cycle.size() * kCyclesPerRun + 32);
    for (int i = 0; i < kCyclesPerRun; ++i)
        bytes += cycle;
    bytes += station::protocol::BuildFrame("10/end" + std::to_string(run));
    return bytes;
}

// One run per iteration applied to the fields through the poll tick, the
// windows repainting (and whatever else is open updating) between ticks as
// they would; returns the number of runs.
inline int StreamRunsThroughTick(benchmark::State& state, ConnectedStation& s) {
    const std::string cycle = TelemetryCycleBytes();
    int run = 0;
    for (auto _ : state) {
        const QString sentinel = "end" + QString::number(++run);
        s.robot.startStreaming(RunBytes(run, cycle), false);
        while (s.form.Field("10")->text() != sentinel) {
            s.form.TimerTimer(s.form.Timer);
            QCoreApplication::processEvents();
        }
        s.robot.stopStreaming();
    }
    return run;
}

// Stop under a flood: from a click of 停止G posted to the window to A0/0
// arriving at a robot that streams the telemetry cycle continuously, the
// real timers running the ticks (and whatever else the station has open).
// 100 trials, each after the flood has run a while so that the click lands
// mid-tick.
inline void MeasureStopUnderFlood(benchmark::State& state, TForm1& form, LoopbackRobot& robot) {
    using Clock = std::chrono::steady_clock;
    form.Field("22")->setText("0");
    form.Timer->start();
    robot.startStreaming(TelemetryCycleBytes());
    const std::string stop = station::protocol::BuildFrame("A0/0");
    std::vector<double> ms;
    for (auto _ : state) {
        for (int trial = 0; trial < 100; ++trial) {
            robot.expect(stop);
            const auto settle = Clock::now() + std::chrono::milliseconds(3 + trial % 17);
            while (Clock::now() < settle)
                QCoreApplication::processEvents();
            const auto posted = Clock::now();
            QMetaObject::invokeMethod(form.BtnStop, "click", Qt::QueuedConnection);
            while (robot.seen() == Clock::time_point{})
                QCoreApplication::processEvents();
            ms.push_back(std::chrono::duration<double, std::milli>(robot.seen() - posted).count());
        }
    }
    robot.stopStreaming();
    std::sort(ms.begin(), ms.end());
    state.counters["worst_ms"] = ms.back();
    state.counters["median_ms"] = ms[ms.size() / 2];
}

} // namespace bench
