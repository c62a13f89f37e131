// robot-sim's command line, through the real binary: options in any order,
// --help, usage errors as exit 2 with the reason on stderr, a replay file
// that is no regular file refused at once by name (exit 3), and a port that
// is taken (exit 4).
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Stands for paths the test makes: a FIFO, a session file, a taken port.
QStringList Expand(QStringList args, const QTemporaryDir& dir, const QString& port) {
    for (QString& a : args) {
        a.replace("{fifo}", dir.filePath("f.csv"));
        a.replace("{session}", QFINDTESTDATA("../data/session_known.csv"));
        a.replace("{taken}", port);
    }
    return args;
}

} // namespace

class TestSimCommandLine : public QObject {
    Q_OBJECT

private slots:
    void exitsOrListens_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode"); // -1: it listens, and SIGTERM ends it with 0
        QTest::addColumn<QString>("says"); // on stderr, or on stdout for --help
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--idle-timeout S";
        QTest::newRow("help after others") << QStringList{"--port", "0", "-h"} << 0 << "--replay";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "bogus";
        QTest::newRow("missing value") << QStringList{"--seed"} << 2 << "seed";
        QTest::newRow("bad port") << QStringList{"--port", "70000"} << 2 << "bad port '70000'";
        QTest::newRow("bad speed")
            << QStringList{"--replay", "{session}", "--speed", "0"} << 2 << "bad speed '0'";
        QTest::newRow("stray argument") << QStringList{"--port", "0", "stray"} << 2 << "'stray'";
        QTest::newRow("speed without replay") << QStringList{"--speed", "max"} << 2 << "--replay";
        QTest::newRow("twice") << QStringList{"--port", "0", "--port", "1"} << 2
                               << "more than once";
        QTest::newRow("replay of a fifo")
            << QStringList{"--replay", "{fifo}"} << 3 << "f.csv': not a regular file";
        QTest::newRow("replay of /dev/zero") << QStringList{"--loop", "--replay", "/dev/zero"} << 3
                                             << "/dev/zero': not a regular file";
        QTest::newRow("port taken") << QStringList{"--port", "{taken}"} << 4 << "cannot listen";
        QTest::newRow("robot, any order")
            << QStringList{"--seed", "7", "--verbose", "--port", "0", "--idle-timeout", "1"} << -1
            << "";
        QTest::newRow("replay, file last")
            << QStringList{"--port", "0", "--loop", "--speed", "max", "--replay", "{session}"} << -1
            << "";
    }
    void exitsOrListens() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QCOMPARE(::mkfifo(dir.filePath("f.csv").toLocal8Bit().constData(), 0600), 0);
        // A robot-sim holding a port, for the row that asks for it.
        QProcess holder;
        QString taken = "1";
        if (args.contains("{taken}")) {
            holder.start(ROBOT_SIM_BIN, {"--port", "0"});
            QVERIFY(holder.waitForReadyRead(10000));
            const QByteArray line = holder.readLine().trimmed();
            taken = QString::fromLatin1(line.mid(line.lastIndexOf(':') + 1));
        }
        QProcess sim;
        sim.start(ROBOT_SIM_BIN, Expand(args, dir, taken));
        QVERIFY(sim.waitForStarted(10000));
        if (exitCode < 0) {
            QVERIFY(sim.waitForReadyRead(10000));
            QVERIFY(sim.readLine().startsWith("robot-sim listening on 127.0.0.1:"));
            sim.terminate();
            QVERIFY(sim.waitForFinished(10000));
            QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
            QCOMPARE(sim.exitCode(), 0);
        } else {
            // Liveness only: it answers at once, however the name behaves.
            QVERIFY(sim.waitForFinished(10000));
            QCOMPARE(sim.exitCode(), exitCode);
            const QString out = QString::fromLocal8Bit(exitCode == 0 ? sim.readAllStandardOutput()
                                                                     : sim.readAllStandardError());
            QVERIFY2(out.contains(says), qPrintable(out));
        }
        if (holder.state() != QProcess::NotRunning) {
            holder.terminate();
            holder.waitForFinished(10000);
        }
    }
};

QTEST_APPLESS_MAIN(TestSimCommandLine)
#include "tst_sim_command_line.moc"
