// robot-sim's replay: the script is the recorded rx lines framed as they
// were received, read from the file as the stations go; the server gives
// every station that connects the whole script at the same time as the
// others, each line at its (scaled) time, over again with loop or else
// closing the connection, while what the station sends is only shown.
#include "byte_strings.h"
#include "replay.h"

#include <QDir>
#include <QTest>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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
            if (n == 0) {
                closed_ = true;
                break;
            }
            if (n > 0)
                got.append(buf, std::size_t(n));
        }
        return got;
    }
    // Whether the server has closed the connection (after all it sent had
    // been read), waiting up to `timeout` for it.
    bool closedWithin(std::chrono::milliseconds timeout) {
        const std::string more = read(1, timeout);
        return more.empty() && closed_;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    Clock::time_point connectedAt_;
};

// A replay server on an ephemeral port, serving from a thread of its own.
struct Serving {
    std::ostringstream log;
    std::unique_ptr<robotsim::ReplayServer> server;
    std::atomic<bool> stop{false};
    std::thread thread;

    // `script`: a ReplayScript or a source factory.
    template <typename Script> Serving(Script script, robotsim::ReplayOptions options) {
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
        Row(0, Direction::State, "31", "44", RowStatus::Ok),
        Row(5000, Direction::Rx, "01", "12.5", RowStatus::Ok),
        Row(6000, Direction::Tx, "A0", "0", RowStatus::Ok),
        Row(7000, Direction::Rx, "", "01/x\x01", RowStatus::Rejected),
        Row(9000, Direction::Rx, "22", "", RowStatus::Ok),
        Row(9500, Direction::Link, "", "closed by the operator", RowStatus::Closed),
    });
}

// Every line of a source's walk, with its time.
struct Walk {
    std::string bytes;
    std::vector<station::session::Micros> times;
    robotsim::ScriptSource::Step end = robotsim::ScriptSource::Step::Line;
};
Walk WalkOf(robotsim::ScriptSource& source) {
    Walk w;
    station::session::Micros t = 0;
    while ((w.end = source.Next(w.bytes, t)) == robotsim::ScriptSource::Step::Line)
        w.times.push_back(t);
    return w;
}

