#include "link/cut_frame.h"

#include "protocol/line_feed_frames.h"

namespace station::link {

std::optional<std::string> RecoverCutFrame(TcpClient& client, std::string_view line, int waitMs) {
    if (!station::protocol::IsCutFramePayload(line) ||
        client.PeekByte(waitMs) != station::protocol::LineBuffer::Peek::LineFeed)
        return std::nullopt;
    // Decoded before the read below, which may move the buffer `line` is in.
    std::string message = station::protocol::CutFrameMessage(line);
    // The line feed is held or waiting in the socket: this returns at once.
    client.ReadLnView(0);
    return message;
}

} // namespace station::link
