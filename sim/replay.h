// Replay: robot-sim serving a recorded session instead of simulating.
//
// Contract:
//  - The script is the session's rx rows in order, framed as the station
//    received them: a valid row as BuildFrame(key + "/" + value), a rejected
//    row as its bytes and a line feed. tx, link and state rows are not
//    served.
//  - Every station that connects is served, at the same time as the others,
//    each from the start of the script: line i goes out (time_i - time_0) /
//    speed after its connect, where time_0 is the first line's time (so the
//    first line goes out at once), and times that go back count as the time
//    before them. With max speed every line goes out as fast as the socket
//    takes it. With loop the script starts over one mean gap after its last
//    line; without, the connection is closed once the script is through,
//    with one line on the log ("station disconnected (replay finished after
//    N lines)").
//  - A file is read as the stations go, each with a streaming reader of its
//    own: no more of it is held than the reader's line (at most 1 MiB) and
//    the bytes that wait for a station's socket. A row the reader refuses
//    mid-way ends that station's replay with the error on the log, naming
//    the file and the line.
//  - What the station sends is read and, with verbose, printed to the log
//    one line at a time; it is never acted upon.
//  - Writes never block and never raise SIGPIPE.
#pragma once

#include "session/session_file.h"
#include "station_loop.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace robotsim {

// Turns session rows into script lines: the contract's framing and times.
class ScriptFramer {
public:
    // Appends the line `row` stands for to `out`, sets `time` and returns
    // true; false for a row that is not served.
    bool Frame(const station::session::SessionRow& row, std::string& out,
               station::session::Micros& time);

private:
    bool first_ = true;
    station::session::Micros origin_ = 0, last_ = 0;
};

// A whole script in memory, for scripts built from rows.
struct ReplayScript {
    struct Line {
        station::session::Micros time; // after the first line, never going back
        std::size_t end;               // offset in `bytes` just past the line
    };
    std::string bytes;
    std::vector<Line> lines;

    static ReplayScript FromRows(const std::vector<station::session::SessionRow>& rows);
};

// One station's walk through a script, from its start.
class ScriptSource {
public:
    enum class Step : std::uint8_t { Line, End, Error };
    virtual ~ScriptSource() = default;
    // Line: the next line's bytes were appended to `out` and `time` set.
    // Error: Error() says why; every later call returns Error again.
    virtual Step Next(std::string& out, station::session::Micros& time) = 0;
    virtual void Rewind() = 0;
    // "PATH:LINE: MESSAGE".
    virtual const std::string& Error() const = 0;
    // The reader's warnings of the walk so far, formatted as Error().
    virtual std::vector<std::string> TakeWarnings() { return {}; }
};

// Makes a fresh source for each station that connects.
using ScriptSourceFactory = std::function<std::unique_ptr<ScriptSource>()>;

ScriptSourceFactory SourceOf(ReplayScript script);

// A session file opened for replay: checked at start to open without
// blocking as a regular file with the header; each station's source then
// reads it with a reader of its own.
class ReplayFile {
public:
    // False with `error` naming the file when it cannot be replayed.
    bool Open(const std::string& path, std::string& error);
    // Valid after a successful Open, for as long as this object lives.
    ScriptSourceFactory Sources() const;

    // What every station's source of the file shares.
    struct Shared;

private:
    std::shared_ptr<const Shared> shared_;
};

struct ReplayOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8090; // 0: the system picks one
    double speed = 1.0;        // 0: as fast as the socket takes it
    bool loop = false;
    bool verbose = false;
};

class ReplayServer : private StationServer {
public:
    // `log` receives connection events and, with verbose, the stations' lines.
    ReplayServer(ScriptSourceFactory sources, ReplayOptions options, std::ostream& log);
    ReplayServer(ReplayScript script, ReplayOptions options, std::ostream& log);
    ~ReplayServer() override;
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    bool Listen(std::string& error);
    std::uint16_t Port() const { return port_; }
    // Serves until `stop` becomes true (checked at least every 100 ms) or a
    // signal interrupts it after setting `stop`.
    void Run(const std::atomic<bool>& stop);

private:
    class ReplayStation;
    Clock::time_point Advance(Clock::time_point now) override;
    bool Accepting(std::size_t served) const override;
    std::unique_ptr<StationHandler> Accepted() override;

    ScriptSourceFactory sources_;
    ReplayOptions options_;
    std::ostream& log_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
};

// robot-sim --replay: opens `file`, listens, prints "robot-sim listening on
// ADDRESS:PORT" on `out` and serves until `stop`. Returns the exit code: 0
// once stopped, 2 when it cannot listen, 3 when the file cannot be read.
int RunReplay(const std::string& file, const ReplayOptions& options, std::ostream& out,
              std::ostream& log, const std::atomic<bool>& stop);

} // namespace robotsim
