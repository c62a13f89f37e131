// The live outputs end to end with real parts: the main window connected to
// the loopback robot, its Foxglove endpoint read by the protocol's own
// client (@foxglove/ws-protocol under Node, tests/js/live/viewers.js), and
// its MQTT bridge publishing to Debian's mosquitto broker, read with
// mosquitto_sub. Everything on 127.0.0.1.
#include "app/station_options.h"
#include "live/live_feature.h"
#include "recording/recording_feature.h"
#include "station_fixture.h"
#include "telemetry_cycle.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <csignal>
#include <random>

namespace {

using station::live::BridgeStats;

qint64 WallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// What a batch of values looks like from the robot: field 01 at 200 a
// second with noise and a step that returns, field 02 at 20 a second on a
// slow swing; as texts with the robot's two decimals.
QStringList RobotValues(int batch, int count) {
    static std::mt19937 noise(40);
    std::normal_distribution<double> n(0.0, 0.8);
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const int k = batch * count + i;
        const double step = (k % 200) >= 80 && (k % 200) < 120 ? 25.0 : 0.0;
        out << QStringLiteral("01/%1").arg(3.0 + step + n(noise), 0, 'f', 2);
        if (k % 10 == 0)
            out << QStringLiteral("02/%1").arg(40.0 * std::sin(k / 400.0), 0, 'f', 2);
    }
    return out;
}

struct Viewer {
    int index = -1;
    int heavy = 0; // field values too long to be listed
    // [topic, receive time (ns), payload]
    QList<std::tuple<QString, qint64, QJsonObject>> messages;
};

QList<Viewer> ParseViewers(const QByteArray& out) {
    QList<Viewer> viewers;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        Viewer v;
        v.index = o.value("viewer").toInt();
        v.heavy = o.value("heavy").toInt();
        for (const QJsonValue& m : o.value("messages").toArray()) {
            const QJsonArray a = m.toArray();
            v.messages.append({a[0].toString(), a[1].toString().toLongLong(), a[2].toObject()});
        }
        viewers << v;
    }
    return viewers;
}

// The field values of a viewer's messages, as "key/text", but for the
// fixture's own marks in field 10 and the end mark.
QStringList FieldValues(const Viewer& v) {
    QStringList out;
    for (const auto& [topic, ns, p] : v.messages)
        if (topic == "/field" && p["key"].toString() != "10" && p["text"].toString() != "end")
            out << p["key"].toString() + "/" + p["text"].toString();
    return out;
}

