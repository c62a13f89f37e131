#include "replay.h"

#include "listener.h"
#include "protocol/frame.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <utility>

namespace robotsim {

namespace {

using station::session::Direction;
using station::session::Micros;
using station::session::RowStatus;
using station::session::SessionRow;

// A station is handed at most this much more once this much waits for it,
// so a station that does not read holds no more of the script than this.
constexpr std::size_t kFillBytes = 1 << 20;
// A station line longer than this is shown cut off.
constexpr std::size_t kMaxShownLine = 64 * 1024;
// The script of a ReplayScript in memory.
class MemorySource : public ScriptSource {
public:
    explicit MemorySource(std::shared_ptr<const ReplayScript> script)
        : script_(std::move(script)) {}
    Step Next(std::string& out, Micros& time) override {
        if (next_ == script_->lines.size())
            return Step::End;
        const std::size_t begin = next_ == 0 ? 0 : script_->lines[next_ - 1].end;
        const ReplayScript::Line& line = script_->lines[next_++];
        out.append(script_->bytes, begin, line.end - begin);
        time = line.time;
        return Step::Line;
    }
    void Rewind() override { next_ = 0; }
    const std::string& Error() const override { return error_; }

private:
    std::shared_ptr<const ReplayScript> script_;
    std::size_t next_ = 0;
    std::string error_; // a script in memory has no bad rows
};

} // namespace

bool ScriptFramer::Frame(const SessionRow& row, std::string& out, Micros& time) {
    if (row.direction != Direction::Rx)
        return false;
    if (row.status == RowStatus::Ok) {
        out += station::protocol::BuildFrame(row.key + "/" + row.value);
    } else {
        out += row.value;
        out.push_back('\n');
    }
    if (first_) {
        origin_ = row.time;
        first_ = false;
    }
    last_ = std::max(last_, row.time - origin_);
    time = last_;
    return true;
}

ReplayScript ReplayScript::FromRows(const std::vector<SessionRow>& rows) {
    ReplayScript s;
    ScriptFramer framer;
    Micros time = 0;
    for (const SessionRow& row : rows)
        if (framer.Frame(row, s.bytes, time))
            s.lines.push_back({time, s.bytes.size()});
    return s;
}

ScriptSourceFactory SourceOf(ReplayScript script) {
    auto shared = std::make_shared<const ReplayScript>(std::move(script));
    return [shared] { return std::make_unique<MemorySource>(shared); };
}

// --- A session file, read as the stations go -------------------------------

struct ReplayFile::Shared {
    std::string path;
};

namespace {

// "PATH:LINE: MESSAGE"; a message about the file as a whole names it itself.
std::string Issue(const std::string& path, const station::session::ReadIssue& issue) {
    return issue.line == 0 ? issue.message : station::session::FormatIssue(path, issue);
}

// One walk through a session file with a streaming reader of its own, so
// that every station has its own position and no more of the file is held
// than the reader's line.
class FileSource : public ScriptSource {
public:
    explicit FileSource(std::string path) : path_(std::move(path)) { Rewind(); }

    Step Next(std::string& out, Micros& time) override {
        if (failed_)
            return Step::Error;
        SessionRow row;
        for (;;) {
            switch (reader_->Next(row)) {
            case station::session::SessionReader::Step::Row:
                if (framer_.Frame(row, out, time))
                    return Step::Line;
                break;
            case station::session::SessionReader::Step::End:
                return Step::End;
            case station::session::SessionReader::Step::Error:
                failed_ = true;
                error_ = Issue(path_, reader_->Error());
                return Step::Error;
            }
        }
    }
    void Rewind() override {
        reader_ = std::make_unique<station::session::SessionReader>(path_);
        warned_ = 0;
        failed_ = false;
        framer_ = ScriptFramer();
    }
    const std::string& Error() const override { return error_; }
    std::vector<std::string> TakeWarnings() override {
        std::vector<std::string> out;
        const std::vector<station::session::ReadIssue>& all = reader_->Warnings();
        for (; warned_ < all.size(); ++warned_)
            out.push_back(Issue(path_, all[warned_]));
        return out;
    }

private:
    std::string path_;
    std::unique_ptr<station::session::SessionReader> reader_;
    std::size_t warned_ = 0; // the reader's warnings handed on so far
    bool failed_ = false;
    std::string error_;
    ScriptFramer framer_;
};

} // namespace

bool ReplayFile::Open(const std::string& path, std::string& error) {
    // The first row (or the end) tells that the file opens as a regular
    // file and has the header: refused at start, not at the first connect.
    station::session::SessionReader reader(path);
    SessionRow row;
    if (reader.Next(row) == station::session::SessionReader::Step::Error) {
        error = Issue(path, reader.Error());
        return false;
    }
    shared_ = std::make_shared<const Shared>(Shared{path});
    return true;
}

ScriptSourceFactory ReplayFile::Sources() const {
    return [shared = shared_] { return std::make_unique<FileSource>(shared->path); };
}

// --- Serving ---------------------------------------------------------------

// One station's replay: its own walk through the script, timed from its
// connect.
class ReplayServer::ReplayStation : public StationHandler {
public:
    ReplayStation(const ReplayOptions& options, std::ostream& log,
                  std::unique_ptr<ScriptSource> source)
        : options_(options), log_(log), source_(std::move(source)), start_(Clock::now()) {}

