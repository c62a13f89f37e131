// Replay: robot-sim serving a recorded session instead of simulating.
//
// Contract:
//  - The script is the session's rx rows in order, framed as the station
//    received them: a valid row as BuildFrame(key + "/" + value), a rejected
//    row as its bytes and a line feed. tx and link rows are not served.
//  - Each station that connects gets the whole script from its start: line i
//    goes out (time_i - time_0) / speed after the connect, where time_0 is
//    the first line's time (so the first line goes out at once), and times
//    that go back count as the time before them. With max speed every line
//    goes out as fast as the socket takes it. With loop the script starts
//    over one mean gap after its last line; without, the connection stays
//    open and silent once it is through.
//  - What the station sends is read and, with verbose, printed to the log
//    one line at a time; it is never acted upon.
//  - One station at a time, as the simulated robot's server: the next waits
//    in the listen backlog. Writes never block and never raise SIGPIPE.
#pragma once

#include "session/session_file.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace robotsim {

struct ReplayScript {
    struct Line {
        station::session::Micros time; // after the first line, never going back
        std::size_t end;               // offset in `bytes` just past the line
    };
    std::string bytes;
    std::vector<Line> lines;

    static ReplayScript FromRows(const std::vector<station::session::SessionRow>& rows);
    // Reads a session file; false with `error` set ("PATH:LINE: ...") when
    // it cannot be read. `warnings` gets the reader's warnings, formatted.
    static bool Load(const std::string& path, ReplayScript& script, std::string& error,
                     std::vector<std::string>& warnings);
};

struct ReplayOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8090; // 0: the system picks one
    double speed = 1.0;        // 0: as fast as the socket takes it
    bool loop = false;
    bool verbose = false;
};

class ReplayServer {
public:
    // `log` receives connection events and, with verbose, the station's lines.
    ReplayServer(ReplayScript script, ReplayOptions options, std::ostream& log);
    ~ReplayServer();
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    bool Listen(std::string& error);
    std::uint16_t Port() const { return port_; }
    // Serves until `stop` becomes true (checked at least every 100 ms) or a
    // signal interrupts it after setting `stop`.
    void Run(const std::atomic<bool>& stop);

private:
    void ShowReceived(std::string_view bytes);

    ReplayScript script_;
    ReplayOptions options_;
    std::ostream& log_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::string partial_; // the station's unfinished line, in verbose mode
};

// robot-sim --replay: loads `file`, listens, prints "robot-sim listening on
// ADDRESS:PORT" on `out` and serves until `stop`. Returns the exit code: 0
// once stopped, 2 when it cannot listen, 3 when the file cannot be read.
int RunReplay(const std::string& file, const ReplayOptions& options, std::ostream& out,
              std::ostream& log, const std::atomic<bool>& stop);

} // namespace robotsim
