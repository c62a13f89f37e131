// The robot's protocol logic for one station connection, fed bytes directly
// and stepped without a clock.
#include "protocol/frame.h"
#include "session.h"
#include "sim_wire.h"
#include "text/number_text.h"

#include <QtTest>

#include <optional>
#include <sstream>

using namespace robotsim;

namespace {

constexpr int kStepsPerSecond = 1000 / kControlPeriodMs;

struct Frame {
    QString key;
    QString value;
};

// What the station's line reader makes of the bytes (sim_wire.h): frames
// sent raw with checksum 0x0A are counted in `cut`, lines that are no frame
// in `broken`.
struct Received {
    QList<Frame> frames;
    int broken = 0;
    int cut = 0;
    bool blankValue = false; // some value began with a blank

    int Count(const QString& key) const {
        return static_cast<int>(std::count_if(frames.begin(), frames.end(),
                                              [&](const Frame& f) { return f.key == key; }));
    }
    QString Last(const QString& key) const {
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (it->key == key)
                return it->value;
        return {};
    }
};

class Station {
public:
    explicit Station(std::ostream* log = nullptr) : robot(1) { session.emplace(robot, log); }

    void Send(std::string_view payload) {
        session->Receive(station::protocol::BuildFrame(payload));
    }
    void Run(double seconds) {
        for (int i = 0; i < seconds * kStepsPerSecond; ++i) {
            robot.Step();
            session->Pump();
        }
    }
    // The station goes and the next one connects to the same robot.
    void Reconnect() { session.emplace(robot); }
    // Takes everything the session has queued.
    Received Take() {
        Received r;
        simtest::WireCounts counts;
        simtest::ReadFrames(
            session->Pending(),
            [&](const std::string& payload) {
                r.blankValue |= payload.size() > 2 && payload[2] == ' ';
                r.frames.append({QString::fromLatin1(payload.substr(0, 2)),
                                 QString::fromLatin1(payload.substr(2)).trimmed()});
            },
            counts);
        r.broken = counts.broken;
        r.cut = counts.cut;
        session->Consume(session->Pending().size());
        return r;
    }

    Robot robot;
    std::optional<Session> session;
};

double Number(const QString& text) {
    return text.toDouble();
}

} // namespace

class TestSimSession : public QObject {
    Q_OBJECT

private slots:
    void parametersOnceAfterConnecting();
    void telemetryCycle();
    void parameterWriteReportedInTheNextCycle_data();
    void parameterWriteReportedInTheNextCycle();
    void truthLog();
    void feedbackInterval_data();
    void feedbackInterval();
    void setpointCommands_data();
    void setpointCommands();
    void patrolAndStop();
    void righting_data();
    void righting();
    void survivesGarbage();
    void lineFeedChecksumIsLost_data();
    void lineFeedChecksumIsLost();
    void outputBoundedForAStationThatNeverReads_data();
    void outputBoundedForAStationThatNeverReads();
};

void TestSimSession::parametersOnceAfterConnecting() {
    Station s;
    s.Send("C4/0.25");
    s.Run(0.5);
    s.Reconnect();
    s.Run(1);
    const Received r = s.Take();
    QCOMPARE(r.broken, 0);
    for (const ParamInfo& info : ParamTable()) {
        const QString key = QString::fromLatin1(info.key);
        if (key != "95") // also part of every camera group
            QCOMPARE(r.Count(key), 1);
        QCOMPARE(Number(r.Last(key)), s.robot.Params().Get(info.id));
    }
    QCOMPARE(Number(r.Last("44")), 0.25); // the current value, not the default
}

