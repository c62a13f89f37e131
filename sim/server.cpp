#include "server.h"

#include "listener.h"
#include "session.h"
#include "text/number_text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace robotsim {

namespace {

using Clock = std::chrono::steady_clock;

// A simulation that fell this far behind (a stopped process, a slow machine)
// skips ahead instead of running the backlog at full speed.
constexpr auto kMaxLag = std::chrono::milliseconds(500);

} // namespace

Server::Server(ServerOptions options, std::ostream& log)
    : options_(std::move(options)), log_(log), robot_(options_.seed) {}

Server::~Server() {
    if (listenFd_ >= 0)
        close(listenFd_);
}

bool Server::Listen(std::string& error) {
    listenFd_ = OpenListener(options_.address, options_.port, port_, error);
    return listenFd_ >= 0;
}

ServerStats Server::Statistics() const {
    ServerStats s;
    s.stations = counters_.stations.load();
    s.idleClosed = counters_.idleClosed.load();
    s.droppedCycles = counters_.droppedCycles.load();
    s.droppedFrames = counters_.droppedFrames.load();
    s.peakPending = counters_.peakPending.load();
    return s;
}

// A station waits in the backlog exactly when the listening socket is
// readable.
bool Server::AnotherWaiting() const {
    pollfd p{listenFd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void Server::Run(const std::atomic<bool>& stop) {
    const auto period = std::chrono::milliseconds(kControlPeriodMs);
    auto simulated = Clock::now(); // wall time the robot has been advanced to
    int client = -1;
    std::unique_ptr<Session> session;
    auto lastInput = Clock::now();
    // Drop counts of the stations served before the current one.
    std::uint64_t doneCycles = 0, doneFrames = 0;
    char buf[16 * 1024];

    const auto publish = [&] {
        const Session::Stats& s = session->Statistics();
        counters_.droppedCycles.store(doneCycles + s.droppedCycles);
        counters_.droppedFrames.store(doneFrames + s.droppedFrames);
        if (s.peakPending > counters_.peakPending.load())
            counters_.peakPending.store(s.peakPending);
    };
    const auto drop = [&](const std::string& why) {
        publish();
        const Session::Stats& s = session->Statistics();
        log_ << "station disconnected (" << why << ")";
        if (s.droppedCycles + s.droppedFrames > 0)
            log_ << "; the station did not read: " << s.droppedCycles << " telemetry cycles and "
                 << s.droppedFrames << " other frames dropped";
        log_ << '\n';
        log_.flush();
        doneCycles += s.droppedCycles;
        doneFrames += s.droppedFrames;
        close(client);
        client = -1;
        session.reset();
    };

    while (!stop.load()) {
        // Advance the robot to the wall clock.
        const auto now = Clock::now();
        if (now - simulated > kMaxLag)
            simulated = now - period;
        while (simulated + period <= now) {
            robot_.Step();
            simulated += period;
            if (session)
                session->Pump();
        }
        if (session) {
            publish();
            const auto idle = Clock::now() - lastInput;
            if (options_.idleTimeout.count() > 0 && idle >= options_.idleTimeout &&
                AnotherWaiting()) {
                ++counters_.idleClosed;
                drop("no input for " +
                     station::FloatToStr(options_.idleTimeout.count() / 1000.0, '.') +
                     " s while another station waits");
                continue;
            }
        }

        // While a station is served, the listening socket is left alone, so
        // that the next station waits in the backlog until this one goes.
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
        if (session && !session->Pending().empty())
            fds[1].events |= POLLOUT;
        const auto untilStep = simulated + period - Clock::now();
        const int timeoutMs = static_cast<int>(std::max<long long>(
            0, std::chrono::ceil<std::chrono::milliseconds>(untilStep).count()));
        pollfd* watched = client >= 0 ? &fds[1] : &fds[0];
        const int ready = poll(watched, 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            log_ << "poll: " << std::strerror(errno) << '\n';
            break;
        }

        if (client < 0 && (fds[0].revents & POLLIN)) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                client = fd;
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                session = std::make_unique<Session>(robot_, options_.verbose ? &log_ : nullptr);
                session->Pump();
                lastInput = Clock::now();
                ++counters_.stations;
                log_ << "station connected\n";
                log_.flush();
            }
        }
        if (client < 0)
            continue;

        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n == 0) {
                drop("closed");
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                drop(std::strerror(errno));
                continue;
            }
            if (n > 0) {
                lastInput = Clock::now();
                session->Receive(std::string_view(buf, static_cast<std::size_t>(n)));
                session->Pump();
            }
        }
        if (fds[1].revents & POLLOUT) {
            const std::string_view out = session->Pending();
            const ssize_t n = send(client, out.data(), out.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                drop(std::strerror(errno));
                continue;
            }
            if (n > 0) {
                session->Consume(static_cast<std::size_t>(n));
                session->Pump();
            }
        }
    }
    if (client >= 0)
        close(client);
}

} // namespace robotsim
