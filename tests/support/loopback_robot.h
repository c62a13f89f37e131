// The scripted robot of the tests and the benchmarks, on the loopback
// interface: listens on 127.0.0.1 with an ephemeral port, accepts the
// station's connections (the newest one is the current client), records
// every byte the station sends and when an awaited one arrived, and sends
// what the caller scripts: frames, raw bytes, an orderly close, a reset, or a
// stream from a thread of its own.
//
// Every socket of the robot is opened and closed on its own I/O thread, so a
// descriptor it closes can never be one the station has just been given.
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
    using Clock = std::chrono::steady_clock;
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
    // Half close: the station reads end of stream, the robot goes on reading.
    void closeClient();
    // Orderly close of the whole socket: the station reads end of stream, and
    // whatever it writes afterwards is answered with a reset, so that a later
    // write of its own fails with a broken pipe.
    void hangUp();
    // Abortive close: the station's next read or write fails with a reset.
    void resetClient();

    // A robot that has stopped reading: what the station sends stays in the
    // sockets' buffers until resumeReading(), so that once they are full the
    // station's writes block.
    void stopReading();
    void resumeReading();

    // Everything the station sent on all connections, in order.
    std::string received() const;
    void clearReceived();
    // Waits until the received bytes contain `needle`.
    bool waitForReceived(std::string_view needle, Duration timeout = Duration(10000));
    // True once the current client's end of stream has been read.
    bool clientClosed() const;
    bool waitForClientClosed(Duration timeout = Duration(10000));

    // From now on, watches what the station sends for `needle`; seen() is the
    // moment it first arrived (taken as the robot read it), or
    // Clock::time_point{} while it has not.
    void expect(std::string needle);
    Clock::time_point seen() const;

    // Sends `bytes` to the current client from a thread of its own, as fast
    // as the socket takes them: again and again until stopStreaming() when
    // `repeat`, else once. Each repetition goes out whole.
    void startStreaming(std::string bytes, bool repeat = true);
    // Returns once the repetition on its way out (all of a one-shot stream)
    // has been handed to the socket; the count of whole repetitions sent.
    std::uint64_t stopStreaming();

private:
    void ioLoop();
    // Runs `action` on the I/O thread and waits for it.
    void onIoThread(const std::function<void()>& action);
    void closeClientSocket(bool reset);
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
    std::string needle_;
    std::size_t watchFrom_ = 0; // received_ before this holds no new `needle_`
    Clock::time_point seen_{};
    std::function<void()> ioAction_; // waiting for the I/O thread
    std::atomic<bool> stop_{false};
    std::atomic<bool> readingStopped_{false};
    std::thread io_;
    std::atomic<bool> streaming_{false};
    std::atomic<std::uint64_t> cyclesSent_{0};
    std::thread streamer_;
};
