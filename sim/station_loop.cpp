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

// A socket call's result as Receive and Send return it: the bytes it
// moved; 0 where it failed for now; < 0, with `why`, where the station has
// gone.
long Moved(ssize_t n, std::string& why) {
    if (n >= 0)
        return n;
    if (Transient(errno))
        return 0;
    why = std::strerror(errno);
    return -1;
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

long StationSocket::Receive(char* buf, std::size_t size, std::string& why) {
    const ssize_t n = recv(fd_, buf, size, 0);
    if (n == 0) {
        why = "closed";
        return -1;
    }
    return Moved(n, why);
}

long StationSocket::Send(std::string_view bytes, std::string& why) {
    return Moved(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), why);
}

namespace {

// The stations one run of the loop serves, and the steps of a pass.
class StationLoop {
public:
    StationLoop(int listenFd, StationServer& server) : listenFd_(listenFd), server_(server) {}

    // Closes the stations whose handlers give a reason to.
    void CloseEnded();
    // Polls the stations (for output where some is due) and, while the
    // server accepts, the listener, until one is ready or `wake` (at most
    // kMaxWait); false, with errno set, where the poll failed.
    bool Wait(Clock::time_point wake);
    // Reads from and writes to the stations the poll found ready.
    void Serve();
    // Accepts the station waiting, if the listener was polled and is ready.
    void Accept();

private:
    struct Served {
        std::unique_ptr<StationSocket> socket;
        std::unique_ptr<StationHandler> handler;
    };

    // Closes stations_[i]; the caller does not advance i.
    void Drop(std::size_t i, const std::string& why);

    const int listenFd_;
    StationServer& server_;
    std::vector<Served> stations_;
    // One entry per station, then the listener when accepting.
    std::vector<pollfd> fds_;
    bool accepting_ = false;
    char buf_[16 * 1024];
};

void StationLoop::Drop(std::size_t i, const std::string& why) {
    stations_[i].handler->Closed(why);
    stations_.erase(stations_.begin() + static_cast<std::ptrdiff_t>(i));
}

void StationLoop::CloseEnded() {
    const auto anotherWaiting = [this] {
        pollfd p{listenFd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    };
    for (std::size_t i = 0; i < stations_.size();) {
        const std::string why = stations_[i].handler->CloseReason(anotherWaiting);
        if (why.empty()) {
            ++i;
            continue;
        }
        // What the station sent before its script ended is still read and
        // shown: closing must not lose it unseen. Bounded (1 MiB), so a
        // station that never stops sending cannot hold the loop.
        std::string error;
        long n = 0;
        for (int reads = 0;
             reads < 64 && (n = stations_[i].socket->Receive(buf_, sizeof buf_, error)) > 0;
             ++reads)
            stations_[i].handler->Received(std::string_view(buf_, static_cast<std::size_t>(n)));
        Drop(i, why);
    }
}

bool StationLoop::Wait(Clock::time_point wake) {
    fds_.clear();
    for (Served& s : stations_) {
        pollfd p{s.socket->Fd(), POLLIN, 0};
        if (!s.handler->Due().empty())
            p.events |= POLLOUT;
        else
            wake = std::min(wake, s.handler->WakeAt());
        fds_.push_back(p);
    }
    accepting_ = server_.Accepting(stations_.size());
    if (accepting_)
        fds_.push_back({listenFd_, POLLIN, 0});
    // To the nanosecond: a replay at x1 keeps the recorded gaps.
    const auto now = Clock::now();
    const auto until =
        wake <= now ? Clock::duration::zero() : std::min<Clock::duration>(wake - now, kMaxWait);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until).count();
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000),
                      static_cast<long>(ns % 1'000'000'000)};
    return ppoll(fds_.data(), fds_.size(), &ts, nullptr) >= 0;
}

void StationLoop::Serve() {
    // From the last, so that a drop leaves the earlier entries of `fds_`
    // matching theirs.
    for (std::size_t i = stations_.size(); i-- > 0;) {
        Served& s = stations_[i];
        std::string why;
        if (fds_[i].revents & (POLLIN | POLLHUP | POLLERR)) {
            const long n = s.socket->Receive(buf_, sizeof buf_, why);
            if (n < 0) {
                Drop(i, why);
                continue;
            }
            if (n > 0)
                s.handler->Received(std::string_view(buf_, static_cast<std::size_t>(n)));
        }
        if (fds_[i].revents & POLLOUT) {
            const std::string_view out = s.handler->Due();
            const long n = out.empty() ? 0 : s.socket->Send(out, why);
            if (n < 0) {
                Drop(i, why);
                continue;
            }
            if (n > 0)
                s.handler->Sent(static_cast<std::size_t>(n));
        }
    }
}

void StationLoop::Accept() {
    if (!accepting_ || !(fds_.back().revents & POLLIN))
        return;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        auto socket = std::make_unique<StationSocket>(fd);
        stations_.push_back({std::move(socket), server_.Accepted()});
    }
}

} // namespace

void RunStationLoop(int listenFd, StationServer& server, const std::atomic<bool>& stop,
                    std::ostream& log) {
    StationLoop loop(listenFd, server);
    while (!stop.load()) {
        const Clock::time_point wake = server.Advance(Clock::now());
        loop.CloseEnded();
        if (!loop.Wait(wake)) {
            if (errno == EINTR)
                continue;
            log << "poll: " << std::strerror(errno) << '\n';
            break;
        }
        loop.Serve();
        loop.Accept();
    }
}

} // namespace robotsim
