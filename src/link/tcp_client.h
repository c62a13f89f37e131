// Blocking TCP client of the robot link.
//
// Contract (what the station relies on):
//  - Connect() blocks until the system reports success or failure; it has no
//    time-out of its own. It first discards unread input of an earlier
//    connection and tries every address that Host resolves to.
//  - Connected() never does I/O and never throws. A read that sees the peer's
//    orderly close closes the socket at once.
//  - Write() hands every byte to the socket (blocking while the send buffer is
//    full). A peer that has gone raises SocketError; it never raises SIGPIPE.
//  - A read or write error reported by the system (SocketError) closes the
//    socket: the connection is dead, and Connected() is false afterwards.
//  - ReadLn() returns one line without its '\n'. Each single wait for input
//    lasts at most `waitMs`; while bytes keep arriving faster than that, the
//    call goes on reading, up to the optional deadline. A line that is not
//    complete when the call gives up stays buffered for the next call, and
//    ReadLnTimedOut() is true. Bytes of any value, '\r' and 0x00 included,
//    stay in the line.
//  - A pending line longer than kMaxLineBytes is cut off: its bytes are
//    discarded up to and including the next '\n', and that line is returned
//    as the empty line (which no frame decodes). Later lines are unaffected.
//
// Every operating-system call of the link lives in tcp_client.cpp.
#pragma once

#include "link/line_buffer.h"
#include "link/link_errors.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace station {

class TcpClient {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxLineBytes = LineBuffer::kMaxLineBytes;
    static constexpr std::size_t kReceiveChunk = 32768;

    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    std::string Host;
    int Port = 0;

    void Connect();
    bool Connected() const noexcept { return fd_ >= 0; }
    void Disconnect() noexcept;
    void Write(std::string_view bytes);

    std::string ReadLn(int waitMs = 5, Clock::time_point deadline = Clock::time_point::max());
    // As ReadLn, but the returned view points into the client's buffer and is
    // valid only until the next call on this client.
    std::string_view ReadLnView(int waitMs = 5,
                                Clock::time_point deadline = Clock::time_point::max());
    bool ReadLnTimedOut() const noexcept { return timedOut_; }

    // Bytes received but not yet returned as lines (a partial line, or lines
    // not read yet).
    std::size_t BufferedBytes() const noexcept { return lines_.Held(); }

private:
    // Receives once into the buffer. Returns false when the wait expired.
    bool ReceiveSome(int waitMs);
    void CloseSocket() noexcept;
    [[noreturn]] void FailConnection(int code);
    int fd_ = -1;
    LineBuffer lines_;
    bool timedOut_ = false;
};

} // namespace station
