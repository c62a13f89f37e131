// Stop latency as the operator feels it: the real windows on an X server
// (scripts/bench runs this under Xvfb), a robot flooding the station from a
// process of its own (flood_robot), and the Stop button pressed and released
// by synthetic input events of the X server's XTest extension, which travel
// the way a mouse click does: X server, Qt's event queue, the event loop
// between poll ticks, the button, the handler, the socket. Measured: from the
// moment the press and release go to the X server to the moment the robot
// reads A0/0, on the one steady clock of the system.
#include "ccd/unit2.h"
#include "live/live_feature.h"
#include "live_peers.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTrials = 45;

// Runs the event loop for `ms`, as the station's own loop would run.
void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The flood robot's process, started with its output on a pipe that the
// clicking thread reads: nothing of the measurement runs on the window
// thread, which only runs the station.
class FloodRobot {
public:
    explicit FloodRobot(const char* mode) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(FLOOD_ROBOT_EXE), const_cast<char*>(mode), nullptr};
        if (posix_spawn(&pid_, FLOOD_ROBOT_EXE, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
        char line[64];
        if (pid_ > 0 && std::fgets(line, sizeof line, out_) != nullptr &&
            std::strncmp(line, "port ", 5) == 0)
            port_ = std::atoi(line + 5);
    }
    ~FloodRobot() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ != nullptr)
            std::fclose(out_);
    }
    int port() const { return port_; }

    // Blocks until the robot reports a Stop read at or after `since`;
    // nullopt when it ends first.
    std::optional<Clock::time_point> stopSince(Clock::time_point since) {
        char line[64];
        while (std::fgets(line, sizeof line, out_) != nullptr) {
            if (std::strncmp(line, "stop ", 5) != 0)
                continue;
            const Clock::time_point t{std::chrono::nanoseconds(std::atoll(line + 5))};
            if (t >= since)
                return t;
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int port_ = 0;
};

struct Trials {
    std::vector<double> ms;
    int lost = 0;
    std::string error;
};

// The operator's hand: clicks `target` (a rectangle on the screen) kTrials
// times at moments that have nothing to do with the station's tick rhythm.
// Each click comes at least 200 ms after the last Stop arrived: the robot
// acknowledges a segment late when it has no data of its own to carry the
// acknowledgement (its output is blocked while the station reads nothing),
// and the station's link keeps Nagle's algorithm, so a frame written while
// the last one is still unacknowledged waits for that; the figure is that of
// one Stop, not of two in a row. Successive clicks alternate between two
// points of the button far enough apart that none is taken for the second
// click of a double click.
Trials ClickAndTime(QRect target, FloodRobot& robot) {
    Trials result;
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display == nullptr || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        result.error = "needs an X server with the XTest extension";
        if (display != nullptr)
            XCloseDisplay(display);
        return result;
    }
    const QPoint points[] = {target.center() - QPoint(target.width() / 4, 0),
                             target.center() + QPoint(target.width() / 4, 0)};
    std::mt19937 random(12345);
    // 40 ms of spread: more than a tick and its idle interval.
    std::uniform_int_distribution<int> pauseUs(200000, 240000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the flood under way
    for (int trial = 0; trial < kTrials; ++trial) {
        XTestFakeMotionEvent(display, -1, points[trial % 2].x(), points[trial % 2].y(),
                             CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        const Clock::time_point pressed = Clock::now();
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        const std::optional<Clock::time_point> arrived = robot.stopSince(pressed);
        if (!arrived) {
            ++result.lost;
            break;
        }
        result.ms.push_back(std::chrono::duration<double, std::milli>(*arrived - pressed).count());
    }
    XCloseDisplay(display);
    return result;
}

// With `live`, the Foxglove endpoint serves three reading viewers and the
// MQTT bridge publishes to Debian's mosquitto all through the trials.
void StopClickUnderFlood(benchmark::State& state, const char* mode, bool ccdTicked,
                         bool live = false) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs QT_QPA_PLATFORM=xcb and an X server");
        return;
    }
    FloodRobot robot(mode);
    if (robot.port() == 0) {
        state.SkipWithError("flood_robot did not start");
        return;
    }
    TForm1 form;
    TForm2 ccd;
    form.Form2 = &ccd;
    form.show();
    if (ccdTicked) {
        ccd.show();
        form.CheckBoxCCD->setChecked(true);
    }
    RunEventLoop(500); // mapped and painted
    form.EditIP->setText(QStringLiteral("127.0.0.1"));
    form.EditPort->setText(QString::number(robot.port()));
    form.BtnReconnect->click(); // connects and starts the poll timer
    if (!form.LinkIsOpen()) {
        state.SkipWithError("no connection to flood_robot");
        return;
    }
    const QRect stop(form.BtnStop->mapToGlobal(QPoint(0, 0)), form.BtnStop->size());
    station::notice::NoticeChannel notices;
    std::unique_ptr<bench::Broker> broker;
    std::unique_ptr<station::live::LiveFeature> feature;
    std::unique_ptr<bench::Viewers> viewers;
    if (live) {
        broker = std::make_unique<bench::Broker>();
        if (!broker->Start()) {
            state.SkipWithError("mosquitto did not start");
            return;
        }
        station::live::LiveConfig config;
        config.port = 0;
        config.mqtt = QStringLiteral("127.0.0.1:%1").arg(broker->port);
        feature =
            std::make_unique<station::live::LiveFeature>(form.Tap(), notices, config, "127.0.0.1");
        viewers =
            std::make_unique<bench::Viewers>("ws://" + feature->Endpoint()->Stats().address, 3);
        // Subscribed, and the bridge connected: 10 s at most.
        for (int i = 0;
             i < 100 && (viewers->Least() == 0 || feature->Bridge()->Stats().state !=
                                                      station::live::BridgeStats::State::Connected);
             ++i)
            RunEventLoop(100);
        if (viewers->Least() == 0) {
            state.SkipWithError("the viewers get nothing");
            return;
        }
    }

    Trials trials;
    for (auto _ : state) {
        // The window thread runs the station's event loop, as in use; the
        // clicks come from a thread of their own.
        QEventLoop loop;
        std::thread hand([&] {
            trials = ClickAndTime(stop, robot);
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        hand.join();
    }
    form.CloseLink();
    if (!trials.error.empty() || trials.ms.empty()) {
        state.SkipWithError(trials.error.empty() ? "no Stop reached the robot"
                                                 : trials.error.c_str());
        return;
    }
    std::vector<double>& ms = trials.ms;
    std::sort(ms.begin(), ms.end());
    state.counters["worst_ms"] = ms.back();
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    // With STOP_X11_TRIALS set, every trial on stderr: a look at the tail.
    if (std::getenv("STOP_X11_TRIALS") != nullptr) {
        for (double m : ms)
            std::fprintf(stderr, "%.1f ", m);
        std::fprintf(stderr, "\n");
    }
    state.counters["trials"] = double(ms.size());
    state.counters["lost"] = trials.lost;
    if (live)
        state.counters["viewer_messages"] = double(viewers->Least());
}

void BM_StopClickX11_Telemetry(benchmark::State& state) {
    StopClickUnderFlood(state, "telemetry", false);
}
void BM_StopClickX11_LoggedKeys(benchmark::State& state) {
    StopClickUnderFlood(state, "log", false);
}
void BM_StopClickX11_CcdTicked(benchmark::State& state) {
    StopClickUnderFlood(state, "telemetry", true);
}
void BM_StopClickX11_TelemetryLive(benchmark::State& state) {
    StopClickUnderFlood(state, "telemetry", false, true);
}
BENCHMARK(BM_StopClickX11_Telemetry)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopClickX11_LoggedKeys)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopClickX11_CcdTicked)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopClickX11_TelemetryLive)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The window system is the X server's: never the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
