// robot-sim's TCP server, in-process on a loopback ephemeral port, talked to
// through a plain POSIX socket.
#include "protocol/frame.h"
#include "server.h"
#include "sim_wire.h"

#include <QtTest>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace robotsim;

namespace {

// Liveness bound only: the robot sends within milliseconds.
constexpr auto kPatience = std::chrono::seconds(20);

class RunningServer {
public:
    explicit RunningServer(ServerOptions options = Options()) : server_(options, log_) {
        std::string error;
        listening_ = server_.Listen(error);
        if (listening_)
            thread_ = std::thread([this] { server_.Run(stop_); });
    }
    ~RunningServer() { Stop(); }
    static ServerOptions Options() {
        ServerOptions o;
        o.port = 0;
        return o;
    }
    bool Listening() const { return listening_; }
    std::uint16_t Port() const { return server_.Port(); }
    ServerStats Stats() const { return server_.Statistics(); }
    // Stops the server; its log may be read after that.
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::string Log() const { return log_.str(); }

private:
    std::ostringstream log_; // written by the server thread only until join
    Server server_;
    std::atomic<bool> stop_{false};
    bool listening_ = false;
    std::thread thread_;
};

// `receiveBuffer`, when given, is set before connecting, so that the window
// the station offers stays that small.
int Connect(std::uint16_t port, int receiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendFrame(int fd, std::string_view payload) {
    const std::string frame = station::protocol::BuildFrame(payload);
    QCOMPARE(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
}

// Reads frames (sim_wire.h) until `done` returns true for one, or the bound
// passes, or the peer closes. Returns whether `done` was satisfied; counts
// lines that are no frame in `broken`.
template <typename Done> bool ReadUntil(int fd, Done done, int& broken) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::string pending;
    char buf[8192];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<std::size_t>(n));
        bool satisfied = false;
        simtest::WireCounts counts;
        const std::size_t used = simtest::ReadFrames(
            pending, [&](const std::string& payload) { satisfied = satisfied || done(payload); },
            counts);
        pending.erase(0, used);
        broken += counts.broken;
        if (satisfied)
            return true;
    }
    return false;
}

