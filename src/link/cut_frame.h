// The robot's frames whose checksum byte is a line feed, put back together.
//
// A robot sends such a frame raw: its payload, 0x0A, 0x0A. The link cuts it
// into the payload, which DecodeFrame rejects, and an empty line. A rejected
// line that is such a payload (protocol/line_feed_frames.h) is taken as the
// frame when the very next byte is the line feed of an empty line; any other
// rejected line stays rejected.
#pragma once

#include "link/tcp_client.h"

#include <optional>
#include <string>
#include <string_view>

namespace station::link {

// Call right after `client` returned `line` and DecodeFrame rejected it.
// When the line is a cut frame's payload and the next byte, held or arriving
// within `waitMs` (the robot writes it with the payload, so it is there or
// about to be), is a line feed: reads that empty line and returns the
// frame's decoded message. Otherwise reads nothing and returns nullopt.
// `line` may point into the client's buffer: it is not used after the read.
// Throws what the client's read throws.
std::optional<std::string> RecoverCutFrame(TcpClient& client, std::string_view line, int waitMs);

} // namespace station::link
