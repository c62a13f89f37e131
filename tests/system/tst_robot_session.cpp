// robot-session, the command: its output for the known session against
// files written out by hand, and its errors, warnings and exit codes.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run RobotSession(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ROBOT_SESSION_BIN), args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestRobotSession : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        Write(path, bytes);
        return path;
    }

private slots:
    void knownSession_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("summary") << QStringList{"summary"} << "session_known_summary.txt";
        QTest::newRow("wide") << QStringList{"wide"} << "session_known_wide.csv";
        QTest::newRow("wide --fill")
            << QStringList{"wide", "--fill"} << "session_known_wide_fill.csv";
    }
    void knownSession() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        args.insert(1, QFINDTESTDATA("../data/session_known.csv"));
        const Run r = RobotSession(args);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, ReadAll(QFINDTESTDATA("../data/" + expected)));
    }

    void errors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString header = "time_s,direction,key,value,status\n";
        const QString missing = dir.filePath("missing.csv");
        const QString other = File("other.csv", "a,b,c\n1,2,3\n");
        const QString bad =
            File("bad.csv", (header + "0.1,rx,01,5,ok\n0.2,rx,01,5,maybe\n").toUtf8());
        QTest::newRow("missing file")
            << QStringList{"summary", missing} << 2
            << "robot-session: cannot open '" + missing + "': No such file or directory\n";
        QTest::newRow("wrong header")
            << QStringList{"summary", other} << 2
            << "robot-session: " + other +
                   ":1: wrong header \"a,b,c\": a session file starts with "
                   "\"time_s,direction,key,value,status\"\n";
        QTest::newRow("malformed row, summary")
            << QStringList{"summary", bad} << 2
            << "robot-session: " + bad +
                   ":3: malformed row: status \"maybe\" of an rx row (ok or "
                   "rejected)\n";
        QTest::newRow("malformed row, wide") << QStringList{"wide", bad} << 2 << bad + ":3:";
        QTest::newRow("no command") << QStringList{} << 1 << "no command given";
        QTest::newRow("no file") << QStringList{"wide"} << 1 << "no FILE given";
        QTest::newRow("unknown command")
            << QStringList{"plot", bad} << 1 << "unknown command 'plot'";
        QTest::newRow("fill for summary")
            << QStringList{"summary", bad, "--fill"} << 1 << "unknown argument '--fill'";
    }
    void errors() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run r = RobotSession(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err);
        // An error comes before any output.
        QCOMPARE(r.out, QByteArray());
    }

    void cutOffLastLineWarnsAndGoesOn() {
        const QString cut = File("cut.csv", "time_s,direction,key,value,status\n"
                                            "0.5,rx,01,5,ok\n"
                                            "0.6,rx,01,6");
        const Run r = RobotSession({"wide", cut});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("time_s,01\n0.500000,5\n"));
        QVERIFY2(r.err.startsWith(("robot-session: " + cut + ":3: warning: ").toUtf8()), r.err);
    }

    void helpListsTheCommands() {
        const Run r = RobotSession({"--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("robot-session summary FILE"));
        QVERIFY(r.out.contains("robot-session wide FILE [--fill]"));
    }
};

QTEST_GUILESS_MAIN(TestRobotSession)
#include "tst_robot_session.moc"
