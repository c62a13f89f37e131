// The robot's TCP server: one station at a time on the simulator's station
// loop, the robot advanced by the wall clock in fixed control periods.
//
// Contract:
//  - Listen() binds and listens; on failure it returns false and sets a
//    message naming the address and the reason (e.g. the port is taken).
//  - Run() serves until `stop` becomes true (checked at least every control
//    period) or a signal interrupts it after setting `stop`. The robot keeps
//    running while no station is connected. A station that connects while
//    another is served waits in the listen backlog; when the served station
//    goes, the next one is accepted, with a fresh session.
//  - A served station that has sent nothing for `idleTimeout` is closed when
//    another station is waiting, so a connection that neither sends nor
//    reads cannot hold the robot for ever. Alone, it is served however long
//    it stays quiet.
//  - Writes never raise SIGPIPE and never block: output waits in the session
//    until poll() reports the socket writable.
#pragma once

#include "robot.h"
#include "session.h"
#include "station_loop.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace robotsim {

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8090; // 0: the system picks one
    std::uint64_t seed = 1;
    bool verbose = false;
    // Zero: an idle station is never closed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
    // Where the robot's noise-free state goes (Robot::SetTruthLog); empty:
    // nowhere.
    std::string truthFile;
};

// Totals over every station served so far.
struct ServerStats {
    std::uint64_t stations = 0;      // accepted
    std::uint64_t idleClosed = 0;    // closed for being idle while another waited
    std::uint64_t droppedCycles = 0; // telemetry cycles dropped: a station did not read
    std::uint64_t droppedFrames = 0; // reply frames dropped for the same reason
    std::uint64_t peakPending = 0;   // the most output that waited for one station
};

class Server : private StationServer {
public:
    // `log` receives connection events and, in verbose mode, received lines.
    Server(ServerOptions options, std::ostream& log);
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Listen(std::string& error);
    // The bound port (the actual one when 0 was asked for).
    std::uint16_t Port() const { return port_; }
    void Run(const std::atomic<bool>& stop);
    Robot& SimulatedRobot() { return robot_; }
    // Safe to call from any thread while Run() serves.
    ServerStats Statistics() const;

private:
    class RobotStation;
    struct Counters {
        std::atomic<std::uint64_t> stations{0}, idleClosed{0}, droppedCycles{0}, droppedFrames{0},
            peakPending{0};
    };
    Clock::time_point Advance(Clock::time_point now) override;
    bool Accepting(std::size_t served) const override;
    std::unique_ptr<StationHandler> Accepted() override;
    // Drop counts of the stations served so far and the current one's.
    void Publish(const Session::Stats& current);

    ServerOptions options_;
    Counters counters_;
    std::ostream& log_;
    Robot robot_;
    std::ofstream truth_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    Clock::time_point simulated_;     // wall time the robot has been advanced to
    RobotStation* station_ = nullptr; // the one served, owned by the loop
    // Drop counts of the stations served before the current one.
    std::uint64_t doneCycles_ = 0, doneFrames_ = 0;
};

} // namespace robotsim
