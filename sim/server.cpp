#include "server.h"

#include "listener.h"
#include "text/number_text.h"

#include <chrono>
#include <unistd.h>

namespace robotsim {

namespace {

// A simulation that fell this far behind (a stopped process, a slow machine)
// skips ahead instead of running the backlog at full speed.
constexpr auto kMaxLag = std::chrono::milliseconds(500);

} // namespace

Server::Server(ServerOptions options, std::ostream& log)
    : options_(std::move(options)), log_(log), robot_(options_.seed) {}

Server::~Server() {
    if (listenFd_ >= 0)
        close(listenFd_);
}

bool Server::Listen(std::string& error) {
    if (!options_.truthFile.empty()) {
        truth_.open(options_.truthFile, std::ios::out | std::ios::trunc);
        if (!truth_) {
            error = "cannot write " + options_.truthFile;
            return false;
        }
        // Line by line, so that a test reads what has happened so far.
        truth_ << std::unitbuf;
        robot_.SetTruthLog(&truth_);
    }
    listenFd_ = OpenListener(options_.address, options_.port, port_, error);
    return listenFd_ >= 0;
}

ServerStats Server::Statistics() const {
    ServerStats s;
    s.stations = counters_.stations.load();
    s.idleClosed = counters_.idleClosed.load();
    s.droppedCycles = counters_.droppedCycles.load();
    s.droppedFrames = counters_.droppedFrames.load();
    s.peakPending = counters_.peakPending.load();
    return s;
}

// The robot's side of the served station: its session, fed by the loop.
class Server::RobotStation : public StationHandler {
public:
    explicit RobotStation(Server& server)
        : server_(server),
          session_(server.robot_, server.options_.verbose ? &server.log_ : nullptr),
          lastInput_(Clock::now()) {
        session_.Pump();
    }
    Session& TheSession() { return session_; }

    void Received(std::string_view bytes) override {
        lastInput_ = Clock::now();
        session_.Receive(bytes);
        session_.Pump();
    }
    std::string_view Due() override { return session_.Pending(); }
    void Sent(std::size_t n) override {
        session_.Consume(n);
        session_.Pump();
    }
    // An empty string keeps the station. The waiting test comes last, so it runs just for a
    // station already past its timeout.
    std::string CloseReason(const std::function<bool()>& anotherWaiting) override {
        const auto timeout = server_.options_.idleTimeout;
        if (timeout.count() <= 0 || Clock::now() - lastInput_ < timeout || !anotherWaiting())
            return {};
        ++server_.counters_.idleClosed;
        return "no input for " + station::text::FloatToStr(timeout.count() / 1000.0, '.') +
               " s while another station waits";
    }
    // Publish adds this session's drops to the totals of earlier ones, so it has to run before
    // those totals take the session in: with 10 earlier and 3 now it publishes 13, whereas the
    // reverse order would give 16.
    void Closed(const std::string& why) override {
        server_.Publish(session_.Statistics());
        const Session::Stats& s = session_.Statistics();
        std::ostream& log = server_.log_;
        log << "station disconnected (" << why << ")";
        if (s.droppedCycles + s.droppedFrames > 0)
            log << "; the station did not read: " << s.droppedCycles << " telemetry cycles and "
                << s.droppedFrames << " other frames dropped";
        log << '\n';
        log.flush();
        server_.doneCycles_ += s.droppedCycles;
        server_.doneFrames_ += s.droppedFrames;
        server_.station_ = nullptr;
    }

private:
    Server& server_;
    Session session_;
    Clock::time_point lastInput_;
};

void Server::Publish(const Session::Stats& current) {
    counters_.droppedCycles.store(doneCycles_ + current.droppedCycles);
    counters_.droppedFrames.store(doneFrames_ + current.droppedFrames);
    if (current.peakPending > counters_.peakPending.load())
        counters_.peakPending.store(current.peakPending);
}

// With 12 ms to make up, two 5 ms steps run and 2 ms are left over; the returned time of the next
// step is then 3 ms ahead.
Clock::time_point Server::Advance(Clock::time_point now) {
    const auto period = std::chrono::milliseconds(kControlPeriodMs);
    if (now - simulated_ > kMaxLag)
        simulated_ = now - period;
    while (simulated_ + period <= now) {
        robot_.Step();
        simulated_ += period;
        // Pumping after each step lets telemetry fall due at every simulated period, even when
        // several steps run in one call.
        if (station_ != nullptr)
            station_->TheSession().Pump();
    }
    if (station_ != nullptr)
        Publish(station_->TheSession().Statistics());
    return simulated_ + period;
}

// One station at a time: the next waits in the backlog until this one goes.
bool Server::Accepting(std::size_t served) const {
    return served == 0;
}

std::unique_ptr<StationHandler> Server::Accepted() {
    auto station = std::make_unique<RobotStation>(*this);
    station_ = station.get();
    ++counters_.stations;
    log_ << "station connected\n";
    log_.flush();
    return station;
}

void Server::Run(const std::atomic<bool>& stop) {
    simulated_ = Clock::now();
    RunStationLoop(listenFd_, *this, stop, log_);
    station_ = nullptr;
}

} // namespace robotsim
