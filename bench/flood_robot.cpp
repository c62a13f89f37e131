// A robot that floods the station from a process of its own, for the Stop
// latency benchmark: it listens on 127.0.0.1 (ephemeral port, printed as
// "port N"), serves one station, sends it one block of frames again and
// again as fast as the socket takes them, and prints "stop T" for every
// A0/0 frame the station sends, T being the steady clock in nanoseconds at
// the moment the frame was read (the clock is the system's monotonic one,
// the same in every process).
//   flood_robot telemetry   the tests' telemetry cycle
//   flood_robot log         frames whose key names no field (logged only)
// It ends when the station closes the connection, and with the process that
// started it.
#include "frames.h"
#include "telemetry_cycle.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string Block(std::string_view mode) {
    if (mode == "telemetry")
        return TelemetryCycleBytes();
    std::vector<std::string> payloads;
    for (int i = 0; i < 1000; ++i)
        payloads.push_back("19/" + std::to_string(i));
    return Frames(payloads);
}

int Listen(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    // A benchmark that dies before it connects must not leave this waiting.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode != "telemetry" && mode != "log") {
        std::fprintf(stderr, "usage: flood_robot telemetry|log\n");
        return 1;
    }
    std::uint16_t port = 0;
    const int listener = Listen(port);
    if (listener < 0) {
        std::perror("flood_robot: listen");
        return 2;
    }
    std::printf("port %u\n", unsigned(port));
    std::fflush(stdout);
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (fd < 0)
        return 2;

    std::atomic<bool> done{false};
    std::thread flood([&] {
        const std::string block = Block(mode);
        while (!done) {
            std::string_view rest = block;
            while (!rest.empty() && !done) {
                const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    done = true;
                    break;
                }
                rest.remove_prefix(std::size_t(n));
            }
        }
    });

    // The station sends nothing but Stop frames here; a frame may arrive in
    // pieces, so the search runs over what is left of the last read too.
    const std::string stop = "A0/0\xD0\n";
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        const auto now = std::chrono::steady_clock::now();
        if (n <= 0)
            break;
        seen.append(buffer, std::size_t(n));
        for (std::size_t at; (at = seen.find(stop)) != std::string::npos;) {
            std::printf("stop %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   now.time_since_epoch())
                                                   .count()));
            std::fflush(stdout);
            seen.erase(0, at + stop.size());
        }
        if (seen.size() > stop.size())
            seen.erase(0, seen.size() - stop.size());
    }
    done = true;
    ::shutdown(fd, SHUT_RDWR);
    flood.join();
    ::close(fd);
    return 0;
}
