// Blocking TCP client of the robot link.
//
// Contract (what the station relies on):
//  - Connect() blocks until the system reports success or failure, but for
//    at most kConnectTimeout over all the addresses that Host resolves to (a
//    host that drops the handshake, or a listener whose backlog is full,
//    would otherwise hold the caller for the system's two minutes); then it
//    fails with the system's time-out error. It first discards unread input
//    of an earlier connection and cancels a connect started without waiting.
//    The name lookup itself is the system resolver's, with its own limits.
//  - StartConnect() / PollConnect() / CancelConnect() make a connection
//    without ever waiting, for work in the background: no name lookup, no
//    blocking call.
//  - Connected() never does I/O and never throws. A read that sees the peer's
//    orderly close closes the socket at once.
//  - Write() hands every byte to the socket, blocking while the send buffer is
//    full, but for kWriteTimeout at most: a robot that has stopped reading
//    would otherwise hold the window for as long as it lives. A write that
//    cannot complete in time closes the connection and raises SocketError
//    ETIMEDOUT; some of its bytes may have gone out. A peer that has gone
//    raises SocketError; Write() never raises SIGPIPE.
//  - A read or write error reported by the system (SocketError) closes the
//    socket: the connection is dead, and Connected() is false afterwards.
//  - ReadLn() returns one line without its '\n'. Each single wait for input
//    lasts at most `waitMs`, and never reaches beyond the optional deadline
//    (it is timed to the nanosecond: a tick's last wait rounded up to a
//    whole millisecond ran that much past its budget); while bytes keep
//    arriving faster than that, the call goes on reading, up to the deadline.
//    The steady clock is read once per receive, not per line: with no
//    deadline, only to stamp the bytes received. A line that is not
//    complete when the call gives up stays buffered for the next call, and
//    ReadLnTimedOut() is true. Bytes of any value, '\r' and 0x00 included,
//    stay in the line.
//  - A pending line longer than kMaxLineBytes is cut off: its bytes are
//    discarded up to and including the next '\n', and that line is returned
//    as the empty line (which no frame decodes). Later lines are unaffected.
//
// Every operating-system call of the link lives in tcp_client.cpp.
#pragma once

#include "link/link_errors.h"
#include "protocol/line_buffer.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace station::link {

class TcpClient {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxLineBytes = station::protocol::LineBuffer::kMaxLineBytes;
    static constexpr std::size_t kReceiveChunk = 32768;
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    static constexpr std::chrono::milliseconds kWriteTimeout{3000};

    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    std::string Host;
    int Port = 0;

    void Connect();
    bool Connected() const noexcept { return fd_ >= 0; }

    // A connect that never waits. StartConnect begins connecting to
    // `numericHost` (a dotted IPv4 or an IPv6 address: a name would need a
    // lookup, which may block, so it fails the attempt) and returns at once;
    // it discards unread input as Connect does, cancels an attempt still
    // pending, and throws AlreadyConnected while connected. PollConnect then
    // says how the attempt stands without waiting: once Connected, the
    // socket is this client's connection. A failure of any kind, including a
    // cancelled attempt and a name, is Failed with its errno in
    // ConnectError(); polling with no attempt started is Failed too.
    enum class ConnectProgress { Pending, Connected, Failed };
    void StartConnect(const std::string& numericHost, int port);
    ConnectProgress PollConnect();
    void CancelConnect() noexcept;
    bool ConnectPending() const noexcept { return pendingFd_ >= 0; }
    int ConnectError() const noexcept { return connectError_; }

    // The numeric address of the peer of the last connection made, kept
    // after it closes, so that it can be dialled again without a name
    // lookup; empty before the first.
    const std::string& PeerHost() const noexcept { return peerHost_; }
    void Disconnect() noexcept;
    void Write(std::string_view bytes);

    std::string ReadLn(int waitMs = 5, Clock::time_point deadline = Clock::time_point::max());
    // As ReadLn, but the returned view points into the client's buffer and is
    // valid only until the next call on this client.
    std::string_view ReadLnView(int waitMs = 5,
                                Clock::time_point deadline = Clock::time_point::max());
    bool ReadLnTimedOut() const noexcept { return timedOut_; }

    // The next byte that no line has returned yet: from the buffer, or else
    // looked at in the socket without taking it, waiting at most `waitMs`
    // for one to arrive. Nothing when none came (an end of stream or an
    // error included: the next read finds and reports them).
    station::protocol::LineBuffer::Peek PeekByte(int waitMs);

    // When the newest bytes arrived (the steady clock read once, right after
    // the receive that took them in); time_point() before any. A line that
    // ReadLn returns was completed by the newest receive, since a receive
    // happens only once no complete line is left: this is that line's time.
    Clock::time_point LastReceiveTime() const noexcept { return lastReceive_; }

    // Bytes received but not yet returned as lines (a partial line, or lines
    // not read yet).
    std::size_t BufferedBytes() const noexcept { return lines_.Held(); }

private:
    // Receives once into the buffer. Returns false when the wait expired.
    bool ReceiveSome(std::chrono::nanoseconds wait);
    void CloseSocket() noexcept;
    [[noreturn]] void FailConnection(int code);
    void Adopt(int fd);
    int fd_ = -1;
    int pendingFd_ = -1;
    int connectError_ = 0;
    std::string peerHost_;
    station::protocol::LineBuffer lines_;
    bool timedOut_ = false;
    Clock::time_point lastReceive_{};
};

} // namespace station::link
