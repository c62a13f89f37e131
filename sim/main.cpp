// robot-sim: the simulated robot car, serving one operator station over TCP,
// or the replay of a recorded session to every station that connects.
#include "replay.h"
#include "server.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The only state shared with the signal handler; Run() passes it by reference to the server or the
// replay as their stop request.
std::atomic<bool> g_stop{false};
// An atomic that is not lock-free may take a lock, and a handler that interrupts the holder of
// that lock would deadlock.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Does nothing but set the flag: printing, allocating or cleaning up is not async-signal-safe, so
// that work waits for normal code.
extern "C" void OnSignal(int) {
    g_stop.store(true);
}

constexpr const char* kUsage =
    "usage: robot-sim [--address A] [--port P] [--seed N] [--idle-timeout S] [--verbose]\n"
    "                 [--truth FILE] [--help]\n"
    "       robot-sim --replay FILE [--speed X | --speed max] [--loop] [--address A]\n"
    "                 [--port P] [--verbose]\n"
    "  --address A       IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port P          TCP port (default 8090); 0 lets the system choose one\n"
    "  --seed N          seed of the simulated sensor noise (default 1)\n"
    "  --idle-timeout S  close a station that sent nothing for S seconds while\n"
    "                    another waits (default 30; 0 never)\n"
    "  --verbose         print every line received from the station to stderr,\n"
    "                    and when output is dropped for a station that does not read\n"
    "  --truth FILE      write the robot's noise-free state to FILE after every\n"
    "                    control period (time_ms,pitch_deg,speed_cm_s,\n"
    "                    yaw_rate_deg_s,pwm) and each command applied\n"
    "                    (#applied,time_ms,payload), for tests\n"
    "  --help            print this text\n"
    "  --replay F        serve the rx lines of the session file F, recorded by the\n"
    "                    station, at their recorded times instead of simulating\n"
    "  --speed X         replay X times as fast (default 1); max: as fast as it reads\n"
    "  --loop            start the replay over after its last line\n"
    "Options go in any order. Prints \"robot-sim listening on ADDRESS:PORT\" on\n"
    "stdout once it listens.\n"
    "Exit codes: 0 after SIGINT/SIGTERM or --help, 2 bad arguments, 3 the replay\n"
    "file cannot be read or memory ran out, 4 cannot listen (or write the truth\n"
    "file).\n";

// Exit codes.
constexpr int kUsageError = 2;
constexpr int kCannotListen = 4;
constexpr int kOutOfMemory = 3;

