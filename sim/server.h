// The robot's TCP server: POSIX sockets, one station at a time, the robot
// advanced by the wall clock in fixed control periods.
//
// Contract:
//  - Listen() binds and listens; on failure it returns false and sets a
//    message naming the address and the reason (e.g. the port is taken).
//  - Run() serves until `stop` becomes true (checked at least every control
//    period) or a signal interrupts it after setting `stop`. The robot keeps
//    running while no station is connected. A station that connects while
//    another is served waits in the listen backlog; when the served station
//    goes, the next one is accepted, with a fresh session.
//  - Writes never raise SIGPIPE and never block: output waits in the session
//    until poll() reports the socket writable.
#pragma once

#include "robot.h"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

namespace robotsim {

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8090; // 0: the system picks one
    std::uint64_t seed = 1;
    bool verbose = false;
};

class Server {
public:
    // `log` receives connection events and, in verbose mode, received lines.
    Server(ServerOptions options, std::ostream& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Listen(std::string& error);
    // The bound port (the actual one when 0 was asked for).
    std::uint16_t Port() const { return port_; }
    void Run(const std::atomic<bool>& stop);
    Robot& SimulatedRobot() { return robot_; }

private:
    ServerOptions options_;
    std::ostream& log_;
    Robot robot_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace robotsim
