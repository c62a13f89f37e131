// The only file of the station that calls the operating system's socket API.
#include "link/tcp_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace station::link {

namespace {

std::string SystemErrorText(int code) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    return std::string(strerror_r(code, buf, sizeof buf));
}

[[noreturn]] void ThrowSystemError(int code) {
    throw SocketError(code, SystemErrorText(code));
}

// Opens a non-blocking stream socket and starts connecting it to `ai`.
// Returns the descriptor (connected or connecting) or -errno.
int StartOne(const addrinfo* ai) {
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0)
        return -errno;
    // A non-blocking connect interrupted by a signal goes on in the
    // background, as one that is in progress does.
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) < 0 && errno != EINPROGRESS && errno != EINTR) {
        const int err = errno;
        ::close(fd);
        return -err;
    }
    return fd;
}

// Waits at most `waitMs` (0: not at all) for a connect started by StartOne.
// Returns 0 once connected, the errno of a failure, or EINPROGRESS.
int ConnectOutcome(int fd, int waitMs) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready < 0)
        return errno == EINTR ? EINPROGRESS : errno;
    if (ready == 0)
        return EINPROGRESS;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return errno;
    return err;
}

// Waits for a connect started by StartOne until `deadline`; 0, errno, or
// ETIMEDOUT when the deadline passed first.
int AwaitConnect(int fd, TcpClient::Clock::time_point deadline) {
    for (;;) {
        const auto now = TcpClient::Clock::now();
        if (now >= deadline)
            return ETIMEDOUT;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int err = ConnectOutcome(fd, static_cast<int>(left));
        if (err != EINPROGRESS)
            return err;
    }
}

// The numeric address of a connected socket's peer, or empty.
std::string NumericPeer(int fd) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) < 0)
        return {};
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), len, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return {};
    return host;
}

} // namespace

SocketError::SocketError(int code, const std::string& text)
    : LinkError("Socket Error # " + std::to_string(code) + "\r\n" + text), code_(code) {}

TcpClient::TcpClient() = default;

TcpClient::~TcpClient() {
    CancelConnect();
    CloseSocket();
}

void TcpClient::Connect() {
    if (Connected())
        throw AlreadyConnected();
    CancelConnect();
    lines_.Clear();
    timedOut_ = false;
    if (Port < 0 || Port > 65535)
        throw SocketError(EINVAL, "Invalid port " + std::to_string(Port));

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(Port);
    const int gai = ::getaddrinfo(Host.c_str(), service.c_str(), &hints, &list);
    if (gai != 0)
        throw SocketError(gai == EAI_SYSTEM ? errno : gai, ::gai_strerror(gai));

    // One time limit for all the addresses: the caller waits no longer
    // whatever the name resolves to.
    const Clock::time_point deadline = Clock::now() + kConnectTimeout;
    int lastError = ECONNREFUSED;
    for (const addrinfo* ai = list; ai != nullptr && lastError != ETIMEDOUT; ai = ai->ai_next) {
        const int fd = StartOne(ai);
        if (fd < 0) {
            lastError = -fd;
            continue;
        }
        lastError = AwaitConnect(fd, deadline);
        if (lastError == 0) {
            Adopt(fd);
            break;
        }
        ::close(fd);
    }
    ::freeaddrinfo(list);
    if (fd_ < 0)
        ThrowSystemError(lastError);
}

void TcpClient::StartConnect(const std::string& numericHost, int port) {
    if (Connected())
        throw AlreadyConnected();
    CancelConnect();
    lines_.Clear();
    timedOut_ = false;
    connectError_ = 0;
    if (port < 0 || port > 65535) {
        connectError_ = EINVAL;
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(numericHost.c_str(), service.c_str(), &hints, &list) != 0) {
        connectError_ = EINVAL; // not a numeric address
        return;
    }
    const int fd = StartOne(list);
    ::freeaddrinfo(list);
    if (fd < 0)
        connectError_ = -fd;
    else
        pendingFd_ = fd;
}

TcpClient::ConnectProgress TcpClient::PollConnect() {
    if (pendingFd_ < 0)
        return Connected() ? ConnectProgress::Connected : ConnectProgress::Failed;
    const int err = ConnectOutcome(pendingFd_, 0);
    if (err == EINPROGRESS)
        return ConnectProgress::Pending;
    const int fd = pendingFd_;
    pendingFd_ = -1;
    if (err != 0) {
        ::close(fd);
        connectError_ = err;
        return ConnectProgress::Failed;
    }
    Adopt(fd);
    return ConnectProgress::Connected;
}