void TestSimSession::telemetryCycle() {
    Station s;
    s.Run(10);
    const Received r = s.Take();
    // Thousands of frames with changing values, sent raw as a robot sends
    // them: those whose checksum byte happens to be '\n' arrive cut, and are
    // not disguised (a leading blank would move the sum).
    QCOMPARE(r.broken, 0);
    QVERIFY(r.cut > 0);
    QVERIFY(!r.blankValue);
    QVERIFY(r.Count("78") > 100);
    QCOMPARE(r.frames.last().key, QString("78"));
    for (const char* key : {"00", "02", "11", "15", "17", "81", "24", "71", "77"})
        QCOMPARE(r.Count(key), r.Count("78"));
    for (const char* key : {"71", "72", "73"}) {
        const QStringList items = r.Last(key).split(',');
        QCOMPARE(items.size(), kCcdPixels + 1); // every item ends with a comma
        QCOMPARE(items.last(), QString());
    }
    for (const QString& bit : r.Last("73").split(',', Qt::SkipEmptyParts))
        QVERIFY(bit == "0" || bit == "1");
    for (const char* key : {"74", "75", "76"}) {
        const int index = r.Last(key).toInt();
        QVERIFY(index >= 1 && index <= kCcdPixels);
    }
    QCOMPARE(r.Last("81"), QString("0"));
    QCOMPARE(Number(r.Last("00")), double(kControlPeriodMs));
}

void TestSimSession::parameterWriteReportedInTheNextCycle_data() {
    QTest::addColumn<QString>("payload");
    QTest::addColumn<double>("kept"); // what the robot holds after the write
    const ParamInfo& p = Info(*FindParamByCode("B1"));
    QTest::newRow("in range") << "B1/40" << 40.0;
    QTest::newRow("beyond the maximum")
        << QString("B1/%1").arg(p.max * 10) << std::clamp(p.max * 10, p.min, p.max);
}

void TestSimSession::parameterWriteReportedInTheNextCycle() {
    QFETCH(QString, payload);
    QFETCH(double, kept);
    const QString key = QString::fromLatin1(Info(*FindParamByCode("B1")).key);
    Station s;
    s.Run(1);
    s.Take();
    s.Send(payload.toStdString());
    s.Run(0.3); // several cycles at the default interval
    const Received r = s.Take();
    // In the first cycle after the write, before its 78, and only there.
    int firstEnd = 0;
    while (firstEnd < r.frames.size() && r.frames[firstEnd].key != "78")
        ++firstEnd;
    QVERIFY(firstEnd < r.frames.size());
    int inFirst = 0;
    for (int i = 0; i < firstEnd; ++i)
        if (r.frames[i].key == key) {
            ++inFirst;
            QCOMPARE(Number(r.frames[i].value), kept);
        }
    QCOMPARE(inFirst, 1);
    QCOMPARE(r.Count(key), 1);
    QCOMPARE(s.robot.Params().Get(Param::AngleP), kept);
}

void TestSimSession::truthLog() {
    // The noise-free state after every control period, and each command
    // applied at the time it took effect.
    std::ostringstream truth;
    Station s;
    s.robot.SetTruthLog(&truth);
    s.Run(0.5);
    s.Send("A2/20");
    const std::int64_t applied = s.robot.TimeMs();
    s.Run(0.5);
    std::istringstream in(truth.str());
    std::string line;
    std::getline(in, line);
    QCOMPARE(QString::fromStdString(line),
             QString("time_ms,pitch_deg,speed_cm_s,yaw_rate_deg_s,pwm"));
    int rows = 0;
    std::int64_t last = 0;
    std::vector<std::string> notes;
    while (std::getline(in, line)) {
        if (line.rfind("#applied,", 0) == 0) {
            notes.push_back(line);
            continue;
        }
        const QStringList cells = QString::fromStdString(line).split(',');
        QCOMPARE(cells.size(), 5);
        last = cells[0].toLongLong();
        ++rows;
        // The last row is the state now: the pitch the robot has, unrounded.
        if (last == s.robot.TimeMs())
            QVERIFY(std::fabs(cells[1].toDouble() - s.robot.PitchDeg()) < 1e-5);
    }
    QCOMPARE(rows, kStepsPerSecond);
    QCOMPARE(last, s.robot.TimeMs());
    QCOMPARE(notes.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(notes[0]), QString("#applied,%1,A2/20").arg(applied));
}

