#include "replay.h"

#include "listener.h"
#include "protocol/frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace robotsim {

namespace {

using Clock = std::chrono::steady_clock;
using station::session::Direction;
using station::session::Micros;
using station::session::RowStatus;

// The longest a wait lasts, so that `stop` is seen.
constexpr auto kMaxWait = std::chrono::milliseconds(100);
// The most handed to one send() call.
constexpr std::size_t kSendBytes = 1 << 20;
// A station line longer than this is shown cut off.
constexpr std::size_t kMaxShownLine = 64 * 1024;

timespec ToTimespec(Clock::duration d) {
    if (d < Clock::duration::zero())
        d = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

ReplayScript ReplayScript::FromRows(const std::vector<station::session::SessionRow>& rows) {
    ReplayScript s;
    bool first = true;
    Micros origin = 0, last = 0;
    for (const station::session::SessionRow& row : rows) {
        if (row.direction != Direction::Rx)
            continue;
        if (row.status == RowStatus::Ok) {
            s.bytes += station::BuildFrame(row.key + "/" + row.value);
        } else {
            s.bytes += row.value;
            s.bytes.push_back('\n');
        }
        if (first) {
            origin = row.time;
            first = false;
        }
        last = std::max(last, row.time - origin);
        s.lines.push_back({last, s.bytes.size()});
    }
    return s;
}

bool ReplayScript::Load(const std::string& path, ReplayScript& script, std::string& error,
                        std::vector<std::string>& warnings) {
    const station::session::ReadResult r = station::session::ReadSessionFile(path);
    for (const station::session::ReadIssue& w : r.warnings)
        warnings.push_back(station::session::FormatIssue(path, w));
    if (!r.Ok()) {
        error = station::session::FormatIssue(path, *r.error);
        return false;
    }
    script = FromRows(r.rows);
    return true;
}

ReplayServer::ReplayServer(ReplayScript script, ReplayOptions options, std::ostream& log)
    : script_(std::move(script)), options_(std::move(options)), log_(log) {}

ReplayServer::~ReplayServer() {
    if (listenFd_ >= 0)
        close(listenFd_);
}

bool ReplayServer::Listen(std::string& error) {
    listenFd_ = OpenListener(options_.address, options_.port, port_, error);
    return listenFd_ >= 0;
}

void ReplayServer::Run(const std::atomic<bool>& stop) {
    const bool max = options_.speed <= 0;
    const auto scaled = [&](Micros t) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::micro>(double(t) / options_.speed));
    };
    const std::vector<ReplayScript::Line>& lines = script_.lines;
    // A looping script starts over one mean gap after its last line.
    const Micros period =
        lines.empty() ? 0
        : lines.size() == 1
            ? 1000
            : lines.back().time + std::max<Micros>(1, lines.back().time / Micros(lines.size() - 1));

    int client = -1;
    Clock::time_point start;
    std::size_t next = 0; // first line not yet due
    std::size_t sent = 0; // bytes of the script sent in this pass
    bool finished = false;
    char buf[16 * 1024];

    const auto drop = [&](const char* why) {
        log_ << "station disconnected (" << why << ")\n";
        log_.flush();
        close(client);
        client = -1;
        partial_.clear();
    };

    while (!stop.load()) {
        if (client < 0) {
            pollfd p{listenFd_, POLLIN, 0};
            const timespec ts = ToTimespec(kMaxWait);
            if (ppoll(&p, 1, &ts, nullptr) <= 0)
                continue;
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            client = fd;
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            start = Clock::now();
            next = sent = 0;
            finished = false;
            log_ << "station connected; replaying " << lines.size() << " lines\n";
            log_.flush();
            continue;
        }

        const Clock::time_point now = Clock::now();
        if (max) {
            next = lines.size();
        } else {
            while (next < lines.size() && start + scaled(lines[next].time) <= now)
                ++next;
        }
        const std::size_t due = next == 0 ? 0 : lines[next - 1].end;
        if (next == lines.size() && sent == script_.bytes.size() && !finished) {
            if (options_.loop && !lines.empty()) {
                start = max ? now : start + scaled(period);
                next = sent = 0;
                continue;
            }
            finished = true;
            log_ << "replay finished (" << lines.size() << " lines)\n";
            log_.flush();
        }

        pollfd p{client, POLLIN, 0};
        Clock::duration wait = kMaxWait;
        if (sent < due)
            p.events |= POLLOUT;
        else if (next < lines.size())
            wait = std::min<Clock::duration>(wait, start + scaled(lines[next].time) - now);
        const timespec ts = ToTimespec(wait);
        const int ready = ppoll(&p, 1, &ts, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            log_ << "poll: " << std::strerror(errno) << '\n';
            break;
        }
        if (ready == 0)
            continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n == 0) {
                drop("closed");
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                drop(std::strerror(errno));
                continue;
            }
            if (n > 0 && options_.verbose)
                ShowReceived(std::string_view(buf, static_cast<std::size_t>(n)));
        }
        if (p.revents & POLLOUT) {
            const ssize_t n = send(client, script_.bytes.data() + sent,
                                   std::min(due - sent, kSendBytes), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                drop(std::strerror(errno));
                continue;
            }
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
    }
    if (client >= 0)
        close(client);
}

void ReplayServer::ShowReceived(std::string_view bytes) {
    for (const char c : bytes) {
        if (c != '\n') {
            if (partial_.size() < kMaxShownLine)
                partial_.push_back(c);
            continue;
        }
        // A frame's payload is shown without its checksum byte.
        const std::string_view line(partial_);
        const bool frame = !line.empty() && static_cast<unsigned char>(line.back()) ==
                                                station::Checksum(line.substr(0, line.size() - 1));
        log_ << (frame ? "station sent: " : "station sent a line that is no frame: ")
             << station::session::EscapeBytes(frame ? line.substr(0, line.size() - 1) : line)
             << " (not acted upon)\n";
        partial_.clear();
    }
    log_.flush();
}

int RunReplay(const std::string& file, const ReplayOptions& options, std::ostream& out,
              std::ostream& log, const std::atomic<bool>& stop) {
    ReplayScript script;
    std::string error;
    std::vector<std::string> warnings;
    const bool loaded = ReplayScript::Load(file, script, error, warnings);
    for (const std::string& w : warnings)
        log << "robot-sim: warning: " << w << '\n';
    if (!loaded) {
        log << "robot-sim: " << error << '\n';
        return 3;
    }
    const double seconds = script.lines.empty() ? 0 : double(script.lines.back().time) * 1e-6;
    log << "robot-sim: replaying " << file << ": " << script.lines.size() << " lines over "
        << seconds << " s";
    if (options.speed > 0)
        log << " at speed " << options.speed;
    else
        log << " as fast as the station reads";
    log << (options.loop ? ", looping\n" : "\n");
    ReplayServer server(std::move(script), options, log);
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
