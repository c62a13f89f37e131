// robot-sim's TCP server, in-process on a loopback ephemeral port, talked to
// through a plain POSIX socket.
#include "protocol/frame.h"
#include "server.h"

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
    RunningServer() : server_(Options(), log_) {
        std::string error;
        listening_ = server_.Listen(error);
        if (listening_)
            thread_ = std::thread([this] { server_.Run(stop_); });
    }
    ~RunningServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    static ServerOptions Options() {
        ServerOptions o;
        o.port = 0;
        return o;
    }
    bool Listening() const { return listening_; }
    std::uint16_t Port() const { return server_.Port(); }

private:
    std::ostringstream log_; // written by the server thread only until join
    Server server_;
    std::atomic<bool> stop_{false};
    bool listening_ = false;
    std::thread thread_;
};

int Connect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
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
    const std::string frame = station::BuildFrame(payload);
    QCOMPARE(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
}

// Reads lines until `done` returns true for a decoded payload, or the bound
// passes, or the peer closes. Returns whether `done` was satisfied; counts
// lines that did not decode in `broken`.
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
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string payload =
                station::DecodeFrame(std::string_view(pending).substr(0, nl));
            pending.erase(0, nl + 1);
            if (payload.size() < 2)
                ++broken;
            else if (done(payload))
                return true;
        }
    }
    return false;
}

} // namespace

class TestSimServer : public QObject {
    Q_OBJECT

private slots:
    void servesStationsInTurn();
    void portTaken();
    void survivesAbusiveStations();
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

QTEST_GUILESS_MAIN(TestSimServer)
#include "tst_sim_server.moc"
