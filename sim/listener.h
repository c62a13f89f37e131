// The simulator's listening socket, shared by the robot and the replay.
#pragma once

#include <cstdint>
#include <string>

namespace robotsim {

// A non-blocking TCP listener on `address` (dotted IPv4) and `port` (0 for an
// ephemeral one), with room for 8 waiting stations. Returns the descriptor
// and sets `boundPort`, or returns -1 with `error` saying why.
int OpenListener(const std::string& address, std::uint16_t port, std::uint16_t& boundPort,
                 std::string& error);

} // namespace robotsim
