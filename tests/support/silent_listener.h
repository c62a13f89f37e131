// Listeners on 127.0.0.1 for the connection tests, on a port of the test's
// choosing (0: any free one), so that a robot's port can be taken over once
// the robot has gone:
//  - OpenListener: an ordinary listener, for a robot that accepts again.
//  - SilentListener: a listener whose backlog is full, so that the system
//    drops every further handshake: a connect to it neither succeeds nor
//    fails until the client gives up (about two minutes on Linux), as with a
//    host behind a firewall that drops packets.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class OpenListener {
public:
    explicit OpenListener(std::uint16_t port = 0, int backlog = 8) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        address_.sin_family = AF_INET;
        address_.sin_port = htons(port);
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof address_;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address_), len) < 0 ||
            ::listen(fd_, backlog) < 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &len) < 0) {
            ::close(fd_);
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
    }
    ~OpenListener() {
        for (const int fd : accepted_)
            ::close(fd);
        ::close(fd_);
    }
    OpenListener(const OpenListener&) = delete;
    OpenListener& operator=(const OpenListener&) = delete;

    std::uint16_t port() const { return ntohs(address_.sin_port); }
    const sockaddr_in& address() const { return address_; }

    // The next connection waiting, within `timeoutMs`; -1 if none came. The
    // listener closes it when it goes.
    int accept(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            accepted_.push_back(fd);
        return fd;
    }

private:
    int fd_ = -1;
    sockaddr_in address_{};
    std::vector<int> accepted_;
};

class SilentListener {
public:
    explicit SilentListener(std::uint16_t port = 0) : listener_(port, 0) {
        // Linux admits one connection more than the backlog into the accept
        // queue, and connects that find the queue full stay unanswered. Fill
        // it until a connect stays pending; never accept.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            const sockaddr_in& a = listener_.address();
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
                continue;
            if (errno != EINPROGRESS)
                break;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0)
                return; // unanswered: the queue is full
        }
        throw std::runtime_error("SilentListener: the system answers every connect");
    }
    ~SilentListener() {
        for (const int fd : fillers_)
            ::close(fd);
    }

    std::uint16_t port() const { return listener_.port(); }

private:
    OpenListener listener_;
    std::vector<int> fillers_;
};
