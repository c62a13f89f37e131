// A scripted robot on the loopback interface for tests: listens on
// 127.0.0.1 with an ephemeral port, accepts the station's connections (the
// newest one is the current client), records every byte the station sends,
// and sends what the test scripts: frames, raw bytes, an orderly close, a
// reset, or an endless stream.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class LoopbackRobot {
public:
    using Duration = std::chrono::milliseconds;
    // Generous bounds: they only matter when a test is failing, and the
    // sanitizer build on a loaded machine is slow.

    LoopbackRobot();
    ~LoopbackRobot();
    LoopbackRobot(const LoopbackRobot&) = delete;
    LoopbackRobot& operator=(const LoopbackRobot&) = delete;

    std::uint16_t port() const { return port_; }
    // A port on 127.0.0.1 where nothing listens (connects are refused).
    static std::uint16_t closedPort();

    // Number of connections accepted so far.
    int accepted() const;
    bool waitForClient(int count = 1, Duration timeout = Duration(10000));
    bool clientConnected() const;

    // Sends to the current client (blocking; keep scripts small).
    void send(std::string_view bytes);
    void sendFrame(std::string_view payload);
    // Orderly close of the current client (the station reads end of stream).
    void closeClient();
    // Abortive close: the station's next read or write fails with a reset.
    void resetClient();

    // Everything the station sent on all connections, in order.
    std::string received() const;
    void clearReceived();
    // Waits until the received bytes contain `needle`.
    bool waitForReceived(std::string_view needle, Duration timeout = Duration(10000));
    // True once the current client's end of stream has been read.
    bool clientClosed() const;
    bool waitForClientClosed(Duration timeout = Duration(10000));

    // Sends `cycle` again and again to the current client on a thread of its
    // own until stopStreaming(); returns how many whole cycles went out.
    void startStreaming(std::string cycle);
    std::uint64_t stopStreaming();

private:
    void ioLoop();
    bool waitFor(const std::function<bool()>& pred, Duration timeout) const;

    int listenFd_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int clientFd_ = -1;
    int accepted_ = 0;
    bool clientClosed_ = false;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::thread io_;
    std::atomic<bool> streaming_{false};
    std::atomic<std::uint64_t> cyclesSent_{0};
    std::thread streamer_;
};
