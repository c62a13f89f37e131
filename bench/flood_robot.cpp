// A robot that floods the station from a process of its own, for the Stop
// latency benchmark: it listens on 127.0.0.1 (ephemeral port, printed as
// "port N"), serves one station, sends it one block of frames again and
// again as fast as the socket takes them, and prints "stop T" for every
// A0/0 frame the station sends, T being the steady clock in nanoseconds at
// the moment the frame was read (the clock is the system's monotonic one,
// the same in every process).
//   flood_robot telemetry   the tests' telemetry cycle
//   flood_robot log         frames whose key names no field (logged only)
//   flood_robot sweep       the telemetry cycle 200 times a second, not as
//                           fast as the socket takes it, with a pitch and a
//                           fall report a sweep runs on (02/0.5, 81/0); it
//                           also prints "a1 T PAYLOAD" for every A1 frame,
//                           so that the sweep's sends and its put-back are
//                           seen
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
#include <vector>

#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string Block(std::string_view mode) {
    if (mode == "telemetry")
        return TelemetryCycleBytes();
    if (mode == "sweep") {
        std::vector<std::string> cycle = TelemetryCyclePayloads();
        for (std::string& p : cycle) {
            if (p.rfind("02/", 0) == 0)
                p = "02/0.5";
            else if (p.rfind("81/", 0) == 0)
                p = "81/0";
        }
        return Frames(cycle);
    }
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
    if (mode != "telemetry" && mode != "log" && mode != "sweep") {
        std::fprintf(stderr, "usage: flood_robot telemetry|log|sweep\n");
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
    const bool paced = mode == "sweep";
    std::thread flood([&] {
        const std::string block = Block(mode);
        auto next = std::chrono::steady_clock::now();
        while (!done) {
            if (paced) {
                next += std::chrono::microseconds(5000);
                std::this_thread::sleep_until(next);
            }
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
        if (paced) {
            // Whole frames, one a line: Stop and every A1 frame are told.
            const long long ns = static_cast<long long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch())
                    .count());
            std::size_t from = 0;
            for (std::size_t end; (end = seen.find('\n', from)) != std::string::npos;
                 from = end + 1) {
                const std::string_view frame(seen.data() + from, end - from);
                if (frame.size() < 2)
                    continue;
                const std::string_view payload = frame.substr(0, frame.size() - 1);
                if (payload == "A0/0")
                    std::printf("stop %lld\n", ns);
                else if (payload.substr(0, 3) == "A1/")
                    std::printf("a1 %lld %.*s\n", ns, int(payload.size()), payload.data());
            }
            std::fflush(stdout);
            seen.erase(0, from);
            continue;
        }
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