// A broker of our own on a free loopback port.
class Broker {
public:
    bool start(quint16 port) {
        port_ = port;
        QFile conf(dir_.filePath("mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(
            QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n").arg(port).toLatin1());
        conf.close();
        return restart();
    }
    bool restart() {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("mosquitto", {"-c", dir_.filePath("mosquitto.conf")});
        if (!process_.waitForStarted(5000))
            return false;
        // Up once it takes a connection.
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(200))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    ~Broker() { kill(); }
    quint16 port() const { return port_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// mosquitto_sub on `topic`: every message as "topic payload" lines.
class Subscriber {
public:
    void start(quint16 port, const QString& topic, int count = 0) {
        QStringList args{"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-v"};
        if (count > 0)
            args << "-C" << QString::number(count);
        process_.start("mosquitto_sub", args);
        process_.waitForStarted(5000);
    }
    // Waits until a line equal to `line` has come.
    bool waitForLine(const QString& line, int ms = 10000) {
        QDeadlineTimer deadline(ms);
        while (!lines().contains(line)) {
            if (deadline.hasExpired())
                return false;
            process_.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
        return true;
    }
    QStringList lines() {
        out_ += process_.readAllStandardOutput();
        return QString::fromUtf8(out_).split('\n', Qt::SkipEmptyParts);
    }
    bool finish(int ms = 10000) { return process_.waitForFinished(ms); }
    ~Subscriber() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    QByteArray out_;
};

} // namespace

class TestLive : public QObject, private StationFixture {
    Q_OBJECT

    ConfigHome config_;

    // Starts the window with these live options; true once it is connected
    // to the robot and the outputs asked for are up.
    bool startStation(station::app::StationOptions options) {
        setUpStation();
        options.host = "127.0.0.1";
        options.port = QString::number(robot->port());
        form->ApplyStartOptions(options);
        return form->Live() != nullptr && connectRobot();
    }
    QString endpointUrl() const { return "ws://" + form->Live()->Endpoint()->Stats().address; }

    // Starts the viewers; true once each has had a field value (the
    // fixture's marks are sent meanwhile).
    bool startViewers(QProcess& node, int count, int stalled) {
        node.setWorkingDirectory(QStringLiteral(LIVE_JS_DIR));
        node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.start("node",
                   {"viewers.js", endpointUrl(), QString::number(count), QString::number(stalled)});
        if (!node.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(30000);
        QByteArray out;
        while (!out.contains("ready\n")) {
            if (deadline.hasExpired() || node.state() != QProcess::Running)
                return false;
            if (!deliver({}))
                return false;
            node.waitForReadyRead(20);
            out += node.readAllStandardOutput();
        }
        return true;
    }
    // Sends the end mark; the viewers' lists once they have it.
    QList<Viewer> finishViewers(QProcess& node) {
        if (!deliver({"11/end"}))
            return {};
        QDeadlineTimer deadline(60000);
        while (node.state() == QProcess::Running && !deadline.hasExpired()) {
            node.waitForFinished(20);
            QCoreApplication::processEvents();
        }
        if (node.state() != QProcess::NotRunning || node.exitCode() != 0) {
            qWarning("viewers did not finish (exit code %d)", node.exitCode());
            return {};
        }
        // "ready" was read by startViewers.
        return ParseViewers(node.readAllStandardOutput());
    }

private slots:
    void initTestCase() { QVERIFY(config_.install()); }
    void cleanup() { tearDownStation(); }

    // Every value the robot sent reaches every viewer, in order, with the
    // time it arrived, and each CCD scan whole; the three viewers see one
    // session.
    void threeViewersGetEveryValueInOrder() {
        station::app::StationOptions o;
        o.livePort = 0;
        QVERIFY(startStation(o));
        QVERIFY(LogLines(*form).join('\n').contains(
            QRegularExpression("live: Foxglove WebSocket endpoint on ws://127\\.0\\.0\\.1:\\d+ "
                               "\\(bind address 127\\.0\\.0\\.1\\)")));
        QProcess node;
        QVERIFY(startViewers(node, 3, 0));

        QStringList sent;
        QList<std::pair<qint64, qint64>> windows; // per value: arrived between
        int heavy = 0;
        const std::vector<std::string> cycle = TelemetryCyclePayloads();
        for (int batch = 0; batch < 20; ++batch) {
            QStringList values = RobotValues(batch, 25);
            if (batch % 5 == 0) // 20 a second against 200: one cycle now and then
                for (const std::string& p : cycle)
                    if (!p.starts_with("10/")) // field 10 is the fixture's
                        values << QString::fromStdString(p);
            const qint64 before = WallNs();
            QVERIFY(deliver(values));
            const qint64 after = WallNs();
            for (const QString& v : values) {
                // The CCD lines are only counted by the viewers.
                if (v.size() - 3 > 40) {
                    ++heavy;
                    continue;
                }
                sent << v;
                windows.append({before, after});
            }
            QTest::qWait(batch % 2 ? 1 : 30);
        }
        const QList<Viewer> viewers = finishViewers(node);
        QCOMPARE(viewers.size(), 3);

        QList<qint64> firstTimes;
        for (const Viewer& v : viewers) {
            QCOMPARE(FieldValues(v), sent);
            QCOMPARE(v.heavy, heavy);
            QList<qint64> times;
            qint64 last = 0;
            int scans = 0;
            int i = 0;
            for (const auto& [topic, ns, p] : v.messages) {
                QVERIFY2(ns >= last, "receive times go back");
                last = ns;
                if (topic == "/ccd") {
                    // The scan holds the cycle's lines as the test reads them.
                    const QStringList raw =
                        QString::fromStdString(cycle[22].substr(3)).split(',', Qt::SkipEmptyParts);
                    const QJsonArray got = p["raw"].toArray();
                    QCOMPARE(got.size(), 128);
                    for (int k = 0; k < 128; ++k)
                        QCOMPARE(got[k].toInt(), raw[k].toInt());
                    QCOMPARE(p["threshold"].toInt(), 1800);
                    QCOMPARE(p["edgePixels"].toInt(), 10);
                    ++scans;
                }
                if (topic != "/field" || p["key"].toString() == "10" ||
                    p["text"].toString() == "end")
                    continue;
                // Two milliseconds for the clocks' reading in the test.
                const auto [before, after] = windows[i++];
                QVERIFY2(ns >= before - 2'000'000 && ns <= after + 2'000'000,
                         qPrintable(QStringLiteral("value %1 at %2 outside [%3, %4]")
                                        .arg(i)
                                        .arg(ns)
                                        .arg(before)
                                        .arg(after)));
                const QString text = p["text"].toString();
                QCOMPARE(p["value"].toDouble(), text.toDouble());
                times << ns;
            }
            QCOMPARE(scans, 4);
            if (firstTimes.isEmpty())
                firstTimes = times;
            QCOMPARE(times, firstTimes);
        }
        const auto stats = form->Live()->Endpoint()->Stats();
        QCOMPARE(stats.dropped, 0u);
        QCOMPARE(stats.queueDropped, 0u);
    }

    // A viewer that stops reading loses messages and is let go; the two
    // that read keep every one.
    void stalledViewerIsLetGo() {
        station::app::StationOptions o;
        o.livePort = 0;
        QVERIFY(startStation(o));
        QProcess node;
        QVERIFY(startViewers(node, 3, 1));

        // Long CCD lines to fill the stalled viewer's buffers, with a
        // numbered short value after each few.
        const std::string raw = TelemetryCyclePayloads()[22];
        QStringList light;
        int heavy = 0;
        for (int batch = 0; batch < 100; ++batch) {
            QStringList values;
            for (int i = 0; i < 400; ++i) {
                values << QString::fromStdString(raw.substr(0, raw.size() - 4)) +
                              QString::number(batch * 1000 + i) + ",";
                ++heavy;
                if (i % 50 == 0) {
                    values << QStringLiteral("01/%1").arg(batch * 1000 + i);
                    light << values.back();
                }
            }
            QVERIFY(deliver(values));
            // At a pace the endpoint keeps up with, also in a sanitizer
            // build: what it loses is the stalled viewer's alone.
            QTest::qWait(20);
        }
        // Let go once it has taken nothing for the stall limit.
        QTRY_COMPARE_WITH_TIMEOUT(form->Live()->Endpoint()->Stats().viewersLetGo, 1u, 30000);
        QCOMPARE(form->Live()->Endpoint()->Stats().viewers, 2);
        // The log tells the loss (its count at most once a minute) and the
        // viewer let go.
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(*form).contains("live: a viewer that read nothing for "
                                                          "10 s was disconnected (1 so far)"),
                                 5000);
        QVERIFY(LogLines(*form).join('\n').contains(
            QRegularExpression("live: [1-9]\\d* messages not sent to slow viewers so far")));
        const QList<Viewer> viewers = finishViewers(node);
        QCOMPARE(viewers.size(), 2);
        for (const Viewer& v : viewers) {
            QCOMPARE(FieldValues(v), light);
            QCOMPARE(v.heavy, heavy);
        }
        const auto stats = form->Live()->Endpoint()->Stats();
        QVERIFY(stats.dropped > 0);
        QCOMPARE(stats.queueDropped, 0u);
    }

    // With no option and no setting nothing listens or connects; a setting
    // alone turns the endpoint on, and an option wins over it.
    void offUnlessAskedFor() {
        config_.removeSettings();
        setUpStation();
        form->ApplyStartOptions({});
        QVERIFY(form->Live() == nullptr);
        tearDownStation();

        const quint16 port = FreePort();
        QDir().mkpath(QFileInfo(config_.settingsFile()).path());
        QFile ini(config_.settingsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[live]\nport=%1\nbind=127.0.0.1\n").arg(port).toLatin1());
        ini.close();
        setUpStation();
        form->ApplyStartOptions({});
        QVERIFY(form->Live() != nullptr && form->Live()->Endpoint() != nullptr);
        QCOMPARE(form->Live()->Endpoint()->Stats().address,
                 QStringLiteral("127.0.0.1:%1").arg(port));
        QVERIFY(form->Live()->Bridge() == nullptr);
        tearDownStation();

        station::app::StationOptions o;
        o.livePort = 0;
        setUpStation();
        form->ApplyStartOptions(o);
        QVERIFY(form->Live()->Endpoint()->Stats().address !=
                QStringLiteral("127.0.0.1:%1").arg(port));
        config_.removeSettings();
    }

    // A port in use: one line, and the station goes on without the
    // endpoint; an address that is not this machine's: the same.
    void endpointThatCannotListen_data() {
        QTest::addColumn<QString>("bind");
        QTest::addColumn<bool>("portInUse");
        QTest::newRow("port in use") << QString() << true;
        QTest::newRow("not this machine's address") << "192.0.2.1" << false;
        QTest::newRow("no address") << "robot.local" << false;
    }
    void endpointThatCannotListen() {
        QFETCH(QString, bind);
        QFETCH(bool, portInUse);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        station::app::StationOptions o;
        o.livePort = portInUse ? holder.serverPort() : FreePort();
        if (!bind.isEmpty())
            o.liveBind = bind;
        setUpStation();
        form->ApplyStartOptions(o);
        QVERIFY(form->Live() != nullptr);
        QVERIFY(form->Live()->Endpoint() == nullptr);
        const QString log = LogLines(*form).join('\n');
        QVERIFY2(log.contains(QRegularExpression("^live: the (Foxglove endpoint cannot listen "
                                                 "on .*; the station goes on without it|bind "
                                                 "address '.*' is no IP address.*)$",
                                                 QRegularExpression::MultilineOption)),
                 qPrintable(log));
        QVERIFY(connectRobot());
        QVERIFY(deliver({"01/1.5"}));
        QCOMPARE(form->Field("01")->text(), QString("1.5"));
        QVERIFY(reports.isEmpty());
    }

    // Each field's value under its topic, the last one retained; "online"
    // retained; a broker killed and restarted is reached again within the
    // backoff, the values meanwhile counted as missed and the last one
    // published again; "offline" when the station closes.
    void mqttBridgeThroughABrokerRestart() {
        Broker broker;
        QVERIFY(broker.start(FreePort()));
        station::app::StationOptions o;
        o.mqtt = QStringLiteral("127.0.0.1:%1").arg(broker.port());
        o.mqttRobot = "car/7"; // a level separator in a name is no level
        QVERIFY(startStation(o));
        const station::live::MqttBridge* bridge = form->Live()->Bridge();
        QVERIFY(bridge != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(bridge->Stats().state, BridgeStats::State::Connected, 10000);

        Subscriber all;
        all.start(broker.port(), "robot-station/car_7/#");
        QVERIFY(all.waitForLine("robot-station/car_7/status online"));
        QStringList values = RobotValues(0, 40);
        QVERIFY(deliver(values));
        form->SendFrame("A1/2.5", true);
        QVERIFY(all.waitForLine("robot-station/car_7/sent A1/2.5"));
        QStringList got;
        for (const QString& line : all.lines())
            if (line.startsWith("robot-station/car_7/field/01 ") ||
                line.startsWith("robot-station/car_7/field/02 "))
                got << line.mid(QString("robot-station/car_7/field/").size()).replace(' ', '/');
        QCOMPARE(got, values);

        // The broker goes away; the values sent meanwhile cannot be
        // published.
        broker.kill();
        QTRY_COMPARE_WITH_TIMEOUT(bridge->Stats().state, BridgeStats::State::Waiting, 10000);
        const std::uint64_t missedBefore = bridge->Stats().missed;
        const QStringList whileAway = RobotValues(1, 30);
        QVERIFY(deliver(whileAway));
        QTest::qWait(1500);
        QVERIFY(bridge->Stats().missed >= missedBefore + whileAway.size());
        QVERIFY(broker.restart());
        // Tries at 0.5 s, 1 s, 2 s, 4 s ... after the loss: back within the
        // wait that follows, 8 s at most here.
        QTRY_COMPARE_WITH_TIMEOUT(bridge->Stats().connects, 2u, 9000);
        QCOMPARE(bridge->Stats().state, BridgeStats::State::Connected);
        QVERIFY(bridge->Stats().attempts >= 1);
        QString last01;
        for (const QString& v : whileAway)
            if (v.startsWith("01/"))
                last01 = v.mid(3);
        Subscriber retained;
        retained.start(broker.port(), "robot-station/car_7/field/01", 1);
        QVERIFY(retained.finish());
        QCOMPARE(retained.lines(), QStringList{"robot-station/car_7/field/01 " + last01});
        QVERIFY(LogLines(*form).join('\n').contains(
            QRegularExpression("mqtt: \\d+ messages not published while the broker was away")));

        tearDownStation();
        Subscriber status;
        status.start(broker.port(), "robot-station/car_7/status", 1);
        QVERIFY(status.finish());
        QCOMPARE(status.lines(), QStringList{"robot-station/car_7/status offline"});
    }

    // The station menu's entry turns the endpoint on (listening on
    // 127.0.0.1 at the port the settings name) and off (the port closed),
    // and remembers each choice; turned off in the settings, a port set
    // beside it does not start it.
    void menuTurnsTheEndpointOnAndOff() {
        const quint16 port = FreePort();
        config_.removeSettings();
        {
            QSettings settings(config_.settingsFile(), QSettings::IniFormat);
            settings.setValue("live/port", port);
            settings.setValue("live/endpoint-on", false);
        }
        setUpStation();
        station::app::StationOptions o;
        o.host = "127.0.0.1";
        o.port = QString::number(robot->port());
        form->ApplyStartOptions(o);
        QAction* action = form->StationAction("live-endpoint");
        QVERIFY(action->isCheckable() && action->isEnabled());
        QVERIFY(!action->isChecked());
        QVERIFY(form->Live() == nullptr);
        const auto reachable = [port] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            return s.waitForConnected(2000);
        };
        QVERIFY(!reachable());
        const auto remembered = [this] {
            return QSettings(config_.settingsFile(), QSettings::IniFormat)
                .value("live/endpoint-on");
        };

        action->trigger();
        QVERIFY(action->isChecked());
        QVERIFY(form->Live() != nullptr && form->Live()->Endpoint() != nullptr);
        QCOMPARE(form->Live()->Endpoint()->Stats().address,
                 QStringLiteral("127.0.0.1:%1").arg(port));
        QVERIFY(reachable());
        QCOMPARE(remembered(), QVariant(true));
        QVERIFY(form->Live()->Bridge() == nullptr); // the bridge stays as it was

        action->trigger();
        QVERIFY(!action->isChecked());
        QVERIFY(form->Live() == nullptr);
        QVERIFY(!reachable());
        QCOMPARE(remembered().toBool(), false);
        config_.removeSettings();
    }

    // A note the operator writes reaches a viewer on /note and the broker
    // under .../note, with the time the chord was pressed; the typing time
    // is not in it.
    void operatorNoteReachesBothOutputs() {
        Broker broker;
        QVERIFY(broker.start(FreePort()));
        station::app::StationOptions o;
        o.livePort = 0;
        o.mqtt = QStringLiteral("127.0.0.1:%1").arg(broker.port());
        o.mqttRobot = "car3";
        QVERIFY(startStation(o));
        QTRY_COMPARE_WITH_TIMEOUT(form->Live()->Bridge()->Stats().state,
                                  BridgeStats::State::Connected, 10000);
        Subscriber notes;
        notes.start(broker.port(), "robot-station/car3/note");
        QProcess node;
        QVERIFY(startViewers(node, 1, 0));
        QTemporaryDir dir;
        form->Recording().Start(dir.filePath("run.csv").toStdString());
        QVERIFY(form->Recording().IsRecording());
        const QString text = QStringLiteral("Kp 30 \"wobbles\" 振荡");
        QTimer::singleShot(400, [text] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr && dialog->objectName() == "NoteDialog");
            dialog->setTextValue(text);
            dialog->accept();
        });
        const qint64 before = WallNs();
        form->StationAction("note")->trigger();
        const qint64 after = WallNs();
        QVERIFY(after - before >= 300'000'000); // the dialog was up that long
        QVERIFY(notes.waitForLine("robot-station/car3/note note: " + text));
        const QList<Viewer> viewers = finishViewers(node);
        QCOMPARE(viewers.size(), 1);
        int found = 0;
        for (const auto& [topic, ns, p] : viewers[0].messages) {
            if (topic != "/note" || p["source"].toString() != "operator")
                continue;
            ++found;
            QCOMPARE(p["text"].toString(), text);
            QCOMPARE(p["topic"].toString(), QString());
            // Timed when the action fired, not when the dialog closed.
            QVERIFY2(ns >= before - 2'000'000 && ns <= before + 200'000'000,
                     qPrintable(QStringLiteral("%1 not near %2").arg(ns).arg(before)));
        }
        QCOMPARE(found, 1);
        form->Recording().Stop();
    }

    // A station killed hard leaves "offline" behind: the broker publishes
    // the will. The real binary, killed with SIGKILL.
    void willWhenKilled() {
        Broker broker;
        QVERIFY(broker.start(FreePort()));
        QProcess station;
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(QStringLiteral(ROBOT_STATION_BIN),
                      {"-platform", "offscreen", "--mqtt",
                       QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--mqtt-robot", "car9"});
        QVERIFY(station.waitForStarted(10000));
        Subscriber online;
        online.start(broker.port(), "robot-station/car9/status");
        QVERIFY(online.waitForLine("robot-station/car9/status online", 20000));
        station.kill(); // SIGKILL: no offline of its own
        QVERIFY(station.waitForFinished(10000));
        QVERIFY(online.waitForLine("robot-station/car9/status offline", 20000));
        Subscriber retained;
        retained.start(broker.port(), "robot-station/car9/status", 1);
        QVERIFY(retained.finish());
        QCOMPARE(retained.lines(), QStringList{"robot-station/car9/status offline"});
    }

    // A broker that is not there: retried with backoff, the station goes on.
    void brokerNotThere() {
        station::app::StationOptions o;
        o.mqtt = QStringLiteral("127.0.0.1:%1").arg(FreePort());
        QVERIFY(startStation(o));
        const station::live::MqttBridge* bridge = form->Live()->Bridge();
        QTRY_VERIFY_WITH_TIMEOUT(bridge->Stats().attempts >= 3, 10000);
        QCOMPARE(bridge->Stats().state, BridgeStats::State::Waiting);
        QVERIFY(deliver({"01/2.5"}));
        QCOMPARE(form->Field("01")->text(), QString("2.5"));
        QVERIFY(LogLines(*form).join('\n').contains(
            QRegularExpression("^mqtt: cannot reach broker 127\\.0\\.0\\.1:\\d+: Connection "
                               "refused; trying again with backoff$",
                               QRegularExpression::MultilineOption)));
        QVERIFY(reports.isEmpty());
    }
};

QTEST_MAIN(TestLive)
#include "tst_live.moc"
