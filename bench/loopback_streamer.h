// A robot for the benchmarks on 127.0.0.1 (ephemeral port): accepts one
// station and sends it a given stream as fast as the socket takes it, while
// recording when given bytes arrive from the station.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench {

class LoopbackStreamer {
public:
    using Clock = std::chrono::steady_clock;

    LoopbackStreamer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
            ::listen(listen_, 4) < 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackStreamer() {
        stopStream();
        done_ = true;
        if (reader_.joinable())
            reader_.join();
        if (client_ >= 0)
            ::close(client_);
        ::close(listen_);
    }

    std::uint16_t port() const { return port_; }

    // Accepts the station (call after it has connected) and starts recording
    // what it sends.
    void accept() {
        client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        reader_ = std::thread([this] { readLoop(); });
    }

    // Sends `bytes` over and over (or once when `repeat` is false) on a
    // thread of its own until stopStream().
    void startStream(std::string bytes, bool repeat = true) {
        stopStream();
        streaming_ = true;
        writer_ = std::thread([this, bytes = std::move(bytes), repeat] {
            do {
                std::string_view rest(bytes);
                while (!rest.empty() && streaming_) {
                    pollfd p{client_, POLLOUT, 0};
                    if (::poll(&p, 1, 10) <= 0)
                        continue;
                    const ssize_t n = ::send(client_, rest.data(), rest.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    rest.remove_prefix(std::size_t(n));
                }
            } while (repeat && streaming_);
        });
    }
    void stopStream() {
        streaming_ = false;
        if (writer_.joinable())
            writer_.join();
    }
    // Waits for a one-shot stream to be handed to the socket completely.
    void waitStreamSent() {
        if (writer_.joinable())
            writer_.join();
        streaming_ = false;
    }

    // The moment the station's bytes first contained `needle` after the
    // last expect(), or Clock::time_point{} if not yet.
    void expect(std::string needle) {
        std::lock_guard lock(mutex_);
        needle_ = std::move(needle);
        seen_ = {};
        received_.clear();
    }
    Clock::time_point seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void readLoop() {
        char buf[4096];
        while (!done_) {
            pollfd p{client_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            const auto now = Clock::now();
            std::lock_guard lock(mutex_);
            received_.append(buf, std::size_t(n));
            if (!needle_.empty() && seen_ == Clock::time_point{} &&
                received_.find(needle_) != std::string::npos)
                seen_ = now;
        }
    }

    int listen_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> done_{false};
    std::thread writer_, reader_;
    mutable std::mutex mutex_;
    std::string needle_, received_;
    Clock::time_point seen_{};
};

} // namespace bench