void TcpClient::CancelConnect() noexcept {
    if (pendingFd_ < 0)
        return;
    ::close(pendingFd_);
    pendingFd_ = -1;
    connectError_ = ECANCELED;
}

void TcpClient::Adopt(int fd) {
    // Reads and writes block (each read wait is bounded by poll); only the
    // connect did not.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    peerHost_ = NumericPeer(fd);
}

void TcpClient::Disconnect() noexcept {
    if (fd_ < 0)
        return;
    ::shutdown(fd_, SHUT_WR);
    CloseSocket();
}

void TcpClient::FailConnection(int code) {
    // A TCP connection that reported an error (a reset, a broken pipe, a
    // time-out) carries nothing more: closing it here makes the error one
    // report, where an open dead socket would raise it again on every poll.
    CloseSocket();
    ThrowSystemError(code);
}

void TcpClient::CloseSocket() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void TcpClient::Write(std::string_view bytes) {
    if (!Connected())
        throw NotConnected();
    // The socket stays blocking for everyone else; each send here only takes
    // what fits, and the wait for room is bounded by the write's deadline.
    const Clock::time_point deadline = Clock::now() + kWriteTimeout;
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            FailConnection(errno);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            FailConnection(ETIMEDOUT);
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready == 0)
            FailConnection(ETIMEDOUT);
        if (ready < 0 && errno != EINTR)
            FailConnection(errno);
        // Ready, hung up or in error: the next send says which.
    }
}

bool TcpClient::ReceiveSome(std::chrono::nanoseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    // To the nanosecond, not rounded up to a millisecond: a wait that
    // reaches the deadline of a tick ends there.
    const auto ns = std::max<std::chrono::nanoseconds::rep>(wait.count(), 0);
    const timespec limit{static_cast<time_t>(ns / 1'000'000'000),
                         static_cast<long>(ns % 1'000'000'000)};
    const int ready = ::ppoll(&p, 1, &limit, nullptr);
    if (ready == 0)
        return false;
    if (ready < 0)
        return errno == EINTR ? true : (FailConnection(errno), false);

    char chunk[kReceiveChunk];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return true;
        FailConnection(errno);
    }
    if (n == 0) {
        // Orderly close: the socket is closed at once. A partial line left in
        // the buffer is never delivered; without one, the close is an error.
        const bool partial = lines_.HasPartialLine();
        CloseSocket();
        if (!partial)
            throw ConnClosedGracefully();
        return false;
    }
    lastReceive_ = Clock::now();
    lines_.Append(std::string_view(chunk, static_cast<std::size_t>(n)));
    return true;
}

std::string_view TcpClient::ReadLnView(int waitMs, Clock::time_point deadline) {
    timedOut_ = false;
    std::string_view line;
    while (!lines_.NextLine(line)) {
        std::chrono::nanoseconds wait = std::chrono::milliseconds(std::max(waitMs, 0));
        bool late = false;
        if (Connected() && deadline != Clock::time_point::max()) {
            const auto now = Clock::now();
            late = now >= deadline;
            wait = std::min(wait,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now));
        }
        if (!Connected() || late || !ReceiveSome(wait)) {
            timedOut_ = true;
            return {};
        }
    }
    return line;
}

station::protocol::LineBuffer::Peek TcpClient::PeekByte(int waitMs) {
    const station::protocol::LineBuffer::Peek held = lines_.PeekByte();
    if (held != station::protocol::LineBuffer::Peek::Nothing || !Connected())
        return held;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs < 0 ? 0 : waitMs) <= 0)
        return station::protocol::LineBuffer::Peek::Nothing;
    char byte = 0;
    if (::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 1)
        return station::protocol::LineBuffer::Peek::Nothing;
    return byte == '\n' ? station::protocol::LineBuffer::Peek::LineFeed
                        : station::protocol::LineBuffer::Peek::Other;
}

std::string TcpClient::ReadLn(int waitMs, Clock::time_point deadline) {
    return std::string(ReadLnView(waitMs, deadline));
}

} // namespace station::link
