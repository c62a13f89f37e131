// One read of the robot link as the poll tick sees it, and the texts the
// link gives as the reason it closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace station::link {

struct ReceivedLine {
    enum class Status : std::uint8_t {
        None,     // link closed, or no complete line within the wait
        Valid,    // a frame: `message` is the decoded key + value
        Rejected, // a line no frame decodes: `line` holds its bytes
    };
    Status status = Status::None;
    // Valid, from the poll tick's read (StationLink::Receive with a
    // ReadDeadline): the key and the value, valid until the next read. They
    // point into the link's buffer, or into `message` for a frame put back
    // together from a cut one: the tick takes thousands of lines and copies
    // none of them. Empty in a line handed back by value.
    std::string_view key, value;
    // Valid: the decoded key + value as one text, in a line handed back by
    // value; the poll tick's read leaves it empty unless it had to put a
    // cut frame back together.
    std::string message;
    // Points into the link's buffer: valid until the next read.
    std::string_view line;
    // When the line's last byte arrived (Valid and Rejected): the time of
    // the receive that completed it, shared by every line of that receive.
    std::chrono::steady_clock::time_point time{};
};

inline constexpr std::string_view kClosedByOperator = "closed by the operator";
inline constexpr std::string_view kClosedByRobot = "connection closed by the robot";

} // namespace station::link
