// Stop under a flood, as the window benchmarks measure it: from a click of
// 停止G posted to the window to A0/0 arriving at a robot that streams the
// telemetry cycle continuously, the real timers running the ticks (and
// whatever else the station has open). 100 trials, each after the flood has
// run a while so that the click lands mid-tick.
#pragma once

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

inline void MeasureStopUnderFlood(benchmark::State& state, TForm1& form, LoopbackRobot& robot) {
    using Clock = std::chrono::steady_clock;
    form.Field("22")->setText("0");
    form.Timer->start();
    robot.startStreaming(TelemetryCycleBytes());
    const std::string stop = station::BuildFrame("A0/0");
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