void TestSimSession::feedbackInterval_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("perSecond"); // -1: streaming
    QTest::newRow("default") << "" << 1000 / int(Info(Param::FeedbackMs).defaultValue);
    QTest::newRow("100 ms") << "F2/100" << 10;
    QTest::newRow("20 ms") << "F2/20" << 50;
    QTest::newRow("feedback off") << "A9/0" << 0;
    QTest::newRow("1 ms streams") << "F2/1" << -1;
    QTest::newRow("0 ms streams") << "F2/0" << -1;
}

void TestSimSession::feedbackInterval() {
    QFETCH(QString, command);
    QFETCH(int, perSecond);
    Station s;
    if (!command.isEmpty())
        s.Send(command.toStdString());
    s.Take();
    if (perSecond < 0) {
        // Without a socket there is no drain: the session tops up to its low
        // water mark and stops there.
        s.Run(1);
        QVERIFY(s.session->Pending().size() >= Session::kStreamLowWater);
        QVERIFY(s.session->Pending().size() < 2 * Session::kStreamLowWater);
        s.session->Consume(s.session->Pending().size());
        s.session->Pump();
        QVERIFY(s.session->Pending().size() >= Session::kStreamLowWater);
        return;
    }
    s.Run(2);
    const int cycles = s.Take().Count("78");
    QVERIFY2(std::abs(cycles - 2 * perSecond) <= 1, qPrintable(QString::number(cycles)));
}

void TestSimSession::setpointCommands_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("turn");
    const auto frames = [](std::initializer_list<const char*> payloads) {
        QByteArray bytes;
        for (const char* p : payloads)
            bytes += QByteArray::fromStdString(station::protocol::BuildFrame(p));
        return bytes;
    };
    QByteArray badSum = frames({"A2/77"});
    badSum[badSum.size() - 2] = char(badSum[badSum.size() - 2] + 1);
    QTest::newRow("speed") << frames({"A2/50"}) << 50.0 << 0.0;
    QTest::newRow("left turn") << frames({"A3/30"}) << 0.0 << 30.0;
    QTest::newRow("right turn, blanks") << frames({"A3/ -45 "}) << 0.0 << -45.0;
    QTest::newRow("decimal comma") << frames({"A2/12,5"}) << 12.5 << 0.0;
    QTest::newRow("beyond full scale")
        << frames({"A2/1000", "A3/-1000"}) << kSpeedFullScale << -kTurnFullScale;
    QTest::newRow("stop") << frames({"A2/50", "A3/20", "A0/0"}) << 0.0 << 0.0;
    QTest::newRow("unparseable value ignored")
        << frames({"A2/40", "A2/fast", "A3/"}) << 40.0 << 0.0;
    QTest::newRow("bad checksum ignored") << frames({"A2/50"}) + badSum << 50.0 << 0.0;
    QTest::newRow("unknown code ignored") << frames({"Z9/5", "A2/5", "22/99"}) << 5.0 << 0.0;
}

void TestSimSession::setpointCommands() {
    QFETCH(QByteArray, input);
    QFETCH(double, speed);
    QFETCH(double, turn);
    Station s;
    // Byte by byte: framing must not depend on how reads split the stream.
    for (char c : input)
        s.session->Receive(std::string_view(&c, 1));
    s.Run(0.2);
    const Received r = s.Take();
    QCOMPARE(Number(r.Last("22")), speed);
    QCOMPARE(Number(r.Last("23")), turn);
}

void TestSimSession::patrolAndStop() {
    Station s;
    s.Send("E7/30");
    s.Send("A8/1");
    s.Run(2);
    Received r = s.Take();
    QCOMPARE(Number(r.Last("22")), 30.0);
    QVERIFY(Number(r.Last("24")) > 10); // moving
    s.Send("A0/0");
    r = s.Take();
    QCOMPARE(r.Last("28"), QString("0")); // the station's patrol field follows
    s.Run(0.2);
    QCOMPARE(Number(s.Take().Last("22")), 0.0);
}

void TestSimSession::righting_data() {
    QTest::addColumn<QString>("payload");
    QTest::newRow("console reset") << "reset";
    QTest::newRow("console reset, blanks") << " reset ";
    QTest::newRow("stop while fallen") << "A0/0";
}

