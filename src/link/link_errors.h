// Errors raised by the TCP client. The messages are shown to the operator as
// they stand (the error display appends the final full stop where needed).
#pragma once

#include <stdexcept>
#include <string>

namespace station::link {

class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The peer closed the stream while no partial line was buffered.
class ConnClosedGracefully : public LinkError {
public:
    ConnClosedGracefully() : LinkError("Connection Closed Gracefully.") {}
};

// An error reported by the operating system: "Socket Error # <code>\r\n<text>".
class SocketError : public LinkError {
public:
    SocketError(int code, const std::string& text);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Connect() while a socket is already open.
class AlreadyConnected : public LinkError {
public:
    AlreadyConnected() : LinkError("Already connected.") {}
};

// Write() with no open socket.
class NotConnected : public LinkError {
public:
    NotConnected() : LinkError("Not Connected") {}
};

} // namespace station::link