// Succeeds only if the whole text is one number that fits T: "80x" fails because parsing stops
// before the x, and " 80" and "+80" fail at their first character. For a double, "inf" and "nan"
// do pass, so callers check the range themselves. After a failure `out` may already hold the
// leading number, so it must not be used.
template <typename T> bool ParseNumber(std::string_view text, T& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

// Holds the settings of both modes; an empty replayFile selects the simulated robot.
struct Options {
    robotsim::ServerOptions server;
    std::string replayFile;
    robotsim::ReplayOptions replay;
};

// The options, or the exit code when robot-sim is to exit at once (with
// what it says already written).
std::optional<int> Parse(int argc, char** argv, Options& o) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "");
    const QCommandLineOption verbose({"v", "verbose"}, "");
    const QCommandLineOption address("address", "", "A");
    const QCommandLineOption port("port", "", "P");
    const QCommandLineOption seed("seed", "", "N");
    const QCommandLineOption idle("idle-timeout", "", "S");
    const QCommandLineOption replay("replay", "", "FILE");
    const QCommandLineOption speed("speed", "", "X");
    const QCommandLineOption loop("loop", "");
    const QCommandLineOption truth("truth", "", "FILE");
    parser.addOptions({help, verbose, address, port, seed, idle, replay, speed, loop, truth});
    const auto usage = [](const std::string& message) {
        std::cerr << "robot-sim: " << message << '\n' << kUsage;
        return kUsageError;
    };
    if (!parser.parse(args))
        return usage(parser.errorText().toStdString());
    if (parser.isSet(help)) {
        std::cout << kUsage;
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage("unexpected argument '" + parser.positionalArguments().front().toStdString() +
                     "'");
    // Each option once: a second value would silently win.
    for (const QString& name : parser.optionNames())
        if (parser.optionNames().count(name) > 1)
            return usage("--" + name.toStdString() + " given more than once");
    const auto text = [&](const QCommandLineOption& option) {
        return parser.value(option).toStdString();
    };
    o.server.verbose = parser.isSet(verbose);
    if (parser.isSet(address))
        o.server.address = text(address);
    if (parser.isSet(port) && !ParseNumber(text(port), o.server.port))
        return usage("bad port '" + text(port) + "'");
    if (parser.isSet(seed) && !ParseNumber(text(seed), o.server.seed))
        return usage("bad seed '" + text(seed) + "'");
    if (parser.isSet(idle)) {
        double seconds = 0;
        if (!ParseNumber(text(idle), seconds) || !(seconds >= 0 && seconds <= 1e6))
            return usage("bad idle timeout '" + text(idle) + "' (seconds)");
        o.server.idleTimeout = std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    if (parser.isSet(speed)) {
        const std::string v = text(speed);
        if (v == "max")
            o.replay.speed = 0;
        else if (!ParseNumber(v, o.replay.speed) || !(o.replay.speed > 0) || o.replay.speed > 1e9)
            return usage("bad speed '" + v + "' (a number above 0, or max)");
    }
    o.replay.loop = parser.isSet(loop);
    if (parser.isSet(truth)) {
        o.server.truthFile = text(truth);
        if (o.server.truthFile.empty())
            return usage("--truth needs a file name");
    }
    if (parser.isSet(replay)) {
        o.replayFile = text(replay);
        if (o.replayFile.empty())
            return usage("--replay needs a file name");
        if (parser.isSet(seed) || parser.isSet(idle) || parser.isSet(truth))
            return usage(
                "--seed, --idle-timeout and --truth are for the simulated robot, not --replay");
    } else if (parser.isSet(speed) || parser.isSet(loop)) {
        return usage("--speed and --loop need --replay FILE");
    }
    o.replay.address = o.server.address;
    o.replay.port = o.server.port;
    o.replay.verbose = o.server.verbose;
    return std::nullopt;
}

int Run(int argc, char** argv) {
    Options options;
    // Tests whether a code is present, not its value: --help yields 0, which must still end the
    // program.
    if (const std::optional<int> exit = Parse(argc, argv, options))
        return *exit;

    // A station that vanishes mid-write must not kill the robot; sends also
    // use MSG_NOSIGNAL, this covers everything else.
    std::signal(SIGPIPE, SIG_IGN);
    // The handlers are in place before either mode starts, so a signal during start-up sets the
    // flag instead of killing the process.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: poll() returns at once with EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    if (!options.replayFile.empty()) {
        const int code =
            robotsim::RunReplay(options.replayFile, options.replay, std::cout, std::cerr, g_stop);
        // RunReplay's 2 would read as bad arguments to the caller of robot-sim, so it becomes 4;
        // its other codes pass through unchanged.
        return code == 2 ? kCannotListen : code;
    }

    robotsim::Server server(options.server, std::cerr);
    std::string error;
    if (!server.Listen(error)) {
        std::cerr << "robot-sim: " << error << '\n';
        return kCannotListen;
    }
    // Printed only after Listen succeeded, with the port from the server, since
    // options.server.port may be 0. std::endl flushes, so a program reading this line through a
    // pipe gets it at once.
    std::cout << "robot-sim listening on " << options.server.address << ':' << server.Port()
              << std::endl;
    server.Run(g_stop);
    std::cerr << "robot-sim: stopped\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Running out of memory (a huge recording, a station that floods) is
    // an exit with a message, never an abort.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // By now unwinding has destroyed the locals of Run(), including the options and any
        // server, so their memory is released before this message is written.
        std::cerr << "robot-sim: out of memory\n";
        return kOutOfMemory;
    }
}
