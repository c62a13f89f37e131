/*
 * Serves many stations from one thread by repeating a single pass. Each pass lets the server
 * advance, closes the stations whose handlers ask for it, builds a fresh poll list, sleeps until
 * input, writable space or the nearest deadline, then moves bytes and accepts at most one
 * newcomer. Handlers decide what is due and when to wake, while the loop alone touches the
 * sockets. The poll list and the station list share indices within a pass, so the order of these
 * steps matters.
 */
#include "station_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace robotsim {

namespace {

// The longest the loop sleeps, so that `stop` is seen.
constexpr auto kMaxWait = std::chrono::milliseconds(100);

bool Transient(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
}

} // namespace

// The descriptor must already be non-blocking, as accept4() below makes it; otherwise one slow
// station could stall the rest in recv() or send().
StationSocket::StationSocket(int fd) : fd_(fd) {
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

StationSocket::~StationSocket() {
    close(fd_);
}

// `size` must not be zero: recv() would then return 0, which is taken here for the station's
// orderly close.
long StationSocket::Receive(char* buf, std::size_t size, std::string& why) {
    const ssize_t n = recv(fd_, buf, size, 0);
    if (n == 0) {
        why = "closed";
        return -1;
    }
    if (n < 0) {
        if (Transient(errno))
            return 0;
        why = std::strerror(errno);
        return -1;
    }
    return n;
}

long StationSocket::Send(std::string_view bytes, std::string& why) {
    // May take only part of `bytes`, so the caller must pass on the returned count, not the full
    // size.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
        if (Transient(errno))
            return 0;
        why = std::strerror(errno);
        return -1;
    }
    return n;
}

void RunStationLoop(int listenFd, StationServer& server, const std::atomic<bool>& stop,
                    std::ostream& log) {
    struct Served {
        std::unique_ptr<StationSocket> socket;
        std::unique_ptr<StationHandler> handler;
    };
    std::vector<Served> stations;
    std::vector<pollfd> fds;
    char buf[16 * 1024];

    // A zero timeout makes this a snapshot that neither waits nor accepts.
    const auto anotherWaiting = [listenFd] {
        pollfd p{listenFd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    };
    // Closes stations[i]; the caller does not advance i.
    const auto drop = [&](std::size_t i, const std::string& why) {
        // Closed() must come first, since erase() destroys the handler and shifts later stations
        // down one index.
        stations[i].handler->Closed(why);
        stations.erase(stations.begin() + static_cast<std::ptrdiff_t>(i));
    };

    while (!stop.load()) {
        Clock::time_point wake = server.Advance(Clock::now());
        for (std::size_t i = 0; i < stations.size();) {
            const std::string why = stations[i].handler->CloseReason(anotherWaiting);
            if (!why.empty()) {
                // What the station sent before its script ended is still
                // read and shown: closing must not lose it unseen. Bounded
                // (1 MiB), so a station that never stops sending cannot hold
                // the loop.
                std::string error;
                long n = 0;
                for (int reads = 0;
                     reads < 64 && (n = stations[i].socket->Receive(buf, sizeof buf, error)) > 0;
                     ++reads)
                    stations[i].handler->Received(
                        std::string_view(buf, static_cast<std::size_t>(n)));
                // The handler's reason is reported even when the reads above ended in an error.
                drop(i, why);
                continue;
            }
            ++i;
        }

        // One entry per station, then the listener when accepting.
        fds.clear();
        for (Served& s : stations) {
            // POLLOUT is asked for only with output due; an idle socket is nearly always writable
            // and would keep ppoll() from sleeping.
            pollfd p{s.socket->Fd(), POLLIN, 0};
            if (!s.handler->Due().empty())
                p.events |= POLLOUT;
            else
                wake = std::min(wake, s.handler->WakeAt());
            fds.push_back(p);
        }
        const bool accepting = server.Accepting(stations.size());
        if (accepting)
            fds.push_back({listenFd, POLLIN, 0});
        // To the nanosecond: a replay at x1 keeps the recorded gaps.
        const auto now = Clock::now();
        // A deadline 30 ms away waits 30 ms, one 250 ms away waits 100 ms, and a past one gives
        // zero, as ppoll() rejects a negative timeout.
        const auto until =
            wake <= now ? Clock::duration::zero() : std::min<Clock::duration>(wake - now, kMaxWait);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until).count();
        const timespec ts{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
        const int ready = ppoll(fds.data(), fds.size(), &ts, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            log << "poll: " << std::strerror(errno) << '\n';
            break;
        }

        // Stations, from the last so that a drop leaves the earlier
        // entries of `fds` matching theirs.
        for (std::size_t i = stations.size(); i-- > 0;) {
            Served& s = stations[i];
            std::string why;
            // POLLHUP and POLLERR arrive unrequested; reading turns them into a close or an error
            // text.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const long n = s.socket->Receive(buf, sizeof buf, why);
                if (n < 0) {
                    drop(i, why);
                    continue;
                }
                if (n > 0)
                    s.handler->Received(std::string_view(buf, static_cast<std::size_t>(n)));
            }
            if (fds[i].revents & POLLOUT) {
                // Asked afresh, because Received() just above may have changed what is due.
                const std::string_view out = s.handler->Due();
                const long n = out.empty() ? 0 : s.socket->Send(out, why);
                if (n < 0) {
                    drop(i, why);
                    continue;
                }
                if (n > 0)
                    s.handler->Sent(static_cast<std::size_t>(n));
            }
        }
        // Runs after the station pass because `fds` has no entry for a newcomer; it is first
        // polled on the next pass.
        if (accepting && (fds.back().revents & POLLIN)) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                auto socket = std::make_unique<StationSocket>(fd);
                stations.push_back({std::move(socket), server.Accepted()});
            }
        }
    }
}

} // namespace robotsim
