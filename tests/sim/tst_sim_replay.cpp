// robot-sim's replay: the script is the recorded rx lines framed as they
// were received, and the server gives each station the whole script, never
// a line before its (scaled) time, over again with loop, while what the
// station sends is only shown.
#include "byte_strings.h"
#include "replay.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace std::string_literals;
using station::session::Direction;
using station::session::RowStatus;
using station::session::SessionRow;
using Clock = std::chrono::steady_clock;

namespace {

SessionRow Row(station::session::Micros t, Direction d, std::string key, std::string value,
               RowStatus s) {
    return {t, d, s, std::move(key), std::move(value)};
}

// A plain client on 127.0.0.1.
class Client {
public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        connectedAt_ = Clock::now();
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }
    Clock::time_point connectedAt() const { return connectedAt_; }
    void send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until `count` bytes have come or `timeout` has passed.
    std::string read(std::size_t count, std::chrono::milliseconds timeout) {
        std::string got;
        const auto until = Clock::now() + timeout;
        char buf[65536];
        while (got.size() < count && Clock::now() < until) {
            timeval tv{0, 20'000};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, count - got.size()), 0);
            if (n == 0)
                break;
            if (n > 0)
                got.append(buf, std::size_t(n));
        }
        return got;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    Clock::time_point connectedAt_;
};

// A replay server on an ephemeral port, serving from a thread of its own.
struct Serving {
    std::ostringstream log;
    std::unique_ptr<robotsim::ReplayServer> server;
    std::atomic<bool> stop{false};
    std::thread thread;

    Serving(robotsim::ReplayScript script, robotsim::ReplayOptions options) {
        options.port = 0;
        server = std::make_unique<robotsim::ReplayServer>(std::move(script), options, log);
        std::string error;
        if (server->Listen(error))
            thread = std::thread([this] { server->Run(stop); });
    }
    ~Serving() { Stop(); }
    bool listening() const { return thread.joinable(); }
    // Stops the server; the log may be read afterwards.
    void Stop() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

robotsim::ReplayScript SmallScript() {
    return robotsim::ReplayScript::FromRows({
        Row(0, Direction::Link, "", "127.0.0.1:8090", RowStatus::Connected),
        Row(5000, Direction::Rx, "01", "12.5", RowStatus::Ok),
        Row(6000, Direction::Tx, "A0", "0", RowStatus::Ok),
        Row(7000, Direction::Rx, "", "01/x\x01", RowStatus::Rejected),
        Row(9000, Direction::Rx, "22", "", RowStatus::Ok),
        Row(9500, Direction::Link, "", "closed by the operator", RowStatus::Closed),
    });
}

} // namespace

class TestSimReplay : public QObject {
    Q_OBJECT

private slots:
    void scriptIsTheRxLinesFramedAsReceived() {
        const robotsim::ReplayScript s = SmallScript();
        QCOMPARE(Bytes(s.bytes), Bytes("01/12.5V\n"
                                       "01/x\x01\n"
                                       "22/\x93\n"s));
        QCOMPARE(s.lines.size(), std::size_t(3));
        // Timed from the first rx line, each ending where the next begins.
        QCOMPARE(s.lines[0].time, station::session::Micros(0));
        QCOMPARE(s.lines[1].time, station::session::Micros(2000));
        QCOMPARE(s.lines[2].time, station::session::Micros(4000));
        QCOMPARE(s.lines[0].end, std::size_t(9));
        QCOMPARE(s.lines[2].end, s.bytes.size());
    }

    void timeGoingBackCountsAsNoGap() {
        const robotsim::ReplayScript s = robotsim::ReplayScript::FromRows({
            Row(1000, Direction::Rx, "01", "1", RowStatus::Ok),
            Row(3000, Direction::Rx, "01", "2", RowStatus::Ok),
            Row(2000, Direction::Rx, "01", "3", RowStatus::Ok),
            Row(4000, Direction::Rx, "01", "4", RowStatus::Ok),
        });
        QCOMPARE(s.lines[1].time, station::session::Micros(2000));
        QCOMPARE(s.lines[2].time, station::session::Micros(2000));
        QCOMPARE(s.lines[3].time, station::session::Micros(3000));
    }

    void loadNamesTheFileAndLine() {
        robotsim::ReplayScript s;
        std::string error;
        std::vector<std::string> warnings;
        QVERIFY(!robotsim::ReplayScript::Load("/nonexistent/s.csv", s, error, warnings));
        QVERIFY2(error.find("/nonexistent/s.csv") != std::string::npos, error.c_str());
        QVERIFY(robotsim::ReplayScript::Load(
            QFINDTESTDATA("../data/session_known.csv").toStdString(), s, error, warnings));
        QCOMPARE(s.lines.size(), std::size_t(12)); // its rx rows
        QVERIFY(warnings.empty());
    }

    void eachStationGetsTheWholeScriptAndIsOnlyShown() {
        robotsim::ReplayOptions options;
        options.speed = 0;
        options.verbose = true;
        const robotsim::ReplayScript script = SmallScript();
        Serving serving(script, options);
        QVERIFY(serving.listening());
        for (int station = 0; station < 2; ++station) {
            Client client(serving.server->Port());
            QVERIFY(client.connected());
            client.send("A0/0\xD0\n");
            client.send("reset\x23\n");
            client.send("A2/1\x01\n"); // wrong checksum
            QCOMPARE(Bytes(client.read(script.bytes.size(), std::chrono::seconds(10))),
                     Bytes(script.bytes));
            // Without loop, nothing follows.
            QCOMPARE(Bytes(client.read(1, std::chrono::milliseconds(300))), QByteArray());
        }
        serving.Stop();
        const std::string log = serving.log.str();
        QVERIFY2(log.find("station sent: A0/0 (not acted upon)") != std::string::npos, log.c_str());
        QVERIFY2(log.find("station sent: reset (not acted upon)") != std::string::npos,
                 log.c_str());
        QVERIFY2(log.find("station sent a line that is no frame: A2/1\\x01") != std::string::npos,
                 log.c_str());
    }

    void loopStartsOver() {
        robotsim::ReplayOptions options;
        options.speed = 0;
        options.loop = true;
        const robotsim::ReplayScript script = SmallScript();
        Serving serving(script, options);
        Client client(serving.server->Port());
        const std::string three = script.bytes + script.bytes + script.bytes;
        QCOMPARE(Bytes(client.read(three.size(), std::chrono::seconds(10))), Bytes(three));
    }

    // A line goes out no sooner than its recorded time divided by the speed.
    void noLineBeforeItsScaledTime() {
        robotsim::ReplayOptions options;
        options.speed = 2;
        const robotsim::ReplayScript script = robotsim::ReplayScript::FromRows({
            Row(100'000, Direction::Rx, "01", "1", RowStatus::Ok),
            Row(500'000, Direction::Rx, "01", "2", RowStatus::Ok),
        });
        Serving serving(script, options);
        Client client(serving.server->Port());
        const std::string first = client.read(script.lines[0].end, std::chrono::seconds(10));
        QCOMPARE(Bytes(first), Bytes(script.bytes.substr(0, script.lines[0].end)));
        const std::string second =
            client.read(script.bytes.size() - first.size(), std::chrono::seconds(10));
        const auto after = Clock::now() - client.connectedAt();
        QCOMPARE(Bytes(second), Bytes(script.bytes.substr(first.size())));
        QVERIFY2(after >= std::chrono::milliseconds(200),
                 QByteArray::number(
                     qint64(std::chrono::duration_cast<std::chrono::milliseconds>(after).count())));
    }
};

QTEST_APPLESS_MAIN(TestSimReplay)
#include "tst_sim_replay.moc"
