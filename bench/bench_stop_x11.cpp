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
//
// While reviewing: the same click while the review window shows a generated
// recording of 1000 frames sent with 1 MB payloads (8 fields at 200 Hz)
// and its view is scrolled and zoomed all along, and the robot reports at
// 200 Hz. And SIGTERM to the real robot-station program (its own process,
// on the same X server) while it reviews that recording, the view zoomed by
// the wheel through the X server just before, and while it loads a 1 GB
// file: from the signal to the process' end, and whether it ended cleanly
// (exit code 0).
#include "ccd/unit2.h"
#include "dashboard/plot_rows.h"
#include "live/live_feature.h"
#include "live_peers.h"
#include "review/review_feature.h"
#include "review/review_window.h"
#include "review_files.h"

#include "sweep/sweep_feature.h"
#include "ui/unit1.h"
#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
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

// The review's view stepped as the wheel and a drag step it, every 30 ms on
// the window thread: 20 s views scrolled by 2 s, the wheel's steps out to
// the whole recording and back in, and round again.
std::vector<std::pair<qint64, qint64>> ReviewPath(qint64 length) {
    std::vector<std::pair<qint64, qint64>> v;
    const qint64 span = 20'000'000;
    for (qint64 lo = 0; lo + span <= 200'000'000; lo += span / 10)
        v.emplace_back(lo, lo + span);
    const qint64 centre = 200'000'000;
    for (double s = double(span); s < double(length); s /= 0.85)
        v.emplace_back(std::max<qint64>(0, centre - qint64(s / 2)),
                       std::min(length, centre + qint64(s / 2)));
    for (double s = double(length); s > double(span); s *= 0.85)
        v.emplace_back(std::max<qint64>(0, centre - qint64(s / 2)),
                       std::min(length, centre + qint64(s / 2)));
    return v;
}