    void Received(std::string_view bytes) override {
        if (options_.verbose)
            Show(bytes);
    }
    std::string_view Due() override {
        Fill(Clock::now());
        return std::string_view(out_).substr(outBegin_);
    }
    void Sent(std::size_t n) override {
        outBegin_ += n;
        if (outBegin_ == out_.size()) {
            out_.clear();
            outBegin_ = 0;
        } else if (outBegin_ >= kFillBytes) {
            out_.erase(0, outBegin_);
            outBegin_ = 0;
        }
    }
    Clock::time_point WakeAt() const override {
        return havePending_ && !Max() ? DueAt(pendingTime_) : Clock::time_point::max();
    }
    std::string CloseReason(const std::function<bool()>&) override {
        const auto now = Clock::now();
        Fill(now);
        if (outBegin_ != out_.size() || !(atEnd_ || failed_))
            return {};
        for (const std::string& w : source_->TakeWarnings())
            log_ << "robot-sim: warning: " << w << '\n';
        if (failed_) {
            log_ << "robot-sim: " << source_->Error() << '\n';
            return "replay stopped after " + std::to_string(count_) + " lines: unreadable row";
        }
        if (!options_.loop || count_ == 0)
            return "replay finished after " + std::to_string(count_) + " lines";
        // Over again, one mean gap after the last line.
        const Micros period =
            count_ == 1 ? 1000 : lastTime_ + std::max<Micros>(1, lastTime_ / Micros(count_ - 1));
        start_ = Max() ? now : DueAt(period);
        source_->Rewind();
        atEnd_ = false;
        count_ = 0;
        lastTime_ = 0;
        return {};
    }
    void Closed(const std::string& why) override {
        log_ << "station disconnected (" << why << ")\n";
        log_.flush();
    }

private:
    bool Max() const { return options_.speed <= 0; }
    Clock::time_point DueAt(Micros t) const {
        return start_ + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double, std::micro>(double(t) / options_.speed));
    }
    // Moves the lines due by `now` to the output, up to kFillBytes waiting.
    void Fill(Clock::time_point now) {
        while (out_.size() - outBegin_ < kFillBytes) {
            if (!havePending_) {
                if (atEnd_ || failed_)
                    return;
                pending_.clear();
                const ScriptSource::Step step = source_->Next(pending_, pendingTime_);
                if (step == ScriptSource::Step::End) {
                    atEnd_ = true;
                    return;
                }
                if (step == ScriptSource::Step::Error) {
                    failed_ = true;
                    return;
                }
                havePending_ = true;
            }
            if (!Max() && DueAt(pendingTime_) > now)
                return;
            out_ += pending_;
            havePending_ = false;
            ++count_;
            lastTime_ = pendingTime_;
        }
    }
    void Show(std::string_view bytes) {
        for (const char c : bytes) {
            if (c != '\n') {
                if (partial_.size() < kMaxShownLine)
                    partial_.push_back(c);
                continue;
            }
            // A frame's payload is shown without its checksum byte.
            const std::string_view line(partial_);
            const bool frame =
                !line.empty() && static_cast<unsigned char>(line.back()) ==
                                     station::protocol::Checksum(line.substr(0, line.size() - 1));
            log_ << (frame ? "station sent: " : "station sent a line that is no frame: ")
                 << station::session::EscapeBytes(frame ? line.substr(0, line.size() - 1) : line)
                 << " (not acted upon)\n";
            partial_.clear();
        }
        log_.flush();
    }

    const ReplayOptions& options_;
    std::ostream& log_;
    std::unique_ptr<ScriptSource> source_;
    Clock::time_point start_; // when this pass's first line was due
    std::string out_;         // due, not yet sent
    std::size_t outBegin_ = 0;
    std::string pending_; // the next line, read but not yet due
    Micros pendingTime_ = 0;
    bool havePending_ = false;
    bool atEnd_ = false;
    bool failed_ = false;
    std::size_t count_ = 0; // lines handed on in this pass
    Micros lastTime_ = 0;
    std::string partial_; // the station's unfinished line, in verbose mode
};

ReplayServer::ReplayServer(ScriptSourceFactory sources, ReplayOptions options, std::ostream& log)
    : sources_(std::move(sources)), options_(std::move(options)), log_(log) {}

ReplayServer::ReplayServer(ReplayScript script, ReplayOptions options, std::ostream& log)
    : ReplayServer(SourceOf(std::move(script)), std::move(options), log) {}

ReplayServer::~ReplayServer() {
    if (listenFd_ >= 0)
        close(listenFd_);
}

bool ReplayServer::Listen(std::string& error) {
    listenFd_ = OpenListener(options_.address, options_.port, port_, error);
    return listenFd_ >= 0;
}

Clock::time_point ReplayServer::Advance(Clock::time_point) {
    return Clock::time_point::max(); // the stations keep their own time
}

bool ReplayServer::Accepting(std::size_t) const {
    return true;
}

std::unique_ptr<StationHandler> ReplayServer::Accepted() {
    log_ << "station connected; replaying from the start\n";
    log_.flush();
    return std::make_unique<ReplayStation>(options_, log_, sources_());
}

void ReplayServer::Run(const std::atomic<bool>& stop) {
    RunStationLoop(listenFd_, *this, stop, log_);
}

int RunReplay(const std::string& file, const ReplayOptions& options, std::ostream& out,
              std::ostream& log, const std::atomic<bool>& stop) {
    ReplayFile replay;
    std::string error;
    if (!replay.Open(file, error)) {
        log << "robot-sim: " << error << '\n';
        return 3;
    }
    log << "robot-sim: replaying " << file;
    if (options.speed > 0)
        log << " at speed " << options.speed;
    else
        log << " as fast as each station reads";
    log << (options.loop ? ", looping\n" : "\n");
    ReplayServer server(replay.Sources(), options, log);
    if (!server.Listen(error)) {
        log << "robot-sim: " << error << '\n';
        return 2;
    }
    out << "robot-sim listening on " << options.address << ':' << server.Port() << std::endl;
    server.Run(stop);
    log << "robot-sim: stopped\n";
    return 0;
}

} // namespace robotsim