// Reads and discards until the peer closes; false if it is still open when
// the bound passes.
bool ReadUntilClosed(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    char buf[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    return false;
}

// Whether the robot has sent anything to `fd` within `ms`.
bool Served(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

} // namespace

class TestSimServer : public QObject {
    Q_OBJECT

private slots:
    void servesStationsInTurn();
    void portTaken();
    void survivesAbusiveStations();
    void boundedForAFloodingStationThatNeverReads();
    void idleStation_data();
    void idleStation();
};

void TestSimServer::servesStationsInTurn() {
    RunningServer server;
    QVERIFY(server.Listening());
    QVERIFY(server.Port() != 0);
    int waiting = -1; // a second station, connected while the first is served
    for (int round = 0; round < 3; ++round) {
        const int fd = waiting >= 0 ? waiting : Connect(server.Port());
        QVERIFY(fd >= 0);
        int broken = 0;
        bool sawParams = false;
        // Parameters first, then full telemetry cycles.
        QVERIFY(ReadUntil(
            fd,
            [&](const std::string& p) {
                sawParams |= p.compare(0, 2, "31") == 0;
                return sawParams && p.compare(0, 2, "78") == 0;
            },
            broken));
        waiting = -1;
        if (round == 0) {
            waiting = Connect(server.Port());
            QVERIFY(waiting >= 0);
            pollfd p{waiting, POLLIN, 0};
            QCOMPARE(poll(&p, 1, 200), 0); // not served yet
        }
        const std::string speed = std::to_string(10 + round);
        SendFrame(fd, "A2/" + speed);
        QVERIFY(ReadUntil(
            fd, [&](const std::string& p) { return p == "22" + speed; }, broken));
        QCOMPARE(broken, 0);
        close(fd);
    }
}

void TestSimServer::portTaken() {
    RunningServer first;
    QVERIFY(first.Listening());
    ServerOptions o;
    o.port = first.Port();
    std::ostringstream log;
    Server second(o, log);
    std::string error;
    QVERIFY(!second.Listen(error));
    QVERIFY2(error.find(std::to_string(o.port)) != std::string::npos, error.c_str());
}

// Stations that send garbage and endless lines, or connect and vanish in a
// loop (some with a reset), leave the robot serving the next one.
void TestSimServer::survivesAbusiveStations() {
    RunningServer server;
    QVERIFY(server.Listening());
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        const int fd = Connect(server.Port());
        QVERIFY(fd >= 0);
        std::string junk(1 + rng() % 3000, '\0');
        for (char& c : junk)
            c = char(rng());
        send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        if (round % 3 == 0) {
            const linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        close(fd);
    }
    const int endless = Connect(server.Port());
    QVERIFY(endless >= 0);
    const std::string block(1 << 16, 'x');
    for (int i = 0; i < 64; ++i) // 4 MiB without a line feed
        send(endless, block.data(), block.size(), MSG_NOSIGNAL);
    SendFrame(endless, "A2/33");
    close(endless);

    const int fd = Connect(server.Port());
    QVERIFY(fd >= 0);
    int broken = 0;
    SendFrame(fd, "A2/21");
    QVERIFY(ReadUntil(
        fd, [](const std::string& p) { return p == "2221"; }, broken));
    QCOMPARE(broken, 0);
    close(fd);
}

// A station that floods requests for the parameter dump (each a few hundred
// bytes of reply) and never reads: the robot keeps reading it, holds a
// bounded queue for it, counts what it dropped, and serves it as soon as it
// reads again.
void TestSimServer::boundedForAFloodingStationThatNeverReads() {
    constexpr std::uint64_t kQueueBound = 1024 * 1024; // the most a robot may hold for one station
    RunningServer server;
    QVERIFY(server.Listening());
    // A small receive window, so that the kernel does not soak up the flood.
    const int fd = Connect(server.Port(), 4096);
    QVERIFY(fd >= 0);

    std::string burst;
    for (int i = 0; i < 4096; ++i)
        burst += station::protocol::BuildFrame("defaults");
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::uint64_t sent = 0;
    while (server.Stats().droppedFrames == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        QVERIFY(n > 0 || errno == EAGAIN);
        sent += n > 0 ? std::uint64_t(n) : 0;
    }
    const ServerStats stats = server.Stats();
    QVERIFY2(stats.droppedFrames > 0, qPrintable(QString::number(sent)));
    QVERIFY2(stats.peakPending <= kQueueBound, qPrintable(QString::number(stats.peakPending)));

    SendFrame(fd, "A2/37");
    int broken = 0;
    QVERIFY(ReadUntil(
        fd, [](const std::string& p) { return p == "2237"; }, broken));
    QCOMPARE(broken, 0);
    close(fd);
    server.Stop();
    QVERIFY(server.Log().find(" other frames dropped") != std::string::npos);
}

void TestSimServer::idleStation_data() {
    QTest::addColumn<bool>("sends");      // the served station sends now and then
    QTest::addColumn<bool>("otherWaits"); // a second station waits to be served
    QTest::addColumn<bool>("closed");
    QTest::newRow("idle, another waits") << false << true << true;
    QTest::newRow("idle, alone") << false << false << false;
    QTest::newRow("sending, another waits") << true << true << false;
}

// A station that has sent nothing for the idle timeout is closed when, and
// only when, another one waits; the waiting one is then served.
void TestSimServer::idleStation() {
    QFETCH(bool, sends);
    QFETCH(bool, otherWaits);
    QFETCH(bool, closed);
    using namespace std::chrono;
    ServerOptions options = RunningServer::Options();
    options.idleTimeout = seconds(1);
    RunningServer server(options);
    QVERIFY(server.Listening());
    const auto start = steady_clock::now();
    const int first = Connect(server.Port());
    QVERIFY(first >= 0);
    QVERIFY(Served(first, 5000));
    const int second = otherWaits ? Connect(server.Port()) : -1;

    if (closed) {
        QVERIFY(Served(second, int(duration_cast<milliseconds>(kPatience).count())));
        // Not before its time, though.
        QVERIFY(steady_clock::now() - start >= seconds(1));
        QVERIFY(ReadUntilClosed(first));
        QCOMPARE(server.Stats().idleClosed, 1u);
        close(first);
        close(second);
        server.Stop();
        QVERIFY(server.Log().find("no input for 1 s while another station waits") !=
                std::string::npos);
        return;
    }
    // Three timeouts long, sending a harmless frame every 100 ms or nothing.
    while (steady_clock::now() - start < seconds(3)) {
        if (sends)
            SendFrame(first, "A9/1");
        std::this_thread::sleep_for(milliseconds(100));
    }
    if (otherWaits)
        QVERIFY(!Served(second, 0));
    SendFrame(first, "A2/21");
    int broken = 0;
    QVERIFY(ReadUntil(
        first, [](const std::string& p) { return p == "2221"; }, broken));
    QCOMPARE(server.Stats().idleClosed, 0u);
    close(first);
    if (otherWaits) {
        QVERIFY(Served(second, int(duration_cast<milliseconds>(kPatience).count())));
        close(second);
    }
}

QTEST_GUILESS_MAIN(TestSimServer)
#include "tst_sim_server.moc"
