// robot-sim: the simulated robot car, serving one operator station over TCP.
#include "replay.h"
#include "server.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnSignal(int) {
    g_stop.store(true);
}

constexpr const char* kUsage =
    "usage: robot-sim [--address A] [--port P] [--seed N] [--idle-timeout S] [--verbose]\n"
    "                 [--help]\n"
    "       robot-sim --replay FILE [--speed X | --speed max] [--loop] [--address A]\n"
    "                 [--port P] [--verbose]\n"
    "  --address A       IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port P          TCP port (default 8090); 0 lets the system choose one\n"
    "  --seed N          seed of the simulated sensor noise (default 1)\n"
    "  --idle-timeout S  close a station that sent nothing for S seconds while\n"
    "                    another waits (default 30; 0 never)\n"
    "  --verbose         print every line received from the station to stderr,\n"
    "                    and when output is dropped for a station that does not read\n"
    "  --help            print this text\n"
    "  --replay F        serve the rx lines of the session file F, recorded by the\n"
    "                    station, at their recorded times instead of simulating\n"
    "  --speed X         replay X times as fast (default 1); max: as fast as it reads\n"
    "  --loop            start the replay over after its last line\n"
    "Prints \"robot-sim listening on ADDRESS:PORT\" on stdout once it listens.\n"
    "Exit codes: 0 after SIGINT/SIGTERM, 1 bad arguments, 2 cannot listen,\n"
    "3 the replay file cannot be read.\n";

template <typename T> bool ParseNumber(std::string_view text, T& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

} // namespace

int main(int argc, char** argv) {
    robotsim::ServerOptions options;
    std::string replayFile;
    robotsim::ReplayOptions replay;
    bool replayOnly = false; // --speed or --loop given
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) {
                std::cerr << "robot-sim: " << arg << " needs a value\n" << kUsage;
                std::exit(1);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else if (arg == "--address") {
            options.address = std::string(value());
        } else if (arg == "--port") {
            const std::string_view v = value();
            if (!ParseNumber(v, options.port)) {
                std::cerr << "robot-sim: bad port '" << v << "'\n";
                return 1;
            }
        } else if (arg == "--seed") {
            const std::string_view v = value();
            if (!ParseNumber(v, options.seed)) {
                std::cerr << "robot-sim: bad seed '" << v << "'\n";
                return 1;
            }
        } else if (arg == "--idle-timeout") {
            const std::string_view v = value();
            double seconds = 0;
            if (!ParseNumber(v, seconds) || !(seconds >= 0 && seconds <= 1e6)) {
                std::cerr << "robot-sim: bad idle timeout '" << v << "' (seconds)\n";
                return 1;
            }
            options.idleTimeout = std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (arg == "--replay") {
            replayFile = std::string(value());
        } else if (arg == "--speed") {
            const std::string_view v = value();
            replayOnly = true;
            if (v == "max") {
                replay.speed = 0;
            } else if (!ParseNumber(v, replay.speed) || !(replay.speed > 0) || replay.speed > 1e9) {
                std::cerr << "robot-sim: bad speed '" << v << "' (a number above 0, or max)\n";
                return 1;
            }
        } else if (arg == "--loop") {
            replayOnly = true;
            replay.loop = true;
        } else {
            std::cerr << "robot-sim: unknown option '" << arg << "'\n" << kUsage;
            return 1;
        }
    }

    // A station that vanishes mid-write must not kill the robot; sends also
    // use MSG_NOSIGNAL, this covers everything else.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: poll() returns at once with EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    if (!replayFile.empty()) {
        replay.address = options.address;
        replay.port = options.port;
        replay.verbose = options.verbose;
        return robotsim::RunReplay(replayFile, replay, std::cout, std::cerr, g_stop);
    }
    if (replayOnly) {
        std::cerr << "robot-sim: --speed and --loop need --replay FILE\n" << kUsage;
        return 1;
    }

    robotsim::Server server(options, std::cerr);
    std::string error;
    if (!server.Listen(error)) {
        std::cerr << "robot-sim: " << error << '\n';
        return 2;
    }
    std::cout << "robot-sim listening on " << options.address << ':' << server.Port() << std::endl;
    server.Run(g_stop);
    std::cerr << "robot-sim: stopped\n";
    return 0;
}