void WriteFile(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

const std::string kHeader = "time_s,direction,key,value,status\n";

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

    // A file that cannot be replayed is refused at start, naming it; no
    // name makes the simulator wait on it.
    void fileRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing"
                                 << "No such file";
        QTest::newRow("directory") << "directory"
                                   << "regular file";
        QTest::newRow("fifo") << "fifo"
                              << "regular file";
        QTest::newRow("/dev/zero") << "/dev/zero"
                                   << "regular file";
        QTest::newRow("empty") << "empty"
                               << "header";
        QTest::newRow("wrong header") << "wrong header"
                                      << "header";
    }
    void fileRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path = dir.filePath("s.csv");
        if (kind == "directory")
            QVERIFY(QDir(dir.path()).mkdir("s.csv"));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        else if (kind == "/dev/zero")
            path = kind;
        else if (kind == "empty")
            WriteFile(path, "");
        else if (kind == "wrong header")
            WriteFile(path, "time,direction,key,value\n0.0,rx,01,1,ok\n");
        robotsim::ReplayFile file;
        std::string error;
        QVERIFY(!file.Open(path.toStdString(), error));
        QVERIFY2(error.find(path.toStdString()) != std::string::npos, error.c_str());
        QVERIFY2(error.find(reason.toStdString()) != std::string::npos, error.c_str());
    }

    // The file read as the stations go gives the script that the rows read
    // whole give, and a second source walks it again from its start.
    void fileGivesTheScriptOfItsRows() {
        const std::string path = QFINDTESTDATA("../data/session_known.csv").toStdString();
        const station::session::ReadResult whole = station::session::ReadSessionFile(path);
        QVERIFY(whole.Ok());
        const robotsim::ReplayScript expected = robotsim::ReplayScript::FromRows(whole.rows);
        QCOMPARE(expected.lines.size(), std::size_t(12)); // its rx rows, counted by hand
        robotsim::ReplayFile file;
        std::string error;
        QVERIFY2(file.Open(path, error), error.c_str());
        const robotsim::ScriptSourceFactory sources = file.Sources();
        const std::unique_ptr<robotsim::ScriptSource> one = sources();
        Walk first = WalkOf(*one);
        QCOMPARE(first.end, robotsim::ScriptSource::Step::End);
        QCOMPARE(Bytes(first.bytes), Bytes(expected.bytes));
        QCOMPARE(first.times.size(), expected.lines.size());
        for (std::size_t i = 0; i < first.times.size(); ++i)
            QCOMPARE(first.times[i], expected.lines[i].time);
        const std::unique_ptr<robotsim::ScriptSource> two = sources();
        QCOMPARE(Bytes(WalkOf(*two).bytes), Bytes(expected.bytes));
        one->Rewind();
        QCOMPARE(Bytes(WalkOf(*one).bytes), Bytes(expected.bytes));
    }

    // A flaw past the header ends the walk where it is, naming the line;
    // a last line cut off is left out with a warning.
    void fileFlawEndsTheWalk_data() {
        QTest::addColumn<std::string>("body");
        QTest::addColumn<int>("served"); // lines before the flaw
        QTest::addColumn<bool>("error"); // or a warning
        QTest::addColumn<QString>("where");
        const std::string ok = "0.001000,rx,01,1,ok\n0.002000,tx,A0,0,ok\n";
        QTest::newRow("bad direction") << ok + "0.003000,up,01,2,ok\n0.004000,rx,01,3,ok\n"
                                       << 1 << true << ":4: ";
        QTest::newRow("open quote") << ok + "0.003000,rx,01,\"2,ok\n0.004000,rx,01,3,ok\n"
                                    << 1 << true << ":4: ";
        QTest::newRow("line over 1 MiB")
            << ok + "0.003000,rx,01," + std::string(std::size_t{1} << 20, '7') + ",ok\n"
            << 1 << true << ":4: ";
        QTest::newRow("last line cut off")
            << ok + "0.003000,rx,01,2,ok\n0.004000,rx,0" << 2 << false << ":5: ";
    }
    void fileFlawEndsTheWalk() {
        QFETCH(std::string, body);
        QFETCH(int, served);
        QFETCH(bool, error);
        QFETCH(QString, where);
        QTemporaryDir dir;
        const QString path = dir.filePath("s.csv");
        WriteFile(path, kHeader + body);
        robotsim::ReplayFile file;
        std::string why;
        QVERIFY2(file.Open(path.toStdString(), why), why.c_str());
        const std::unique_ptr<robotsim::ScriptSource> source = file.Sources()();
        const Walk walk = WalkOf(*source);
        QCOMPARE(int(walk.times.size()), served);
        const std::string named = path.toStdString() + where.toStdString();
        if (error) {
            QCOMPARE(walk.end, robotsim::ScriptSource::Step::Error);
            QVERIFY2(source->Error().rfind(named, 0) == 0, source->Error().c_str());
            std::string more;
            station::session::Micros t = 0;
            QCOMPARE(source->Next(more, t), robotsim::ScriptSource::Step::Error);
        } else {
            QCOMPARE(walk.end, robotsim::ScriptSource::Step::End);
            const std::vector<std::string> warnings = source->TakeWarnings();
            QCOMPARE(warnings.size(), std::size_t(1));
            QVERIFY2(warnings[0].rfind(named, 0) == 0, warnings[0].c_str());
        }
    }

    // Stations connected at the same time are each served the whole script
    // from its start; without loop each connection is closed at its end,
    // with one line on the log.
    void everyStationGetsTheWholeScriptAndIsOnlyShown() {
        robotsim::ReplayOptions options;
        // Slow enough (the script's 9 ms take 180 ms) that what the stations
        // send arrives while their scripts still run, however loaded the
        // machine: the verbose lines below are then certain.
        options.speed = 0.05;
        options.verbose = true;
        const robotsim::ReplayScript script = SmallScript();
        Serving serving(script, options);
        QVERIFY(serving.listening());
        Client first(serving.server->Port());
        Client second(serving.server->Port());
        QVERIFY(first.connected() && second.connected());
        for (Client* client : {&first, &second}) {
            client->send("A0/0\xD0\n");
            client->send("reset\x23\n");
            client->send("A2/1\x01\n"); // wrong checksum
        }
        // The second is read first: it does not wait for the first to go.
        for (Client* client : {&second, &first}) {
            QCOMPARE(Bytes(client->read(script.bytes.size(), std::chrono::seconds(10))),
                     Bytes(script.bytes));
            QVERIFY(client->closedWithin(std::chrono::seconds(10)));
        }
        // One more after they went starts from the start again.
        Client third(serving.server->Port());
        QCOMPARE(Bytes(third.read(script.bytes.size(), std::chrono::seconds(10))),
                 Bytes(script.bytes));
        QVERIFY(third.closedWithin(std::chrono::seconds(10)));
        serving.Stop();
        const std::string log = serving.log.str();
        std::size_t finished = 0;
        for (std::size_t at = 0;
             (at = log.find("station disconnected (replay finished after 3 lines)\n", at)) !=
             std::string::npos;
             ++at)
            ++finished;
        QVERIFY2(finished == 3, log.c_str());
        QVERIFY2(log.find("station sent: A0/0 (not acted upon)") != std::string::npos, log.c_str());
        QVERIFY2(log.find("station sent: reset (not acted upon)") != std::string::npos,
                 log.c_str());
        QVERIFY2(log.find("station sent a line that is no frame: A2/1\\x01") != std::string::npos,
                 log.c_str());
    }

    // A row the reader refuses mid-way ends that station's replay: what
    // came before it is served, the error names the file and line, and the
    // connection is closed.
    void unreadableRowClosesTheConnection() {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.csv");
        WriteFile(path, kHeader + "0.001000,rx,01,1,ok\n0.002000,rx,01,2,sideways\n");
        robotsim::ReplayFile file;
        std::string error;
        QVERIFY2(file.Open(path.toStdString(), error), error.c_str());
        robotsim::ReplayOptions options;
        options.speed = 0;
        Serving serving(file.Sources(), options);
        QVERIFY(serving.listening());
        {
            Client client(serving.server->Port());
            QCOMPARE(Bytes(client.read(64, std::chrono::seconds(10))), Bytes("01/1\xC1\n"s));
            QVERIFY(client.closedWithin(std::chrono::seconds(10)));
        }
        serving.Stop();
        const std::string text = serving.log.str();
        QVERIFY2(text.find(path.toStdString() + ":3: ") != std::string::npos, text.c_str());
        QVERIFY2(text.find("station disconnected (replay stopped after 1 lines") !=
                     std::string::npos,
                 text.c_str());
    }

    // A station that connects while another's replay loops without end is
    // served at once, from its own start: the server does not take the
    // stations one after the other.
    void secondStationServedWhileTheFirstLoops() {
        robotsim::ReplayOptions options;
        options.speed = 1;
        options.loop = true;
        const robotsim::ReplayScript script = SmallScript();
        Serving serving(script, options);
        QVERIFY(serving.listening());
        Client first(serving.server->Port());
        const std::string twice = script.bytes + script.bytes;
        QCOMPARE(Bytes(first.read(twice.size(), std::chrono::seconds(10))), Bytes(twice));
        Client second(serving.server->Port());
        QVERIFY(second.connected());
        // Liveness bound: the script takes 9.5 ms; the first station's loop
        // never ends, so a server serving one at a time never answers.
        QCOMPARE(Bytes(second.read(script.bytes.size(), std::chrono::seconds(5))),
                 Bytes(script.bytes));
        // The first still loops meanwhile.
        QCOMPARE(first.read(1, std::chrono::seconds(5)).size(), std::size_t(1));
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

    // A line recorded `gap` after the first goes out gap / speed after the
    // connect: no sooner, and well before gap itself when the speed is
    // above 1 (a replay that multiplied by the speed would be late by far).
    void linesGoOutAtTheirScaledTime_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("speed 2") << 2.0 << 1000;
        QTest::newRow("speed 4") << 4.0 << 2000;
        QTest::newRow("speed 0.5") << 0.5 << 300;
    }
    void linesGoOutAtTheirScaledTime() {
        QFETCH(double, speed);
        QFETCH(int, gapMs);
        robotsim::ReplayOptions options;
        options.speed = speed;
        const robotsim::ReplayScript script = robotsim::ReplayScript::FromRows({
            Row(100'000, Direction::Rx, "01", "1", RowStatus::Ok),
            Row(100'000 + gapMs * 1000, Direction::Rx, "01", "2", RowStatus::Ok),
        });
        Serving serving(script, options);
        Client client(serving.server->Port());
        const std::string first = client.read(script.lines[0].end, std::chrono::seconds(10));
        QCOMPARE(Bytes(first), Bytes(script.bytes.substr(0, script.lines[0].end)));
        const std::string second =
            client.read(script.bytes.size() - first.size(), std::chrono::seconds(20));
        const auto after =
            std::chrono::duration<double, std::milli>(Clock::now() - client.connectedAt()).count();
        QCOMPARE(Bytes(second), Bytes(script.bytes.substr(first.size())));
        const double scaled = gapMs / speed;
        QVERIFY2(after >= scaled, QByteArray::number(after));
        // Generous against a loaded machine, far short of the wrong way round.
        if (speed > 1)
            QVERIFY2(after < (scaled + gapMs) / 2, QByteArray::number(after));
        else
            QVERIFY2(after < scaled + gapMs, QByteArray::number(after));
    }
};

QTEST_APPLESS_MAIN(TestSimReplay)
#include "tst_sim_replay.moc"
