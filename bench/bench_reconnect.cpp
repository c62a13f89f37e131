// The window's input latency while auto-reconnect attempts run against a
// robot that answers no handshake (its listener's backlog is full, as with a
// host behind a firewall that drops packets), beside the same figure for a
// station connected to a robot that sends nothing, measured the same way.
//
// Latency: from an event posted to the window's thread to its delivery, for
// events posted every millisecond by a timer on the real event loop. A
// handler that waits on a socket holds every event posted meanwhile.
#include "loopback_robot.h"
#include "offscreen_main.h"
#include "silent_listener.h"
#include "ui/error_display.h"
#include "ui/unit1.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for three attempts after the loss: started at 0.5 s, given up
// at 2.5 s, started at 3.5 s (a wait of 1 s), given up at 5.5 s, started at
// 7.5 s (a wait of 2 s).
constexpr auto kMeasure = std::chrono::milliseconds(8500);

struct Probe : QObject {
    static inline const QEvent::Type kType = QEvent::Type(QEvent::registerEventType());
    struct Posted : QEvent {
        Clock::time_point at = Clock::now();
        Posted() : QEvent(kType) {}
    };
    std::vector<double> ms;
    bool event(QEvent* e) override {
        if (e->type() != kType)
            return QObject::event(e);
        ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - static_cast<Posted*>(e)->at)
                .count());
        return true;
    }
};

// Runs the real event loop for kMeasure, posting a probe event every 1 ms.
void MeasureLatency(benchmark::State& state) {
    Probe probe;
    QTimer poster;
    poster.setTimerType(Qt::PreciseTimer);
    poster.setInterval(1);
    QObject::connect(&poster, &QTimer::timeout,
                     [&] { QCoreApplication::postEvent(&probe, new Probe::Posted); });
    poster.start();
    QEventLoop loop;
    QTimer::singleShot(kMeasure, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    poster.stop();
    QCoreApplication::processEvents();
    std::sort(probe.ms.begin(), probe.ms.end());
    state.counters["worst_ms"] = probe.ms.back();
    state.counters["median_ms"] = probe.ms[probe.ms.size() / 2];
    state.counters["events"] = double(probe.ms.size());
}

struct Station {
    std::unique_ptr<LoopbackRobot> robot = std::make_unique<LoopbackRobot>();
    TForm1 form;
    Station() {
        ErrorDisplay::SetSink([](const QString&) {});
        form.EditIP->setText("127.0.0.1");
        form.EditPort->setText(QString::number(robot->port()));
        form.BtnReconnect->click();
        robot->waitForClient();
    }
    ~Station() { ErrorDisplay::SetSink({}); }
};

void BM_InputLatency_Reconnecting(benchmark::State& state) {
    Station s;
    s.form.StationAction("auto-reconnect")->setChecked(true);
    const std::uint16_t port = s.robot->port();
    s.robot.reset();
    while (!s.form.Link().Reconnect().Active())
        QCoreApplication::processEvents();
    // Every attempt from now on is met by silence.
    SilentListener silent(port);
    for (auto _ : state)
        MeasureLatency(state);
    state.counters["attempts"] = s.form.Link().Reconnect().Attempts();
    if (s.form.LinkIsOpen() || s.form.Link().Reconnect().Attempts() < 3)
        state.SkipWithError(("the attempts did not run as planned: " +
                             std::to_string(s.form.Link().Reconnect().Attempts()) +
                             " attempts, link " + (s.form.LinkIsOpen() ? "open" : "closed"))
                                .c_str());
}
BENCHMARK(BM_InputLatency_Reconnecting)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The limit: the same measurement on a station connected to a robot that
// sends nothing, whose poll ticks each wait up to 5 ms for input.
void BM_Limit_InputLatency_Connected(benchmark::State& state) {
    Station s;
    for (auto _ : state)
        MeasureLatency(state);
}
BENCHMARK(BM_Limit_InputLatency_Connected)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksOffscreen(argc, argv);
}