void TestSimSession::righting() {
    QFETCH(QString, payload);
    Station s;
    s.Send("B1/0");
    s.Send("B3/0");
    for (int i = 0; i < 30 && s.Take().Last("81") != "1"; ++i)
        s.Run(1);
    QCOMPARE(s.Take().Last("81"), QString());
    s.Run(0.5);
    QCOMPARE(s.Take().Last("81"), QString("1"));
    s.Send("B1/40");
    s.Send("B3/3");
    s.Send(payload.toStdString());
    s.Run(5);
    const Received r = s.Take();
    QCOMPARE(r.Count("81"), r.Count("78"));
    QCOMPARE(r.Last("81"), QString("0"));
    QVERIFY(std::abs(Number(r.Last("02"))) < 10);
}

void TestSimSession::survivesGarbage() {
    std::ostringstream log;
    Station s(&log);
    Rng rng(42);
    std::string junk(200 * 1024, '\0');
    for (char& c : junk)
        c = static_cast<char>(rng.Next());
    s.session->Receive(junk);
    s.session->Receive("\n");
    // A line with no end in sight, fed in pieces.
    const std::string endless(Session::kMaxLineBytes / 4, 'x');
    for (int i = 0; i < 8; ++i)
        s.session->Receive(endless);
    s.Send("A2/33"); // glued to the endless line: dropped with it
    s.Send("A3/-12");
    s.Run(0.2);
    const Received r = s.Take();
    QCOMPARE(r.broken, 0);
    QCOMPARE(Number(r.Last("22")), 0.0);
    QCOMPARE(Number(r.Last("23")), -12.0);
    QCOMPARE(s.session->Statistics().overlong, 1u);
    QVERIFY(s.session->Statistics().ignored > 0);
    QCOMPARE(s.session->Statistics().commands, 1u);
    const std::string text = log.str();
    QVERIFY(text.find("bad checksum") != std::string::npos);
    QVERIFY(text.find("rx A3/-12") != std::string::npos);
    QVERIFY(text.find('\n') != std::string::npos);
    // Every logged line is printable: garbage is escaped.
    QVERIFY(std::all_of(text.begin(), text.end(),
                        [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }));
}

// A station frame whose checksum byte is 0x0A ends in two line feeds. The
// robot's line reader cuts it short and rejects both pieces, as a robot does,
// so a station that sends such frames sees them lost; the same value written
// with one more trailing zero arrives.
void TestSimSession::lineFeedChecksumIsLost_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("mended"); // empty: console text, no mended form
    QTest::addColumn<double>("value");
    QTest::newRow("exposure 10") << QByteArray("F4/10") << QByteArray("F4/10.0") << 10.0;
    QTest::newRow("angle P 44") << QByteArray("B1/44") << QByteArray("B1/44.0") << 44.0;
    QTest::newRow("speed 08") << QByteArray("A2/08") << QByteArray("A2/08.0") << 8.0;
    // "defaults" with five blanks and two tabs, which the console trims.
    QTest::newRow("console defaults") << QByteArray("defaults     \t\t") << QByteArray() << 0.0;
}

void TestSimSession::lineFeedChecksumIsLost() {
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, mended);
    QFETCH(double, value);
    QCOMPARE(int(station::protocol::Checksum(payload.toStdString())), 0x0A);
    std::ostringstream log;
    Station s(&log);
    s.Send("A2/50");
    s.Send("B1/30");
    const auto current = [&]() -> double {
        const std::string code = payload.left(2).toStdString();
        if (code == "A2")
            return s.robot.Current().speedSetpoint;
        if (const std::optional<Param> p = FindParamByCode(code))
            return s.robot.Params().Get(*p);
        return s.robot.Params().Get(Param::AngleP); // what "defaults" would reset
    };
    const double before = current();
    const Session::Stats stats = s.session->Statistics();
    s.Take();

    s.session->Receive((payload + "\n\n").toStdString());
    QCOMPARE(current(), before);
    QCOMPARE(s.session->Statistics().commands, stats.commands);
    QCOMPARE(s.session->Statistics().console, stats.console);
    QCOMPARE(s.session->Statistics().ignored, stats.ignored + 2);
    QCOMPARE(s.session->Pending().size(), std::size_t(0)); // no parameter dump either
    QVERIFY(log.str().find("(ignored: bad checksum)") != std::string::npos);
    QVERIFY(log.str().find("(ignored: empty line)") != std::string::npos);

    if (mended.isEmpty())
        return;
    QVERIFY(station::protocol::Checksum(mended.toStdString()) != 0x0A);
    s.Send(mended.toStdString());
    QCOMPARE(current(), value);
    QCOMPARE(s.session->Statistics().commands, stats.commands + 1);
}