void BM_StopClickX11_Reviewing(benchmark::State& state) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs QT_QPA_PLATFORM=xcb and an X server");
        return;
    }
    const std::string file = bench::MarkedRecordingFile();
    if (file.empty()) {
        state.SkipWithError("the recording could not be written in the build folder");
        return;
    }
    FloodRobot robot("sweep"); // the telemetry cycle at 200 Hz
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
    form.Review().Open(QString::fromStdString(file));
    ReviewWindow* review = form.Review().Window();
    const QRect main = form.frameGeometry();
    review->move(main.right() + 8, 0);
    review->resize(1000, 900);
    for (int i = 0; i < 1200 && review->IsLoading(); ++i) // 2 min at most
        RunEventLoop(100);
    if (review->IsLoading() || review->RecordingOf(ReviewWindow::Run::A) == nullptr) {
        state.SkipWithError("the recording did not load");
        return;
    }
    for (const char* key : {"01", "02", "03", "04", "05", "06", "11", "24"})
        review->PlotField(QString::fromLatin1(key), true);
    RunEventLoop(500);
    const QRect stop(form.BtnStop->mapToGlobal(QPoint(0, 0)), form.BtnStop->size());
    if (review->frameGeometry().intersects(stop)) {
        state.SkipWithError("the review window covers Stop");
        return;
    }
    const qint64 length = review->RecordingOf(ReviewWindow::Run::A)->End();
    const std::vector<std::pair<qint64, qint64>> path = ReviewPath(length);
    std::size_t step = 0;
    QTimer scroll;
    scroll.setInterval(30);
    QObject::connect(&scroll, &QTimer::timeout, [&] {
        const auto [lo, hi] = path[step++ % path.size()];
        review->SetViewRange(lo, hi);
    });
    // Each replot of the review's plots, timed: what a click may wait for.
    std::vector<double> replots;
    Clock::time_point replotStart;
    QCustomPlot* plot = review->Plots()->Plot();
    QObject::connect(plot, &QCustomPlot::beforeReplot, [&] { replotStart = Clock::now(); });
    QObject::connect(plot, &QCustomPlot::afterReplot, [&] {
        replots.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - replotStart).count());
    });
    scroll.start();
    RunEventLoop(300);

    Trials trials;
    for (auto _ : state) {
        QEventLoop loop;
        std::thread hand([&] {
            trials = ClickAndTime(stop, robot);
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        hand.join();
    }
    scroll.stop();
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
    state.counters["view_steps"] = double(step);
    std::sort(replots.begin(), replots.end());
    state.counters["replot_worst_ms"] = replots.empty() ? 0 : replots.back();
    state.counters["replot_median_ms"] = replots.empty() ? 0 : replots[replots.size() / 2];
    state.counters["markers"] = double(review->RecordingOf(ReviewWindow::Run::A)->Markers().Size());
}
BENCHMARK(BM_StopClickX11_Reviewing)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The X server's top-level windows and their titles (_NET_WM_NAME).
struct TopWindow {
    Window id;
    std::string title;
};
std::vector<TopWindow> TopWindows(Display* display) {
    std::vector<TopWindow> found;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        return found;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (unsigned i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], name, 0, 1024, False, utf8, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr) {
            found.push_back({children[i], std::string(reinterpret_cast<char*>(data), items)});
            XFree(data);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// robot-station --review FILE, with settings and data of its own (a
// temporary home), on this X server.
class StationProcess {
public:
    explicit StationProcess(const std::string& file) {
        char home[] = "/tmp/bench_station_XXXXXX";
        if (::mkdtemp(home) == nullptr)
            return;
        home_ = home;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 &&
                std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 &&
                std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
                env.emplace_back(*e);
        env.push_back("XDG_CONFIG_HOME=" + home_ + "/config");
        env.push_back("XDG_DATA_HOME=" + home_ + "/data");
        env.push_back("QT_QPA_PLATFORM=xcb");
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string review = "--review";
        std::string path = file;
        char* argv[] = {const_cast<char*>(ROBOT_STATION_BIN), review.data(), path.data(), nullptr};
        if (posix_spawn(&pid_, ROBOT_STATION_BIN, nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
    }
    ~StationProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!home_.empty())
            std::filesystem::remove_all(home_);
    }
    pid_t pid() const { return pid_; }
    // SIGTERM, then the time to the process' end (nullopt past `limit`,
    // when it is killed) and whether it exited with code 0.
    std::optional<double> Terminate(bool& clean, std::chrono::milliseconds limit) {
        const Clock::time_point sent = Clock::now();
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (Clock::now() - sent < limit) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                pid_ = -1;
                clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                return ms;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        clean = false;
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    std::string home_;
};

// The station's review window, once its title says `loaded` (the file's
// name: the load ended) or, with `loaded` empty, as soon as it shows.
std::optional<Window> WaitForReview(Display* display, const std::string& loaded,
                                    std::chrono::seconds limit) {
    const Clock::time_point until = Clock::now() + limit;
    while (Clock::now() < until) {
        for (const TopWindow& w : TopWindows(display))
            if (w.title.rfind("Review", 0) == 0 &&
                (loaded.empty() || w.title.find(loaded) != std::string::npos))
                return w.id;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// Wheel notches over the middle of `window`, through the X server.
void WheelOver(Display* display, Window window, int notches) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) == 0)
        return;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), a.width / 2, a.height / 2,
                          &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (int i = 0; i < notches; ++i) {
        const unsigned button = i % 4 < 2 ? 4 : 5; // in twice, out twice
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

struct TermTrials {
    std::vector<double> ms;
    int unclean = 0;
    int late = 0; // not ended 5 s after the signal
    std::string error;
};

// `trials` runs of the program on `file`, each signalled when `ready` says
// (given the display, the review window and the time it showed).
template <class Ready>
TermTrials TerminateTrials(const std::string& file, const std::string& loaded, int trials,
                           Ready ready) {
    TermTrials result;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || file.empty()) {
        result.error = display == nullptr ? "needs an X server" : "no recording";
        if (display != nullptr)
            XCloseDisplay(display);
        return result;
    }
    for (int t = 0; t < trials && result.error.empty(); ++t) {
        StationProcess station(file);
        if (station.pid() <= 0) {
            result.error = "robot-station did not start";
            break;
        }
        const std::optional<Window> window =
            WaitForReview(display, loaded, std::chrono::seconds(180));
        if (!window) {
            result.error = "the review window did not show";
            break;
        }
        ready(display, *window, t);
        bool clean = false;
        const std::optional<double> ms = station.Terminate(clean, std::chrono::seconds(5));
        if (!ms) {
            ++result.late;
            continue;
        }
        result.ms.push_back(*ms);
        result.unclean += clean ? 0 : 1;
    }
    XCloseDisplay(display);
    return result;
}

void ReportTerminations(benchmark::State& state, TermTrials& trials) {
    if (!trials.error.empty() || (trials.ms.empty() && trials.late == 0)) {
        state.SkipWithError(trials.error.empty() ? "no trial" : trials.error.c_str());
        return;
    }
    std::vector<double>& ms = trials.ms;
    std::sort(ms.begin(), ms.end());
    // A run not ended in 5 s counts as 5 s: the worst stays honest.
    state.counters["worst_ms"] = trials.late != 0 ? 5000.0 : ms.back();
    state.counters["median_ms"] = ms.empty() ? 5000.0 : ms[ms.size() / 2];
    state.counters["trials"] = double(ms.size() + std::size_t(trials.late));
    state.counters["unclean"] = trials.unclean;
    state.counters["late"] = trials.late;
}

void BM_SigtermX11_Reviewing(benchmark::State& state) {
    const std::string file = bench::MarkedRecordingFile();
    const std::string name = std::filesystem::path(file).filename().string();
    TermTrials trials;
    for (auto _ : state)
        trials = TerminateTrials(file, name, 5, [](Display* display, Window window, int) {
            // Shown and drawn, then zoomed by the wheel just before.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            WheelOver(display, window, 8);
        });
    ReportTerminations(state, trials);
}
BENCHMARK(BM_SigtermX11_Reviewing)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SigtermX11_Loading(benchmark::State& state) {
    const std::string file = bench::ManyFieldsFile(1024);
    TermTrials trials;
    for (auto _ : state)
        trials = TerminateTrials(file, "", 4, [](Display*, Window, int t) {
            // Into the load: 0.2, 1, 3 and 6 s after the window showed.
            const int ms[] = {200, 1000, 3000, 6000};
            std::this_thread::sleep_for(std::chrono::milliseconds(ms[t % 4]));
        });
    ReportTerminations(state, trials);
}
BENCHMARK(BM_SigtermX11_Loading)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
