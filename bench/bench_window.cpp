// The real main window (offscreen) fed by a loopback robot: frames applied
// through the poll tick, log lines, a full CCD redraw pass, the idle cost and
// the time a Stop takes to reach a flooding robot.
#include "ccd/unit2.h"
#include "loopback_robot.h"
#include "offscreen_main.h"
#include "peer_client.h"
#include "protocol/frame.h"
#include "station_bench.h"
#include "telemetry/telemetry_core.h"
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <set>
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

// The peer of the end-to-end rows: an idiomatic Qt client (peer_client.h)
// fed the same runs by the same robot, its window shown as the station's is
// not (both repaint nothing offscreen until asked), its own event loop
// running until the run's sentinel is in its field 10.
void BM_Peer_QtClient(benchmark::State& state) {
    std::set<std::string> keys;
    for (const std::string& p : TelemetryCyclePayloads())
        keys.insert(p.substr(0, 2));
    LoopbackRobot robot;
    PeerClient peer({keys.begin(), keys.end()});
    if (!peer.ConnectTo(robot.port()) || !robot.waitForClient()) {
        state.SkipWithError("the peer did not connect");
        return;
    }
    const std::string cycle = TelemetryCycleBytes();
    QLineEdit* last = peer.Edit(QStringLiteral("10"));
    int run = 0;
    for (auto _ : state) {
        const QString sentinel = "end" + QString::number(++run);
        QEventLoop loop;
        const auto done =
            QObject::connect(last, &QLineEdit::textChanged, &loop, [&](const QString& text) {
                if (text == sentinel)
                    loop.quit();
            });
        robot.startStreaming(bench::RunBytes(run, cycle), false);
        loop.exec();
        QObject::disconnect(done);
        robot.stopStreaming();
    }
    ReportFrames(state, bench::FramesPerRun());
}
BENCHMARK(BM_Peer_QtClient)->UseRealTime()->Unit(benchmark::kMillisecond);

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

// The same pass with a raw line that differs from the last pass's, as a
// camera's noise makes it: every other pass has each raw sample one level
// up, so the raw pane's curve is never the one it shows already.
void BM_CcdPass_RawChanging(benchmark::State& state) {
    TForm2 ccd;
    std::map<std::string, std::string> byKey;
    for (const std::string& p : TelemetryCyclePayloads())
        byKey[p.substr(0, 2)] = p.substr(3);
    std::vector<std::string> items[2];
    for (const TForm2::PassStep& step : TForm2::kPass)
        items[0].push_back(byKey[std::string(step.key)]);
    items[1] = items[0];
    std::string& raw = items[1][0];
    raw.clear();
    for (std::size_t at = 0; at < items[0][0].size();) {
        const std::size_t comma = items[0][0].find(',', at);
        raw += std::to_string(std::stoi(items[0][0].substr(at, comma - at)) + 1) + ",";
        at = comma + 1;
    }
    std::size_t pass = 0;
    for (auto _ : state) {
        const std::vector<std::string>& now = items[pass++ % 2];
        for (std::size_t i = 0; i < now.size(); ++i)
            (ccd.*TForm2::kPass[i].draw)(now[i]);
    }
}
BENCHMARK(BM_CcdPass_RawChanging)->Unit(benchmark::kMicrosecond);

// CPU time of the calling thread: the station is this one window thread; the
// benchmark's robot runs on threads of its own and is not counted.
double StationCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The process's CPU time per wall second while the event loop runs one
// second per iteration, as the counter cpu_percent: the idle row and its
// floor are measured alike.
void CountCpuPercent(benchmark::State& state) {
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

// CPU time per wall second while connected to a robot that sends nothing,
// with the real poll timer running the ticks.
void BM_IdleCost(benchmark::State& state) {
    bench::ConnectedStation s;
    s.form.Timer->start();
    CountCpuPercent(state);
}
BENCHMARK(BM_IdleCost)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor of the poll design, measured as the idle row is: a bare Qt
// timer of the poll interval (precise, as the station's) whose every tick
// waits 5 ms for input on a connected socket to which nothing is sent.
void BM_Limit_IdleFloor(benchmark::State& state) {
    LoopbackRobot robot;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(robot.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        !robot.waitForClient()) {
        state.SkipWithError("no connection to the robot");
        return;
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [fd] {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 5);
    });
    timer.start();
    CountCpuPercent(state);
    ::close(fd);
}
BENCHMARK(BM_Limit_IdleFloor)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// From a Stop click posted to the window to A0/0 arriving at a robot that
// streams continuously; the real timer runs the ticks.
void BM_StopUnderFlood(benchmark::State& state) {
    bench::ConnectedStation s;
    bench::MeasureStopUnderFlood(state, s.form, s.robot);
}
BENCHMARK(BM_StopUnderFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// How long the poll ticks hold the window thread while a robot floods the
// link, beside the budgets they keep (kTickBudget for a tick after a quiet
// one, kFloodTickBudget for the ticks of a flood). Each tick is timed from
// its timer event to the end of its handler (a slot connected after it);
// the flood is broken off 20 times so that its first ticks come in too.
class TickStart : public QObject {
public:
    std::chrono::steady_clock::time_point at;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            at = std::chrono::steady_clock::now();
        return false;
    }
};

void BM_TicksUnderFlood(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    bench::ConnectedStation s;
    TickStart start;
    s.form.Timer->installEventFilter(&start);
    std::vector<double> ms;
    QObject::connect(s.form.Timer, &QTimer::timeout, &start, [&] {
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start.at).count());
    });
    s.form.Timer->start();
    for (auto _ : state) {
        for (int flood = 0; flood < 20; ++flood) {
            const auto quiet = Clock::now() + std::chrono::milliseconds(50);
            while (Clock::now() < quiet)
                QCoreApplication::processEvents();
            s.robot.startStreaming(TelemetryCycleBytes());
            const auto until = Clock::now() + std::chrono::milliseconds(100);
            while (Clock::now() < until)
                QCoreApplication::processEvents();
            s.robot.stopStreaming();
        }
    }
    s.form.Timer->stop();
    std::sort(ms.begin(), ms.end());
    state.counters["ticks"] = double(ms.size());
    state.counters["longest_ms"] = ms.empty() ? 0 : ms.back();
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["budget_ms"] = double(station::telemetry::kTickBudget.count());
    state.counters["flood_budget_ms"] = double(station::telemetry::kFloodTickBudget.count());
}
BENCHMARK(BM_TicksUnderFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksOffscreen(argc, argv);
}
