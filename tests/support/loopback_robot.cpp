#include "loopback_robot.h"

#include "protocol/frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Binding to port 0 lets the kernel choose, so the real port has to be read back from the socket.
std::uint16_t BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Returns false when the station has gone (the test will notice).
bool SendAll(int fd, std::string_view bytes) {
    // A send may take only part of the bytes: if 6 of 10 go out, the next pass sends the other 4.
    // MSG_NOSIGNAL makes a broken connection an error return instead of a SIGPIPE that would end
    // the process.
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

LoopbackRobot::LoopbackRobot() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(0);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        ::listen(listenFd_, 8) < 0)
        throw std::runtime_error("LoopbackRobot: cannot listen on 127.0.0.1");
    port_ = BoundPort(listenFd_);
    int pipeFds[2];
    // Non-blocking, so that draining the pipe in ioLoop() ends when it is empty instead of
    // hanging.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) < 0)
        throw std::runtime_error("LoopbackRobot: pipe");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    // Started last, because the loop uses the listener and the pipe from its first pass without a
    // lock.
    io_ = std::thread([this] { ioLoop(); });
}

LoopbackRobot::~LoopbackRobot() {
    stopStreaming();
    // Set before the wake byte is written, so that the woken loop finds it.
    stop_ = true;
    const char x = 0;
    (void)!::write(wakeWrite_, &x, 1);
    io_.join();
    if (clientFd_ >= 0)
        ::close(clientFd_);
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::uint16_t LoopbackRobot::closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    // Without the bind there is no port to name (getsockname would say 0).
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        throw std::runtime_error("LoopbackRobot: cannot bind on 127.0.0.1");
    }
    const std::uint16_t port = BoundPort(fd);
    ::close(fd);
    return port;
}

void LoopbackRobot::ioLoop() {
    char buf[65536];
    while (!stop_) {
        int client;
        {
            std::unique_lock lock(mutex_);
            if (ioAction_) {
                ioAction_();
                ioAction_ = nullptr;
                changed_.notify_all();
            }
            // After end of stream a socket stays readable, so polling it further would spin; -1
            // leaves it out.
            client = clientClosed_ || readingStopped_ ? -1 : clientFd_;
        }
        pollfd fds[3] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(fds, client >= 0 ? 3 : 2, 50) <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
            // The action may close the client, so this pass's poll results for it must not be
            // used.
            continue; // an action or the end is due
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Before taking the mutex: the join can last as long as a blocked write.
                stopStreaming();
                std::lock_guard lock(mutex_);
                if (clientFd_ >= 0)
                    ::close(clientFd_);
                clientFd_ = fd;
                clientClosed_ = false;
                ++accepted_;
                changed_.notify_all();
                // `client` still names the previous connection, whose descriptor has just been
                // closed.
                continue;
            }
        }
        if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            // Taken before the lock, so that waiting for the mutex does not count as arrival time.
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(mutex_);
            if (n > 0) {
                received_.append(buf, static_cast<std::size_t>(n));
                // Only the first arrival is stamped. After a miss the next search keeps an
                // overlap: with 100 bytes received and a needle of 5, it starts at 96, the
                // earliest place an unfinished match can begin.
                if (!needle_.empty() && seen_ == Clock::time_point{}) {
                    if (received_.find(needle_, watchFrom_) != std::string::npos)
                        seen_ = now;
                    else if (received_.size() >= needle_.size())
                        watchFrom_ = received_.size() - needle_.size() + 1;
                }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The descriptor stays open, so the robot can still send after the station has
                // half closed.
                clientClosed_ = true;
            }
            changed_.notify_all();
        }
    }
}

// There is one action slot: the first wait lets another caller's action finish, the second waits
// for this one. The action runs with mutex_ held, so it must not call methods that lock it, and
// calling this from the I/O thread would wait forever.
void LoopbackRobot::onIoThread(const std::function<void()>& action) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ioAction_; });
    ioAction_ = action;
    const char x = 0;
    (void)!::write(wakeWrite_, &x, 1);
    changed_.wait(lock, [&] { return !ioAction_; });
}

