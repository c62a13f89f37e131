// The accept/recv/send loop that both of the simulator's servers (the robot
// and the replay) run, and the accepted-station socket it moves bytes on.
//
// Contract:
//  - RunStationLoop() serves until `stop` becomes true (checked at least
//    every 100 ms) or a signal interrupts it after setting `stop`.
//  - A waiting station is accepted only while the server says it is
//    accepting; otherwise the listening socket is left alone, so that
//    stations wait in the listen backlog.
//  - Every accepted socket is non-blocking with TCP_NODELAY; writes never
//    block and never raise SIGPIPE. What a station's handler says is due is
//    sent as far as the socket takes it; the rest waits for POLLOUT.
//  - A station goes when it closes, when a socket call fails, or when its
//    handler gives a reason to close it; its handler hears Closed(why) once,
//    then is destroyed with the socket. Stations still open when the loop
//    stops are closed without Closed().
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace robotsim {

using Clock = std::chrono::steady_clock;

// One accepted station connection; closes its descriptor when destroyed.
class StationSocket {
public:
    // Takes `fd`, a connected socket, and sets it up as the contract says.
    explicit StationSocket(int fd);
    ~StationSocket();
    StationSocket(const StationSocket&) = delete;
    StationSocket& operator=(const StationSocket&) = delete;

    int Fd() const noexcept { return fd_; }
    // > 0: bytes read into `buf`; 0: nothing to read now; < 0: the station
    // has gone, and `why` says how ("closed" or the error).
    long Receive(char* buf, std::size_t size, std::string& why);
    // >= 0: bytes the socket took; < 0: the station has gone, `why` set.
    long Send(std::string_view bytes, std::string& why);

private:
    int fd_;
};

// A server's side of one station; the loop moves its bytes.
class StationHandler {
public:
    virtual ~StationHandler() = default;
    virtual void Received(std::string_view bytes) = 0;
    // The bytes due to be sent now (valid until the next call on this
    // handler); called on every pass of the loop.
    virtual std::string_view Due() = 0;
    // The first `n` bytes of Due() went out.
    virtual void Sent(std::size_t n) = 0;
    // When more output falls due at the latest while nothing is pending
    // (time_point::max(): only on input or the server's own schedule).
    virtual Clock::time_point WakeAt() const { return Clock::time_point::max(); }
    // Non-empty: close the station for this reason. `anotherWaiting` tells
    // whether a station waits in the backlog.
    virtual std::string CloseReason(const std::function<bool()>& anotherWaiting) = 0;
    virtual void Closed(const std::string& why) = 0;
};

class StationServer {
public:
    virtual ~StationServer() = default;
    // Called each time the loop wakes, before it looks at the stations;
    // returns when the loop must wake next at the latest.
    virtual Clock::time_point Advance(Clock::time_point now) = 0;
    // Whether one more station is to be accepted while `served` are.
    virtual bool Accepting(std::size_t served) const = 0;
    // A station has been accepted: its handler.
    virtual std::unique_ptr<StationHandler> Accepted() = 0;
};

// Serves `server`'s stations on the listening socket `listenFd`. A failing
// poll() (other than EINTR) is written to `log` and ends the loop.
void RunStationLoop(int listenFd, StationServer& server, const std::atomic<bool>& stop,
                    std::ostream& log);

} // namespace robotsim