void TestSimSession::outputBoundedForAStationThatNeverReads_data() {
    QTest::addColumn<QByteArrayList>("flood");
    QTest::newRow("defaults") << QByteArrayList{"defaults"};
    QTest::newRow("patrol on and off") << QByteArrayList{"A8/1", "A0/0"};
}

// A station that sends without ever reading: what the robot queues for it
// stays bounded, telemetry gives way before replies, what is dropped is
// counted and logged once, and once the station reads it gets whole frames
// and fresh telemetry.
void TestSimSession::outputBoundedForAStationThatNeverReads() {
    QFETCH(QByteArrayList, flood);
    // The most a robot may hold for one station.
    constexpr std::size_t kQueueBound = 1024 * 1024;
    std::ostringstream log;
    Station s(&log);
    s.Send("F2/5"); // a cycle every control period
    s.Take();
    std::size_t peak = 0;
    for (int i = 0; i < 30 * kStepsPerSecond; ++i) {
        s.Run(1.0 / kStepsPerSecond);
        peak = std::max(peak, s.session->Pending().size());
    }
    const Session::Stats& stats = s.session->Statistics();
    QVERIFY(stats.droppedCycles > 0);
    QCOMPARE(stats.droppedFrames, 0u);
    // Telemetry left room: a reply still gets in, whole.
    s.Send("defaults");
    QCOMPARE(stats.droppedFrames, 0u);
    QVERIFY(s.session->Pending().ends_with(station::protocol::BuildFrame("97/1")));

    std::string burst;
    for (int i = 0; i < 1000; ++i)
        for (const QByteArray& payload : flood)
            burst += station::protocol::BuildFrame(payload.toStdString());
    for (int round = 0; round < 2000 && stats.droppedFrames == 0; ++round) {
        s.session->Receive(burst);
        s.Run(1.0 / kStepsPerSecond);
        peak = std::max(peak, s.session->Pending().size());
    }
    QVERIFY2(peak <= kQueueBound, qPrintable(QString::number(peak)));
    QVERIFY(stats.droppedFrames > 0);
    QCOMPARE(stats.peakPending, peak);
    const std::uint64_t cycles = stats.droppedCycles, frames = stats.droppedFrames;

    // Still served: the command takes effect, and once the station has read
    // everything (all of it whole frames), telemetry flows again.
    s.Send("A2/37");
    Received r = s.Take();
    QCOMPARE(r.broken, 0);
    s.Run(1); // "defaults" above set the interval back to 50 ms
    r = s.Take();
    QVERIFY2(r.Count("78") >= 19, qPrintable(QString::number(r.Count("78"))));
    QCOMPARE(Number(r.Last("22")), 37.0);
    QCOMPARE(stats.droppedCycles, cycles);
    QCOMPARE(stats.droppedFrames, frames);

    // One line when telemetry stops, one when replies go too, one when the
    // queue has drained.
    const QString text = QString::fromStdString(log.str());
    QCOMPARE(text.count("telemetry dropped until the station reads"), 1);
    QCOMPARE(text.count("replies dropped too"), 1);
    QCOMPARE(text.count("tx queue drained"), 1);
    QVERIFY(text.contains(QString("tx queue drained: %1 telemetry cycles and %2 other frames")
                              .arg(cycles)
                              .arg(frames)));
}

QTEST_GUILESS_MAIN(TestSimSession)
#include "tst_sim_session.moc"
