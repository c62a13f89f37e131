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

// Whether process `pid` has a handler of its own for `signal` (the caught
// mask of /proc/PID/status, hexadecimal, bit signal - 1).
bool CatchesSignal(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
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

    // A signal while a start-up error box is open (before the window is
    // shown, or after) closes the station at once with exit code 0, as it
    // does at any other moment. The box is up once the station catches the
    // signal and has had a moment; were it not yet, the signal would still
    // have to end it as it opens.
    void terminationSignalEndsAStartUpBox_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QStringList>("args");
        const QStringList record{"--record", "/nonexistent/dir/f.csv"};
        const QStringList params{"--params", "/nonexistent/dir/f.params"};
        for (const auto& [name, signal] : {std::pair{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}}) {
            QTest::addRow("%s, --record", name) << signal << record;
            QTest::addRow("%s, --params", name) << signal << params;
            QTest::addRow("%s, both", name) << signal << record + params;
        }
    }
    void terminationSignalEndsAStartUpBox() {
        QFETCH(int, signal);
        QFETCH(QStringList, args);
        QTemporaryDir own;
        QProcess p;
        p.setProcessEnvironment(Environment(own.path(), false));
        p.start(ROBOT_STATION_BIN, args);
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(p.processId(), signal), 20000);
        QTest::qWait(500);
        ::kill(pid_t(p.processId()), signal);
        // Generous for a loaded machine: without the mend it never ends.
        const bool ended = p.waitForFinished(5000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        QVERIFY(ended);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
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
