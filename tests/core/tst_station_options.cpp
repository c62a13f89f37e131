// The command line: what each good command line gives the window, the
// message and exit code 2 of each bad one, and --help / --version answered
// before any window system would be touched.
#include "app/station_options.h"

#include <QtTest>

using station::app::EarlyOutcome;
using station::app::ParseOutcome;
using station::app::ParseStationOptions;
using Action = ParseOutcome::Action;

namespace {

QStringList Args(const QString& line) {
    QStringList a{"robot-station"};
    if (!line.isEmpty())
        a += line.split(' ');
    return a;
}

// The options as one line of text, so that a table row states them plainly.
QString Describe(const station::app::StationOptions& o) {
    QStringList parts;
    if (o.host)
        parts << "host=" + *o.host;
    if (o.port)
        parts << "port=" + *o.port;
    if (o.connect)
        parts << "connect";
    if (o.autoReconnect)
        parts << "auto-reconnect";
    if (o.dashboard)
        parts << "dashboard";
    if (!o.plotKeys.isEmpty())
        parts << "plot=" + o.plotKeys.join(',');
    if (o.ccdHistory)
        parts << "ccd-history";
    if (o.sweep)
        parts << "sweep";
    if (o.recordFile)
        parts << "record=" + *o.recordFile;
    if (o.paramsFile)
        parts << "params=" + *o.paramsFile;
    if (o.reviewFile)
        parts << "review=" + *o.reviewFile;
    if (o.compareFile)
        parts << "compare=" + *o.compareFile;
    if (o.livePort)
        parts << "live-port=" + QString::number(*o.livePort);
    if (o.liveBind)
        parts << "live-bind=" + *o.liveBind;
    if (o.mqtt)
        parts << "mqtt=" + *o.mqtt;
    if (o.mqttRobot)
        parts << "mqtt-robot=" + *o.mqttRobot;
    return parts.join(' ');
}

} // namespace

