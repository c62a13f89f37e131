// The real robot-station binary as a child process: its command line with
// Qt's own options beside the station's, the exit code 2 of a bad option,
// SIGTERM and SIGINT closing it as the close box does with exit code 0, and
// a station used only in the specified ways writing no file.
#include "loopback_robot.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A child's environment: offscreen unless the command line picks the
// platform itself, and a config and data home of the test's own.
QProcessEnvironment Environment(const QString& home, bool platformOnCommandLine) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (platformOnCommandLine)
        env.remove("QT_QPA_PLATFORM");
    else
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home);
    return env;
}

} // namespace

class TestStationBinary : public QObject {
    Q_OBJECT

    QTemporaryDir home;

    // Runs the station to its end; stdout and stderr apart.
    struct Result {
        int code = -1;
        QString out, err;
    };
    Result run(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(Environment(home.path(), args.contains("-platform")));
        p.start(ROBOT_STATION_BIN, args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
        }
        Result r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

private slots:
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out"); // a pattern stdout must match
        QTest::addColumn<QString>("err"); // text stderr must hold ("" : nothing of ours)
        QTest::newRow("version, Qt's option first")
            << QStringList{"-platform", "offscreen", "--version"} << 0
            << "^robot-station \\d+\\.\\d+(\\.\\d+)?\\n$"
            << "";
        QTest::newRow("help") << QStringList{"--help"} << 0
                              << "^Usage: robot-station \\[options\\]\\n"
                              << "";
        QTest::newRow("unknown option, Qt's option taken out")
            << QStringList{"-platform", "offscreen", "--bogus"} << 2 << "^$"
            << "robot-station: Unknown option 'bogus'.\n"
               "Try 'robot-station --help' for the options.\n";
        QTest::newRow("Qt's style option, bad port")
            << QStringList{"-style", "Fusion", "--port", "0"} << 2 << "^$"
            << "robot-station: --port '0' is not a port number (1-65535)";
        QTest::newRow("stray argument") << QStringList{"robot"} << 2 << "^$"
                                        << "unexpected argument 'robot'";
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Result r = run(args);
        QCOMPARE(r.code, code);
        QVERIFY2(QRegularExpression(out).match(r.out).hasMatch(), qPrintable(r.out));
        if (err.isEmpty())
            QVERIFY2(!r.err.contains("robot-station"), qPrintable(r.err));
        else
            QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    // Started as scripts/run starts it, recording, and told to stop: the
    // window closes as by its close box (the link closed by the station, the
    // recording flushed to its last row) and the process exits with code 0,
    // leaving no other file behind.
    void terminationSignalClosesTheWindow_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void terminationSignalClosesTheWindow() {
        QFETCH(int, signal);
        QTemporaryDir own;
        QTemporaryDir recordings;
        const QString session = recordings.filePath("session.csv");
        LoopbackRobot robot;
        QProcess p;
        p.setProcessEnvironment(Environment(own.path(), true));
        p.start(ROBOT_STATION_BIN,
                {"-platform", "offscreen", "--host", "127.0.0.1", "--port",
                 QString::number(robot.port()), "--connect", "--dashboard", "--record", session});
        QVERIFY(p.waitForStarted());
        QVERIFY(robot.waitForClient());
        robot.sendFrame("01/1");
        QTest::qWait(200);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(robot.waitForClientClosed());
        QFile file(session);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(rows.filter(QRegularExpression("^[0-9.]+,rx,01,1,ok$")).size() == 1,
                 qPrintable(rows.join('\n')));
        QVERIFY2(QRegularExpression("^[0-9.]+,link,,closed by the operator,closed$")
                     .match(rows.constLast())
                     .hasMatch(),
                 qPrintable(rows.join('\n')));
        QCOMPARE(FilesUnder(own.path()), QStringList());
    }

    // The README's list of options is the one --help prints.
    void readmeListsTheOptionsOfHelp() {
        const QString help = run({"--help"}).out;
        QStringList options;
        for (const auto& m :
             QRegularExpression("^\\s+(?:-\\w, )?(--[\\w-]+)", QRegularExpression::MultilineOption)
                 .globalMatch(help))
            options << m.captured(1);
        QVERIFY(options.size() >= 10);
        QFile readme(QStringLiteral(STATION_README));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        QStringList listed;
        for (const auto& m :
             QRegularExpression("^\\| `(--[\\w-]+)", QRegularExpression::MultilineOption)
                 .globalMatch(text))
            listed << m.captured(1);
        QCOMPARE(listed, options);
    }
};

QTEST_GUILESS_MAIN(TestStationBinary)
#include "tst_station_binary.moc"
