// The only file of the station that calls the operating system's socket API.
#include "link/tcp_client.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace station {

namespace {

std::string SystemErrorText(int code) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    return std::string(strerror_r(code, buf, sizeof buf));
}

[[noreturn]] void ThrowSystemError(int code) {
    throw SocketError(code, SystemErrorText(code));
}

// Waits for a blocking connect() that was interrupted by a signal to finish.
int FinishInterruptedConnect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR)
            return errno;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return errno;
    return err;
}

// Opens a stream socket connected to `ai`; returns the descriptor or -errno.
int ConnectOne(const addrinfo* ai) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0)
        return -errno;
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) < 0)
        err = errno == EINTR ? FinishInterruptedConnect(fd) : errno;
    if (err != 0) {
        ::close(fd);
        return -err;
    }
    return fd;
}

} // namespace

SocketError::SocketError(int code, const std::string& text)
    : LinkError("Socket Error # " + std::to_string(code) + "\r\n" + text), code_(code) {}

TcpClient::TcpClient() = default;

TcpClient::~TcpClient() {
    CloseSocket();
}

void TcpClient::Connect() {
    if (Connected())
        throw AlreadyConnected();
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

    int lastError = ECONNREFUSED;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        const int fd = ConnectOne(ai);
        if (fd >= 0) {
            fd_ = fd;
            break;
        }
        lastError = -fd;
    }
    ::freeaddrinfo(list);
    if (fd_ < 0)
        ThrowSystemError(lastError);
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
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailConnection(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool TcpClient::ReceiveSome(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs < 0 ? 0 : waitMs);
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
    lines_.Append(std::string_view(chunk, static_cast<std::size_t>(n)));
    return true;
}

std::string_view TcpClient::ReadLnView(int waitMs, Clock::time_point deadline) {
    timedOut_ = false;
    std::string_view line;
    while (!lines_.NextLine(line)) {
        if (!Connected() || Clock::now() >= deadline || !ReceiveSome(waitMs)) {
            timedOut_ = true;
            return {};
        }
    }
    return line;
}

std::string TcpClient::ReadLn(int waitMs, Clock::time_point deadline) {
    return std::string(ReadLnView(waitMs, deadline));
}

} // namespace station