class TestStationOptions : public QObject {
    Q_OBJECT

private slots:
    void goodCommandLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("options");
        QTest::newRow("none: as specified") << ""
                                            << "";
        QTest::newRow("host and port") << "--host 127.0.0.9 --port 8090"
                                       << "host=127.0.0.9 port=8090";
        QTest::newRow("with =") << "--host=robot.local --port=1"
                                << "host=robot.local port=1";
        QTest::newRow("single dash") << "-host 127.0.0.1 -connect"
                                     << "host=127.0.0.1 connect";
        QTest::newRow("highest port") << "--port 65535"
                                      << "port=65535";
        QTest::newRow("the run script's") << "--host 127.0.0.1 --port 8090 --connect --dashboard"
                                          << "host=127.0.0.1 port=8090 connect dashboard";
        QTest::newRow("auto-reconnect") << "--auto-reconnect"
                                        << "auto-reconnect";
        QTest::newRow("ccd history with the dashboard") << "--ccd-history --dashboard"
                                                        << "dashboard ccd-history";
        QTest::newRow("the sweep window") << "--sweep"
                                          << "sweep";
        QTest::newRow("plot keys, repeated, once each") << "--plot 01,02 --plot 13,01"
                                                        << "plot=01,02,13";
        QTest::newRow("files") << "--record /tmp/s.csv --params p.txt"
                               << "record=/tmp/s.csv params=p.txt";
        QTest::newRow("a value that looks like an option") << "--record --connect"
                                                           << "record=--connect";
        QTest::newRow("review") << "--review a.csv"
                                << "review=a.csv";
        QTest::newRow("review and compare") << "--review a.csv b.csv"
                                            << "review=a.csv compare=b.csv";
        QTest::newRow("compare before the option") << "b.csv --review a.csv"
                                                   << "review=a.csv compare=b.csv";
        QTest::newRow("live outputs") << "--live-port 8765 --live-bind 0.0.0.0 --mqtt "
                                         "127.0.0.1:1884 --mqtt-robot car7"
                                      << "live-port=8765 live-bind=0.0.0.0 "
                                         "mqtt=127.0.0.1:1884 mqtt-robot=car7";
        QTest::newRow("live port 0: any free one") << "--live-port 0"
                                                   << "live-port=0";
    }
    void goodCommandLines() {
        QFETCH(QString, line);
        QFETCH(QString, options);
        const ParseOutcome out = ParseStationOptions(Args(line));
        QCOMPARE(out.output, QString());
        QCOMPARE(out.action, Action::Run);
        QCOMPARE(Describe(out.options), options);
        QVERIFY(!EarlyOutcome(Args(line)));
    }

    void badCommandLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << "--bogus"
                                        << "Unknown option 'bogus'";
        QTest::newRow("unknown single letter") << "-x"
                                               << "Unknown option 'x'";
        QTest::newRow("missing value") << "--host"
                                       << "Missing value after '--host'";
        QTest::newRow("empty host") << "--host="
                                    << "--host needs an address";
        QTest::newRow("port 0") << "--port 0"
                                << "--port '0' is not a port number (1-65535)";
        QTest::newRow("port too high") << "--port 65536"
                                       << "--port '65536'";
        QTest::newRow("port not a number") << "--port 80a"
                                           << "--port '80a'";
        QTest::newRow("port in hex") << "--port 0x50"
                                     << "--port '0x50'";
        QTest::newRow("negative port") << "--port -1"
                                       << "--port '-1'";
        QTest::newRow("no such field") << "--plot 01,99"
                                       << "--plot: '99' is no numbered field";
        QTest::newRow("one digit") << "--plot 1"
                                   << "--plot: '1' is no numbered field";
        QTest::newRow("no keys") << "--plot ,"
                                 << "--plot needs field keys";
        QTest::newRow("empty record file") << "--record="
                                           << "--record needs a file name";
        QTest::newRow("empty params file") << "--params="
                                           << "--params needs a file name";
        QTest::newRow("stray argument") << "--connect robot"
                                        << "unexpected argument 'robot'";
        QTest::newRow("option to a flag") << "--connect=yes"
                                          << "Unexpected value after '--connect'";
        QTest::newRow("empty review file") << "--review="
                                           << "--review needs a file name";
        QTest::newRow("a third recording") << "--review a.csv b.csv c.csv"
                                           << "unexpected argument 'c.csv'";
        QTest::newRow("live port too high") << "--live-port 65536"
                                            << "--live-port '65536' is not a port number";
        QTest::newRow("live port not a number") << "--live-port web"
                                                << "--live-port 'web'";
        QTest::newRow("empty bind address") << "--live-bind="
                                            << "--live-bind needs an address";
        QTest::newRow("empty broker") << "--mqtt="
                                      << "--mqtt needs a broker";
        QTest::newRow("empty robot name") << "--mqtt-robot="
                                          << "--mqtt-robot needs a name";
        QTest::newRow("a fourth recording, the first surplus named")
            << "--review a.csv b.csv c.csv d.csv"
            << "unexpected argument 'c.csv'";
        QTest::newRow("a file without --review") << "--connect a.csv"
                                                 << "unexpected argument 'a.csv'";
        QTest::newRow("an empty key among others") << "--plot 02,,03"
                                                   << "--plot: an empty key in '02,,03'";
        QTest::newRow("a trailing comma") << "--plot 01,02,"
                                          << "--plot: an empty key in '01,02,'";
    }
    void badCommandLines() {
        QFETCH(QString, line);
        QFETCH(QString, message);
        const ParseOutcome out = ParseStationOptions(Args(line));
        QCOMPARE(out.action, Action::Exit);
        QCOMPARE(out.exitCode, 2);
        QVERIFY2(out.output.startsWith("robot-station: "), qPrintable(out.output));
        QVERIFY2(out.output.contains(message), qPrintable(out.output));
        QVERIFY(out.output.endsWith("Try 'robot-station --help' for the options.\n"));
    }

    void helpAndVersionComeFirst_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("starts");
        QTest::newRow("--version") << "--version"
                                   << "robot-station 0.";
        QTest::newRow("-v") << "-v"
                            << "robot-station 0.";
        QTest::newRow("after others") << "--connect --port 1 --version"
                                      << "robot-station 0.";
        QTest::newRow("--help") << "--help"
                                << "Usage: robot-station [options]\n";
        QTest::newRow("-h beside a bad option") << "--bogus -h"
                                                << "Usage: robot-station [options]\n";
    }
    void helpAndVersionComeFirst() {
        QFETCH(QString, line);
        QFETCH(QString, starts);
        const auto early = EarlyOutcome(Args(line));
        QVERIFY(early);
        QCOMPARE(early->action, Action::Exit);
        QCOMPARE(early->exitCode, 0);
        QVERIFY2(early->output.startsWith(starts), qPrintable(early->output));
        // The full parser answers the same.
        if (!line.contains("bogus"))
            QCOMPARE(ParseStationOptions(Args(line)).output, early->output);
    }

    // What follows "--", or is the value of an option, is not asked for.
    void noEarlyAnswerForAValue_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("after --") << "-- --version";
        QTest::newRow("record file named --help") << "--record --help";
        QTest::newRow("host named -v") << "--host -v";
        QTest::newRow("robot named --help") << "--mqtt-robot --help";
    }
    void noEarlyAnswerForAValue() {
        QFETCH(QString, line);
        QVERIFY(!EarlyOutcome(Args(line)));
    }

    void helpListsEveryOption() {
        const QString help = EarlyOutcome(Args("--help"))->output;
        for (const char* option :
             {"--host <H>", "--port <P>", "--connect", "--auto-reconnect", "--dashboard",
              "--plot <KEYS>", "--ccd-history", "--sweep", "--record <FILE>", "--params <FILE>",
              "--review <FILE>", "--live-port <N>", "--live-bind <ADDR>", "--mqtt <HOST[:PORT]>",
              "--mqtt-robot <NAME>", "--version", "--help"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
    }
};

QTEST_APPLESS_MAIN(TestStationOptions)
#include "tst_station_options.moc"
