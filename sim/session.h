// The robot's side of one station connection, without any socket: bytes the
// station sent go in through Receive(), frames for the station accumulate in
// Pending(). The server moves the bytes; tests call the same functions.
//
// Contract:
//  - A new session queues every parameter value once (keys 21 .. 97).
//  - Received lines are cut at every '\n', as a robot's line reader cuts
//    them, and each is a frame: payload, checksum byte. A payload "KK/value"
//    with a known command code KK is applied; a payload without the '/'
//    layout is a console line ("reset", "defaults"); anything else, every
//    line with a wrong checksum and the empty line are ignored. So a frame
//    whose checksum byte is 0x0A is lost, as it is on a robot: its payload
//    arrives with its last byte taken for the checksum, then an empty line.
//  - Frames go out raw, as a robot sends them: one whose checksum byte is
//    0x0A ends in two line feeds.
//  - A line longer than kMaxLineBytes is dropped up to its '\n' (and
//    counted once that arrives); no more than the cap of it is held.
//  - A parameter written is reported back, with the value it now has, in
//    the next telemetry cycle (before its closing 78), as a robot that
//    acknowledges its settings does.
//  - Telemetry: Pump() queues a cycle whenever the feedback interval (F2) has
//    passed in simulated time; with an interval of 1 ms or less it keeps
//    kStreamLowWater bytes queued instead, so the station gets as much as the
//    socket takes. With A9 = 0 there is no telemetry.
//  - Output is bounded: Pending() never holds more than kMaxPendingBytes,
//    whatever the station sends without reading. Telemetry gives way first:
//    once more than kTelemetryHighWater bytes wait, cycles are dropped until
//    the station has read the queue down to half of that. A reply (the
//    parameter dump, a patrol flag) is queued whole or, when even the rest
//    is full, dropped whole. Both kinds of drop are counted in Statistics()
//    and, in verbose mode, logged once each time the queue fills and drains.
#pragma once

#include "protocol/line_buffer.h"
#include "robot.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace robotsim {

class Session {
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    static constexpr std::size_t kStreamLowWater = 16 * 1024;
    static constexpr std::size_t kMaxPendingBytes = 1024 * 1024;
    static constexpr std::size_t kTelemetryHighWater = kMaxPendingBytes / 2;

    struct Stats {
        std::uint64_t commands = 0;      // applied command frames
        std::uint64_t console = 0;       // console lines, understood or not
        std::uint64_t ignored = 0;       // bad checksum, bad layout, unknown code, bad value, empty
        std::uint64_t overlong = 0;      // lines dropped for length
        std::uint64_t droppedCycles = 0; // telemetry cycles not queued: the queue was full
        std::uint64_t droppedFrames = 0; // reply frames not queued: the queue was full
        std::size_t peakPending = 0;     // the most output that has waited at once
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
    bool HandleCommand(std::string_view code, std::string_view text);
    bool HandleConsole(std::string_view text);
    void QueueParameters();
    void QueueTelemetry();
    // Appends one raw frame to `to`.
    void AppendFrame(std::string& to, std::string_view key, std::string_view value);
    // Queue a reply, whole or not at all: one frame, or the `frames` frames
    // built in reply_.
    void Reply(std::string_view key, std::string_view value);
    void QueueReply(std::size_t frames);
    // Keeps the peak of Pending() after an append.
    void Queued();
    void NoteFull(bool replies);
    void NoteRoom();
    void Log(std::string_view line, std::string_view verdict);
    void Note(std::string_view text);

    Robot& robot_;
    std::ostream* log_;
    station::protocol::LineBuffer lines_;
    std::string out_;
    std::size_t outBegin_ = 0; // bytes of out_ already consumed
    std::int64_t nextDueMs_ = 0;
    std::string payload_; // scratch for one frame
    std::string reply_;   // scratch for one group of reply frames
    // The queue filled up and telemetry is held back until it drains to half
    // of kTelemetryHighWater; replies have been dropped since it filled.
    bool full_ = false;
    bool repliesDropped_ = false;
    // Parameters written since the last telemetry cycle, in order.
    std::vector<Param> written_;
    Stats stats_;
};

} // namespace robotsim