// `pred` runs with mutex_ held, so it reads the fields directly; the result is its value when the
// wait ends, even on timeout.
bool LoopbackRobot::waitFor(const std::function<bool()>& pred, Duration timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, pred);
}

int LoopbackRobot::accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool LoopbackRobot::waitForClient(int count, Duration timeout) {
    return waitFor([&] { return accepted_ >= count; }, timeout);
}

bool LoopbackRobot::clientConnected() const {
    std::lock_guard lock(mutex_);
    return clientFd_ >= 0 && !clientClosed_;
}

void LoopbackRobot::send(std::string_view bytes) {
    int fd;
    {
        // The lock covers only the copy: a blocking send under it would keep the I/O thread from
        // recording.
        std::lock_guard lock(mutex_);
        fd = clientFd_;
    }
    if (fd >= 0)
        SendAll(fd, bytes);
}

void LoopbackRobot::sendFrame(std::string_view payload) {
    send(station::protocol::BuildFrame(payload));
}

void LoopbackRobot::closeClient() {
    stopStreaming();
    std::lock_guard lock(mutex_);
    if (clientFd_ >= 0)
        ::shutdown(clientFd_, SHUT_WR);
}

void LoopbackRobot::closeClientSocket(bool reset) {
    stopStreaming();
    onIoThread([this, reset] { // with mutex_ held
        if (clientFd_ < 0)
            return;
        if (reset) {
            // Lingering for zero seconds makes close discard unsent data and send a reset.
            const linger l{1, 0};
            ::setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(clientFd_);
        // Later sends become no-ops and the destructor does not close the descriptor twice.
        clientFd_ = -1;
        clientClosed_ = true;
    });
}

void LoopbackRobot::hangUp() {
    closeClientSocket(false);
}

void LoopbackRobot::resetClient() {
    closeClientSocket(true);
}

void LoopbackRobot::stopReading() {
    // Taken by the I/O thread before its next wait.
    onIoThread([this] { readingStopped_ = true; });
}

void LoopbackRobot::resumeReading() {
    onIoThread([this] { readingStopped_ = false; });
}

std::string LoopbackRobot::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void LoopbackRobot::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
    // An index into the old bytes would skip the start of the new ones.
    watchFrom_ = 0;
}

bool LoopbackRobot::waitForReceived(std::string_view needle, Duration timeout) {
    // Search only what is new since the last look (plus an overlap for a
    // needle cut in two), so that waiting on a large transfer stays linear.
    std::size_t from = 0;
    return waitFor(
        [&] {
            const bool found = received_.find(needle, from) != std::string::npos;
            from = received_.size() >= needle.size() ? received_.size() - needle.size() + 1 : 0;
            return found;
        },
        timeout);
}

bool LoopbackRobot::clientClosed() const {
    std::lock_guard lock(mutex_);
    return clientClosed_;
}

bool LoopbackRobot::waitForClientClosed(Duration timeout) {
    return waitFor([&] { return clientClosed_; }, timeout);
}

void LoopbackRobot::expect(std::string needle) {
    std::lock_guard lock(mutex_);
    needle_ = std::move(needle);
    // Bytes already recorded do not count, not even as the beginning of a match.
    watchFrom_ = received_.size();
    seen_ = {};
}

LoopbackRobot::Clock::time_point LoopbackRobot::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void LoopbackRobot::startStreaming(std::string bytes, bool repeat) {
    stopStreaming();
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = clientFd_;
    }
    if (fd < 0)
        return;
    cyclesSent_ = 0;
    streaming_ = true;
    streamer_ = std::thread([this, fd, repeat, bytes = std::move(bytes)] {
        // A one-shot stream goes out whole even when stopped before it began.
        while (!repeat || streaming_) {
            pollfd p{fd, POLLOUT, 0};
            // The short timeout lets a repeating stream notice stopStreaming() while the socket is
            // full.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if ((p.revents & (POLLERR | POLLHUP)) || !SendAll(fd, bytes))
                break;
            ++cyclesSent_;
            if (!repeat)
                break;
        }
    });
}

std::uint64_t LoopbackRobot::stopStreaming() {
    streaming_ = false;
    // With no stream running this just returns the last stream's count.
    if (streamer_.joinable())
        streamer_.join();
    return cyclesSent_;
}
