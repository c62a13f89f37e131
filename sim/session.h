// The robot's side of one station connection, without any socket: bytes the
// station sent go in through Receive(), frames for the station accumulate in
// Pending(). The server moves the bytes; tests call the same functions.
//
// Contract:
//  - A new session queues every parameter value once (keys 21 .. 97).
//  - Received lines are frames: payload, checksum byte, '\n'. A payload
//    "KK/value" with a known command code KK is applied; a payload without
//    the '/' layout is a console line ("reset", "defaults"); anything else,
//    and every line with a wrong checksum, is ignored.
//  - Every frame sent can be cut at '\n': a value whose frame would end in
//    the checksum 0x0A is sent with one leading blank instead.
//  - A pending line longer than kMaxLineBytes is dropped up to its '\n'.
//  - Telemetry: Pump() queues a cycle whenever the feedback interval (F2) has
//    passed in simulated time; with an interval of 1 ms or less it keeps
//    kStreamLowWater bytes queued instead, so the station gets as much as the
//    socket takes. With A9 = 0 there is no telemetry. While more than
//    kMaxPendingBytes are waiting, cycles are skipped, not queued.
#pragma once

#include "robot.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace robotsim {

class Session {
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    static constexpr std::size_t kStreamLowWater = 16 * 1024;
    static constexpr std::size_t kMaxPendingBytes = 1024 * 1024;

    struct Stats {
        std::uint64_t commands = 0; // applied command frames
        std::uint64_t console = 0;  // console lines, understood or not
        std::uint64_t ignored = 0;  // bad checksum, bad layout, unknown code, bad value
        std::uint64_t overlong = 0; // lines dropped for length
    };

    // `log`, when given, gets one line for each line received (verbose mode).
    explicit Session(Robot& robot, std::ostream* log = nullptr);

    void Receive(std::string_view bytes);
    // Queues the telemetry that is due; call after the robot has stepped and
    // whenever the pending output has shrunk.
    void Pump();
    bool Streaming() const;

    std::string_view Pending() const { return std::string_view(out_).substr(outBegin_); }
    // The first `n` pending bytes have been sent.
    void Consume(std::size_t n);
    const Stats& Statistics() const { return stats_; }

private:
    void HandleLine(std::string_view line);
    bool HandleCommand(std::string_view code, std::string_view value);
    bool HandleConsole(std::string_view text);
    void QueueParameters();
    void QueueTelemetry();
    void Send(std::string_view key, std::string_view value);
    void Log(std::string_view line, std::string_view verdict);

    Robot& robot_;
    std::ostream* log_;
    std::string line_;
    bool discarding_ = false;
    std::string out_;
    std::size_t outBegin_ = 0; // bytes of out_ already consumed
    std::int64_t nextDueMs_ = 0;
    std::string payload_; // scratch for one frame
    Stats stats_;
};

} // namespace robotsim
