// Stop latency as the operator feels it: the real windows on an X server
// (scripts/bench runs this under Xvfb), a robot flooding the station from a
// process of its own (flood_robot), and the Stop button pressed and released
// by synthetic input events of the X server's XTest extension, which travel
// the way a mouse click does: X server, Qt's event queue, the event loop
// between poll ticks, the button, the handler, the socket. Measured: from the
// moment the press and release go to the X server to the moment the robot
// reads A0/0, on the one steady clock of the system.
//
// During a sweep: the same click while the station sweeps the balance angle
// at 200 sends a second and the robot reports at 200 Hz; besides the time,
// each trial checks that the sweep's sends stopped and the balance angle was
// put back (the robot reports every A1 frame it read).
#include "ccd/unit2.h"
#include "live/live_feature.h"
#include "live_peers.h"
#include "sweep/sweep_feature.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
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
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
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
    // The robot's output, for a reader of its own (after the port line,
    // nothing is left in the stream's buffer: the robot prints nothing
    // before the station connects).
    int fd() const { return out_ != nullptr ? ::fileno(out_) : -1; }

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

// The robot's lines, each waited for up to a deadline.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // The next line; false at the deadline or at the end of the output.
    bool Next(std::string& line, Clock::time_point deadline) {
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count()) + 1) <= 0)
                continue; // the deadline is checked above
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer_.append(chunk, std::size_t(n));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

// "stop T" or "a1 T PAYLOAD": the kind, the time and the payload.
bool ParseLine(const std::string& line, std::string& kind, Clock::time_point& at,
               std::string& payload) {
    const std::size_t a = line.find(' ');
    if (a == std::string::npos)
        return false;
    kind = line.substr(0, a);
    const std::size_t b = line.find(' ', a + 1);
    at = Clock::time_point{std::chrono::nanoseconds(std::atoll(line.c_str() + a + 1))};
    payload = b == std::string::npos ? std::string() : line.substr(b + 1);
    return true;
}

struct SweepTrials {
    std::vector<double> ms;
    int lost = 0;
    int notPutBack = 0; // trials whose first A1 after Stop was not the put-back
    int sentAfter = 0;  // A1 frames after the put-back
    std::string error;
};

// As ClickAndTime, with a sweep started (by `start`, on the window thread)
// before each click; after each Stop the robot's next 150 ms show whether the
// sweep's sends ended with the put-back `putBack`.
SweepTrials ClickDuringSweeps(QRect target, FloodRobot& robot, const std::function<bool()>& start,
                              const std::string& putBack) {
    SweepTrials result;
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display == nullptr || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        result.error = "needs an X server with the XTest extension";
        if (display != nullptr)
            XCloseDisplay(display);
        return result;
    }
    LineReader lines(robot.fd());
    const QPoint points[] = {target.center() - QPoint(target.width() / 4, 0),
                             target.center() + QPoint(target.width() / 4, 0)};
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pauseUs(200000, 240000);
    std::string line, kind, payload;
    Clock::time_point at;
    for (int trial = 0; trial < kTrials; ++trial) {
        bool started = false;
        QMetaObject::invokeMethod(
            qApp, [&] { started = start(); }, Qt::BlockingQueuedConnection);
        if (!started) {
            result.error = "the sweep did not start";
            break;
        }
        XTestFakeMotionEvent(display, -1, points[trial % 2].x(), points[trial % 2].y(),
                             CurrentTime);
        XFlush(display);
        // The sweep under way: its sends read (and dropped) meanwhile.
        const Clock::time_point until = Clock::now() + std::chrono::microseconds(pauseUs(random));
        int swept = 0;
        while (lines.Next(line, until))
            swept += line.rfind("a1 ", 0) == 0 ? 1 : 0;
        if (swept == 0) {
            result.error = "the sweep sent nothing";
            break;
        }
        const Clock::time_point pressed = Clock::now();
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        std::optional<Clock::time_point> arrived;
        while (!arrived && lines.Next(line, pressed + std::chrono::seconds(5)))
            if (ParseLine(line, kind, at, payload) && kind == "stop" && at >= pressed)
                arrived = at;
        if (!arrived) {
            ++result.lost;
            break;
        }
        result.ms.push_back(std::chrono::duration<double, std::milli>(*arrived - pressed).count());
        int after = 0;
        bool putBackSeen = false;
        const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(150);
        while (lines.Next(line, settle)) {
            if (!ParseLine(line, kind, at, payload) || kind != "a1")
                continue;
            if (after++ == 0 && payload == putBack)
                putBackSeen = true;
        }
        result.notPutBack += putBackSeen ? 0 : 1;
        result.sentAfter += std::max(0, after - 1);
    }
    XCloseDisplay(display);
    return result;
}

void BM_StopClickX11_Sweep(benchmark::State& state) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs QT_QPA_PLATFORM=xcb and an X server");
        return;
    }
    FloodRobot robot("sweep");
    if (robot.port() == 0) {
        state.SkipWithError("flood_robot did not start");
        return;
    }
    TForm1 form;
    form.show();
    RunEventLoop(500);
    form.EditIP->setText(QStringLiteral("127.0.0.1"));
    form.EditPort->setText(QString::number(robot.port()));
    form.BtnReconnect->click();
    if (!form.LinkIsOpen()) {
        state.SkipWithError("no connection to flood_robot");
        return;
    }
    form.SetFieldText("21", QStringLiteral("0.25"));
    station::sweep::SweepFeature& sweep = form.Sweep();
    sweep.Open();
    QWidget* window = sweep.Window();
    // Beside the main window, its plots growing as in use, clear of Stop.
    const QRect main = form.frameGeometry();
    window->move(main.right() + 8, 0);
    window->resize(700, 800);
    window->findChild<QDoubleSpinBox*>("SweepDuration")->setValue(600);
    RunEventLoop(500);
    const QRect stop(form.BtnStop->mapToGlobal(QPoint(0, 0)), form.BtnStop->size());
    if (window->frameGeometry().intersects(stop)) {
        state.SkipWithError("the sweep window covers Stop");
        return;
    }

    SweepTrials trials;
    for (auto _ : state) {
        QEventLoop loop;
        std::thread hand([&] {
            trials = ClickDuringSweeps(
                stop, robot, [&] { return sweep.StartFromWindow().isEmpty(); }, "A1/0.25");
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
    state.counters["trials"] = double(ms.size());
    state.counters["lost"] = trials.lost;
    state.counters["not_put_back"] = trials.notPutBack;
    state.counters["sent_after_stop"] = trials.sentAfter;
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
BENCHMARK(BM_StopClickX11_Sweep)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
