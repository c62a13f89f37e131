// robot-session, the command: its output for the known session against
// files written out by hand, its options in any order, and its errors,
// warnings and exit codes (a FIFO or a device for the file, a full device
// for the output).
#include "linear_loop.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature. The two conditions are nested because a
// compiler without __has_feature could not parse the call if both stood in one #if. GCC defines
// __SANITIZE_ADDRESS__ instead, which outOfMemoryIsExitThree tests beside this macro.
#define STATION_HAS_ASAN 1
#endif
#endif
#ifndef STATION_HAS_ASAN
#define STATION_HAS_ASAN 0
#endif

namespace {

// An exitCode of -1 means that the program gave no exit code of its own: it did not start, ran
// past the time limit or crashed. The tests expect 0, 2 or 3, so such a run fails their
// comparison.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// Runs the command to its end and collects both streams. It checks nothing itself, so that callers
// can expect an error exit as well as a good one.
Run RobotSession(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ROBOT_SESSION_BIN), args);
    Run r;
    // False when the program could not be started as well as after 60 s. The early return destroys
    // p, which kills a process still running, so a hung command does not outlive its test.
    if (!p.waitForFinished(60000))
        return r;
    // QProcess::exitCode() means something only after a normal exit, so a crash is turned into -1
    // here. What a crashed program had printed is still collected below.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A file that cannot be opened reads as empty, so an expected file that is not found shows up as a
// difference from the program's output.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A speed that ramps from 0 to 10 over 0.5 s after Forward at 4 s (samples
// every 10 ms for 8 s), a pitch that stays at 1.5, and, where `second`, a
// second Forward at 5 s; the ramp's measures follow from its shape.
double Ramp(double t) {
    return t < 4.0 ? 0.0 : t >= 4.5 ? 10.0 : (t - 4.0) / 0.5 * 10.0;
}
QByteArray RampRecording(bool second) {
    QByteArray out = "time_s,direction,key,value,status\n";
    for (int i = 0; i <= 800; ++i) {
        const double t = i / 100.0;
        out += QByteArray::number(t, 'f', 6) + ",rx,24," + QByteArray::number(Ramp(t), 'f', 4) +
               ",ok\n";
        // A frame sent in file order as a recording writes it: before the
        // row 1 ms later (a row going back would be moved to that time).
        if (i == 400)
            out += "4.000000,tx,A2,14,ok\n";
        if (second && i == 500)
            out += "5.000000,tx,A2,20,ok\n";
        out += QByteArray::number(t + 0.001, 'f', 6) + ",rx,02,1.5,ok\n";
    }
    return out;
}

// The cell of `column` in line `line` (1: the first after the header).
QString Cell(const QByteArray& csv, int line, const QString& column) {
    const QList<QByteArray> lines = csv.split('\n');
    if (line >= lines.size())
        return QStringLiteral("<no line %1>").arg(line);
    const QList<QByteArray> header = lines[0].split(',');
    const qsizetype at = header.indexOf(column.toUtf8());
    if (at < 0)
        return QStringLiteral("<no column %1>").arg(column);
    // The notes, last, may hold commas of their own only inside quotes.
    const QList<QByteArray> cells = lines[line].split(',');
    if (at == header.size() - 1)
        return QString::fromUtf8(lines[line].mid(lines[line].indexOf(cells[at])));
    return at < cells.size() ? QString::fromUtf8(cells[at]) : QStringLiteral("<short line>");
}

// A steering-loop sweep as the station records it: A3 sent at 200 per
// second (0.2 to 15 Hz over `seconds`, raised-cosine fades), answered by the
// known discrete loop with 1 % noise on the reported yaw rate (06) and its
// output (12), the put-back A3/0 after it and 2 s more of telemetry; with
// `cutAt`, the recording ends there.
QByteArray SweepRecording(const linear_loop::Loop& loop, double seconds, double cutAt = 1e9) {
    QByteArray out = "time_s,direction,key,value,status\n";
    linear_loop::Stepper stepper(loop, 0.01, false, 3);
    const double f0 = 0.2, f1 = 15, fade = 3;
    const int steps = static_cast<int>(std::lround(seconds / loop.period));
    for (int k = 0; k <= steps + 400; ++k) {
        const double t = k * loop.period;
        if (t >= cutAt)
            break;
        double r = 0;
        if (k < steps) {
            const double rate = std::log(f1 / f0) / seconds;
            const double phase = 2 * linear_loop::kPi * f0 * std::expm1(rate * t) / rate;
            double w = 1;
            if (t < fade)
                w = 0.5 * (1 - std::cos(linear_loop::kPi * t / fade));
            if (seconds - t < 1)
                w *= 0.5 * (1 - std::cos(linear_loop::kPi * (seconds - t)));
            r = std::round(w * std::sin(phase) * 1e4) / 1e4;
        }
        const QByteArray time = QByteArray::number(t, 'f', 6);
        if (k <= steps)
            out += time + ",tx,A3," + QByteArray::number(r, 'g', 6) + ",ok\n";
        stepper.Step(r);
        const QByteArray later = QByteArray::number(t + 0.0005, 'f', 6);
        out += later + ",rx,06," + QByteArray::number(stepper.Reported(), 'f', 6) + ",ok\n";
        out += later + ",rx,12," + QByteArray::number(stepper.Output(), 'f', 6) + ",ok\n";
    }
    return out;
}

// A function of its own because QVERIFY returns without a value, which File, returning a path,
// could not do. A failure here ends only this function, and the caller goes on with the test
// already marked as failed.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The bytes may still be in QFile's buffer after this call. Its destructor flushes and closes
    // at the end of the function, so the file is complete before a program is started on it.
    f.write(bytes);
}

} // namespace

class TestRobotSession : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Returns the path so that a file can be written in the middle of an argument list. WriteOnly
    // truncates, so using a name again replaces the earlier content.
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        Write(path, bytes);
        return path;
    }

private slots:
    // A row that holds the word FILE sets the place of the recording itself; in the others
    // knownSession puts it right after the command.
    void knownSession_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("summary") << QStringList{"summary"} << "session_known_summary.txt";
        QTest::newRow("wide") << QStringList{"wide"} << "session_known_wide.csv";
        QTest::newRow("wide --fill")
            << QStringList{"wide", "--fill"} << "session_known_wide_fill.csv";
        // Options and the file in any order.
        QTest::newRow("wide --fill before the file")
            << QStringList{"wide", "--fill", "FILE"} << "session_known_wide_fill.csv";
        // Expects the same file as plain --fill does: naming the keys 02 and 21 in this order must
        // not change the output.
        QTest::newRow("wide --keys")
            << QStringList{"wide", "--keys", "02,21", "--fill"} << "session_known_wide_fill.csv";
    }
    void knownSession() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const QString known = QFINDTESTDATA("../data/session_known.csv");
        // The pattern is anchored so that only an argument that is FILE as a whole is replaced,
        // and not one that merely contains the word.
        if (args.contains("FILE"))
            args.replaceInStrings(QRegularExpression("^FILE$"), known);
        else
            args.insert(1, known);
        const Run r = RobotSession(args);
        // Compared before the exit code, so that when the program complains its own message is
        // what the test log shows. It also means that a warning fails the test.
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, ReadAll(QFINDTESTDATA("../data/" + expected)));
    }

    // The Responses table of a recording written here, read cell by cell;
    // numbers from the ramp's shape (rise 10-90 % of a 0.5 s ramp: 0.4 s).
    void responses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("second");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("column");
        QTest::addColumn<double>("number"); // NaN: `text` is in the cell
        QTest::addColumn<QString>("text");
        // NaN marks the rows that look for text. It never equals itself, so responses() has to ask
        // std::isnan instead of comparing.
        const double nan = std::nan("");
        const QStringList plain{"responses"};
        QTest::newRow("rise") << plain << false << 1 << "24_rise_s" << 0.4 << "";
        QTest::newRow("overshoot") << plain << false << 1 << "24_overshoot_pct" << 0.0 << "";
        QTest::newRow("baseline") << plain << false << 1 << "24_y0" << 0.0 << "";
        QTest::newRow("final") << plain << false << 1 << "24_yf" << 10.0 << "";
        // The setpoint is the 14 of the payload A2/14 and the speed settles at 10, so the error is
        // setpoint minus final level, 4, with a positive sign when the speed falls short.
        QTest::newRow("steady error")
            << plain << false << 1 << "24_steady_error" << 14.0 - 10.0 << "";
        QTest::newRow("payload") << plain << false << 1 << "payload" << nan << "A2/14";
        QTest::newRow("no step on a flat row")
            << plain << false << 1 << "02_notes" << nan << "rise_s: no step";
        // With neither a number nor a text, the cell must be there and be empty.
        QTest::newRow("no tracking of the pitch")
            << plain << false << 1 << "02_steady_error" << nan << "";
        // Over [4, 5.5]: the ramp's 51 samples, then 100 at 10.
        double sum = 0;
        int n = 0;
        // Both ends count: i from 400 to 550 is 151 samples. The ramp's part sums to 51 * 5 = 255
        // and the plateau to 100 * 10 = 1000, so the expected mean is 1255 / 151, about 8.31.
        for (int i = 400; i <= 550; ++i, ++n)
            sum += Ramp(i / 100.0);
        QTest::newRow("--window 1.5: mean after") << QStringList{"responses", "--window", "1.5"}
                                                  << false << 1 << "24_mean_after" << sum / n << "";
        // The markers are at 4 s and 5 s, so the first one's window ends after 1 s, and the second
        // gets a line of its own, which the next row reads.
        QTest::newRow("cut by the next Forward")
            << plain << true << 1 << "24_notes" << nan << "window cut by the next marker after 1 s";
        QTest::newRow("the next Forward's line")
            << plain << true << 2 << "payload" << nan << "A2/20";
        QTest::newRow("--keys: only those") << QStringList{"responses", "--keys", "24"} << false
                                            << 1 << "02_rise_s" << nan << "<no column 02_rise_s>";
    }
    void responses() {
        QFETCH(QStringList, args);
        QFETCH(bool, second);
        QFETCH(int, line);
        QFETCH(QString, column);
        QFETCH(double, number);
        QFETCH(QString, text);
        // The two recordings have different names, so a failing row can be told by its file. The
        // path goes right after the command, before options such as --window.
        args.insert(1, File(second ? "ramp2.csv" : "ramp.csv", RampRecording(second)));
        const Run r = RobotSession(args);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        const QString cell = Cell(r.out, line, column);
        if (std::isnan(number)) {
            // An empty text needs an exact comparison, because contains() with an empty string is
            // true for every cell.
            if (text.isEmpty())
                QCOMPARE(cell, QString());
            else
                QVERIFY2(cell.contains(text), qPrintable(cell));
        } else {
            bool ok = false;
            const double v = cell.toDouble(&ok);
            QVERIFY2(ok, qPrintable(column + ": " + cell));
            // Within one sample interval (or its share of a level).
            QVERIFY2(
                std::fabs(v - number) <= 0.011 * std::max(1.0, std::fabs(number)),
                qPrintable(QStringLiteral("%1 = %2, expected %3").arg(column, cell).arg(number)));
        }
    }

    // --keys orders the columns as given.
    void responsesKeysInOrder() {
        const Run r =
            RobotSession({"responses", File("ramp.csv", RampRecording(false)), "--keys", "24,02"});
        QCOMPARE(r.exitCode, 0);
        const QByteArray header = r.out.left(r.out.indexOf('\n'));
        QVERIFY2(header.startsWith("time_s,payload,24_mean_before,"), header);
        // The keys were given in the reverse of their sorted order, so output sorted by key would
        // fail here, and so would columns grouped by measure instead of by key.
        QVERIFY2(header.indexOf("24_notes") < header.indexOf("02_mean_before"), header);
        QCOMPARE(r.out.count('\n'), 2); // the header and the one Forward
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
        const QString unterminated = File(
            "quote.csv", (header + "0.1,rx,01,5,ok\n0.2,rx,,\"abc\n0.3,rx,01,5,ok\n").toUtf8());
        QTest::newRow("unterminated quote") << QStringList{"summary", unterminated} << 2
                                            << unterminated + ":3: an unterminated quote";
        // Nobody writes to this FIFO, so a plain blocking open for reading would wait for ever.
        // The program has to find out what kind of file it is first; otherwise RobotSession runs
        // into its time limit and reports -1.
        const QString fifo = dir.filePath("fifo.csv");
        // mkfifo fails on a path that exists, so the FIFO is made only when it is not there yet.
        if (!QFile::exists(fifo))
            ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        QTest::newRow("fifo, summary")
            << QStringList{"summary", fifo} << 2 << "'" + fifo + "': not a regular file";
        QTest::newRow("fifo, wide")
            << QStringList{"wide", fifo} << 2 << "'" + fifo + "': not a regular file";
        // /dev/zero opens at once but has no end and no line breaks, so reading it for a first
        // line would not finish.
        QTest::newRow("device") << QStringList{"summary", "/dev/zero"} << 2
                                << "'/dev/zero': not a regular file";
        QTest::newRow("no command") << QStringList{} << 2 << "no command given";
        QTest::newRow("no file") << QStringList{"wide"} << 2 << "no FILE given";
        QTest::newRow("two files") << QStringList{"wide", bad, bad} << 2 << "unknown argument";
        QTest::newRow("unknown command")
            << QStringList{"plot", bad} << 2 << "unknown command 'plot'";
        QTest::newRow("fill for summary")
            << QStringList{"summary", bad, "--fill"} << 2 << "unknown argument '--fill'";
        QTest::newRow("keys without a value") << QStringList{"wide", bad, "--keys"} << 2 << "keys";
        // The file is malformed as well, yet the message expected is the one about the argument:
        // arguments are checked before the rows are read. The same holds for the --fill row of
        // summary above.
        QTest::newRow("empty key")
            << QStringList{"wide", bad, "--keys", "01,,02"} << 2 << "an empty key";
        QTest::newRow("responses, malformed row")
            << QStringList{"responses", bad} << 2 << bad + ":3:";
        QTest::newRow("responses, fifo")
            << QStringList{"responses", fifo} << 2 << "'" + fifo + "': not a regular file";
        QTest::newRow("responses, no file") << QStringList{"responses"} << 2 << "no FILE given";
        // A recording without faults, so that in the rows below only the option can be the cause
        // of the error.
        const QString good = File("good.csv", (header + "0.1,rx,01,5,ok\n").toUtf8());
        QTest::newRow("window too short")
            << QStringList{"responses", good, "--window", "0.4"} << 2 << "not 0.5 to 30 seconds";
        QTest::newRow("window too long")
            << QStringList{"responses", good, "--window", "30.5"} << 2 << "not 0.5 to 30 seconds";
        // The number must take up the whole argument. A parser that stops at the first odd
        // character would read 3 and accept it.
        QTest::newRow("window no number")
            << QStringList{"responses", good, "--window", "3s"} << 2 << "not 0.5 to 30 seconds";
        QTest::newRow("responses, empty key")
            << QStringList{"responses", good, "--keys", "24,"} << 2 << "an empty key";
        QTest::newRow("fill for responses")
            << QStringList{"responses", good, "--fill"} << 2 << "unknown argument '--fill'";
    }
    void errors() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run r = RobotSession(args);
        QCOMPARE(r.exitCode, exitCode);
        // The message is searched for within stderr, so a row may give just the part that matters,
        // while the exit code and the empty stdout are compared exactly.
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err);
        // An error comes before any output.
        QCOMPARE(r.out, QByteArray());
    }

    // A key of --keys that is not in the file is a warning naming it, and
    // its column stays (empty); none of them in the file is exit 2 with no
    // output.
    void wideKeysNotInTheFile() {
        const QString known = QFINDTESTDATA("../data/session_known.csv");
        const Run some = RobotSession({"wide", known, "--keys", "21,58,21"});
        QCOMPARE(some.exitCode, 0);
        QCOMPARE(some.err, ("robot-session: " + known.toUtf8() +
                            ": warning: --keys: no key '58' in the file\n"));
        QCOMPARE(some.out, QByteArray("time_s,21,58,sent\n"
                                      "0.001250,2.5,,\n"
                                      "0.010000,,,A0/0\n"
                                      "0.011000,,,A2/\n"
                                      "0.020000,,,reset\n"
                                      "0.030000,,,\n"
                                      "1.500000,-7.25,,\n"));
        // A2 was sent, never received: not in the file as a key of its own.
        const Run none = RobotSession({"wide", known, "--keys", "58,A2"});
        QCOMPARE(none.exitCode, 2);
        QCOMPARE(none.out, QByteArray());
        QVERIFY2(none.err.contains("no key '58'") && none.err.contains("no key 'A2'"), none.err);
        QVERIFY2(none.err.contains("none of the keys of --keys is in the file"), none.err);
    }

    // The caption line in the main window's captions by default and with
    // "zh", in the English ones with "en", whichever way it is written; the
    // lines after it are the same.
    void wideCaptionLanguages_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("captionLine");
        const QString zh = "# time_s,平衡角度：,24,sent"; // 24 has no caption of its own there
        const QString en = "# time_s,Bal. angle,Measured speed,sent";
        QTest::newRow("default") << QStringList{"--captions"} << zh;
        QTest::newRow("zh") << QStringList{"--captions", "zh"} << zh;
        QTest::newRow("en") << QStringList{"--captions", "en"} << en;
        QTest::newRow("=en") << QStringList{"--captions=en"} << en;
        QTest::newRow("en before the file") << QStringList{"--captions", "en", "FILE"} << en;
    }
    void wideCaptionLanguages() {
        QFETCH(QStringList, options);
        QFETCH(QString, captionLine);
        const QString file = File("captions.csv", "time_s,direction,key,value,status\n"
                                                  "0.050000,rx,21,1.5,ok\n"
                                                  "0.050000,rx,24,30,ok\n");
        QStringList args{"wide"};
        if (!options.contains("FILE"))
            args << file;
        args << options << "--keys"
             << "21,24";
        args.replaceInStrings(QRegularExpression("^FILE$"), file);
        const Run r = RobotSession(args);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromUtf8(r.out), captionLine + "\ntime_s,21,24,sent\n0.050000,1.5,30,\n");
    }

    // The last line lacks its status and its line break, as when a recording is broken off while
    // being written. Unlike a malformed row in the middle, it is left out with a warning, and the
    // exit code stays 0.
    void cutOffLastLineWarnsAndGoesOn() {
        const QString cut = File("cut.csv", "time_s,direction,key,value,status\n"
                                            "0.5,rx,01,5,ok\n"
                                            "0.6,rx,01,6");
        const Run r = RobotSession({"wide", cut});
        QCOMPARE(r.exitCode, 0);
        // Just the sample at 0.5 s is printed, with its sent column empty because nothing was
        // sent. The value 6 of the cut line must not appear.
        QCOMPARE(r.out, QByteArray("time_s,01,sent\n0.500000,5,\n"));
        QVERIFY2(r.err.startsWith(("robot-session: " + cut + ":3: warning: ").toUtf8()), r.err);
    }

    void helpListsTheCommands() {
        const Run r = RobotSession({"--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("robot-session summary FILE"));
        QVERIFY(r.out.contains("robot-session wide FILE [--fill]"));
        QVERIFY(r.out.contains("robot-session responses FILE [--window S]"));
        QVERIFY(r.out.contains("robot-session bode FILE [--sweep N]"));
    }

    // The frequency table of a recorded sweep against the closed form of the
    // loop that answered it, and its phase margin; a cut one says so.
    void bodeOfRecordedSweep() {
        const linear_loop::Loop loop;
        const QString path = File("sweep.csv", SweepRecording(loop, 40));
        const Run r = RobotSession({"bode", path});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = r.out.split('\n');
        const qsizetype header = lines.indexOf("frequency_hz,magnitude_db,phase_deg,coherence");
        QVERIFY2(header > 0, r.out);
        QVERIFY(lines[0].startsWith("# sweep 1 of 1: steering loop (A3)"));
        int compared = 0;
        for (qsizetype i = header + 1; i < lines.size() && !lines[i].startsWith('#'); ++i) {
            const QList<QByteArray> cells = lines[i].split(',');
            QCOMPARE(cells.size(), 4);
            const double hz = cells[0].toDouble();
            const std::complex<double> truth = loop.T(hz);
            if (cells[3].toDouble() <= 0.8)
                continue;
            ++compared;
            QVERIFY2(std::fabs(cells[1].toDouble() - 20 * std::log10(std::abs(truth))) < 1,
                     lines[i]);
            const double phaseError =
                std::remainder(cells[2].toDouble() - std::arg(truth) * 180 / linear_loop::kPi, 360);
            QVERIFY2(std::fabs(phaseError) < 5, lines[i]);
        }
        QVERIFY(compared > 20);
        const double crossover = linear_loop::GainCrossoverHz(loop, 0.3, 10);
        const QRegularExpression margin("# phase margin: ([0-9.]+) deg \\+- ([0-9.]+)");
        const auto m = margin.match(QString::fromUtf8(r.out));
        QVERIFY2(m.hasMatch(), r.out);
        QVERIFY(std::fabs(m.captured(1).toDouble() - linear_loop::PhaseMarginDeg(loop, crossover)) <
                3);
        QVERIFY(r.out.contains("# gain margin: - (no phase crossover in the band"));
        QVERIFY(!r.out.contains("# cut"));

        const Run cut = RobotSession({"bode", File("cut.csv", SweepRecording(loop, 40, 25))});
        QCOMPARE(cut.exitCode, 0);
        QVERIFY2(cut.out.contains("# cut: the recording ends during this sweep"), cut.out);
    }

    void bodeErrors() {
        const Run none = RobotSession({"bode", File("ramp.csv", RampRecording(false))});
        QCOMPARE(none.exitCode, 2);
        QVERIFY2(none.err.contains("no sweep"), none.err);
        const QString path = File("sweep12.csv", SweepRecording(linear_loop::Loop(), 12));
        const Run second = RobotSession({"bode", path, "--sweep", "2"});
        QCOMPARE(second.exitCode, 2);
        QVERIFY2(second.err.contains("the file holds 1 sweep(s)"), second.err);
        const Run bad = RobotSession({"bode", "--sweep", "0", path});
        QCOMPARE(bad.exitCode, 2);
        QVERIFY2(bad.err.contains("is not a sweep's number"), bad.err);
    }

    // Every command has its own help, listing its options only.
    void helpOfEachCommand_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("summary") << QStringList{"summary", "--help"} << QStringList{"FILE"}
                                 << QStringList{"--fill", "--keys"};
        QTest::newRow("wide") << QStringList{"wide", "--help"}
                              << QStringList{"FILE", "--fill", "--keys", "--captions"}
                              << QStringList();
        QTest::newRow("responses")
            << QStringList{"responses", "--help"} << QStringList{"FILE", "--window", "--keys"}
            << QStringList{"--fill", "--captions"};
        // Help wins over the file: no test here creates x.csv, and the command must still exit
        // with 0 and not complain that it cannot be opened.
        QTest::newRow("wide, help after the file")
            << QStringList{"wide", "x.csv", "--help"} << QStringList{"--fill"} << QStringList();
    }
    void helpOfEachCommand() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, absent);
        const Run r = RobotSession(args);
        QCOMPARE(r.exitCode, 0);
        for (const QString& s : listed)
            QVERIFY2(r.out.contains(s.toUtf8()), r.out);
        // The whole help text is searched, so another command's option must not be mentioned in a
        // description either.
        for (const QString& s : absent)
            QVERIFY2(!r.out.contains(s.toUtf8()), r.out);
    }

    // A full device on stdout is exit 3 with the reason, whatever the mode.
    void writeErrorsAreExitThree_data() {
        QTest::addColumn<QStringList>("args");
        const QString known = QFINDTESTDATA("../data/session_known.csv");
        QTest::newRow("summary") << QStringList{"summary", known};
        QTest::newRow("wide") << QStringList{"wide", known};
        QTest::newRow("wide --fill") << QStringList{"wide", known, "--fill"};
        QTest::newRow("help") << QStringList{"--help"};
        QTest::newRow("command help") << QStringList{"wide", "--help"};
    }
    void writeErrorsAreExitThree() {
        QFETCH(QStringList, args);
        // Every write to /dev/full fails with "No space left on device". Not every system has it,
        // so the test is skipped where it is absent.
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full");
        QProcess p;
        // Set before start, since the redirection is made when the process is launched;
        // RobotSession has no way to do this, so the process is run here. Output as short as the
        // help can stay in a buffer until the end, so the program must also notice a failing last
        // flush.
        p.setStandardOutputFile("/dev/full");
        p.start(QStringLiteral(ROBOT_SESSION_BIN), args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 3);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("cannot write the output: No space left on device"), err);
    }

    // Memory that runs out is exit 3 with a message, never an abort: under
    // the smallest address-space limit the program summarises a file of one
    // row with, a file of 1 MB lines (each held while it is read) needs more.
    void outOfMemoryIsExitThree() {
#if defined(__SANITIZE_ADDRESS__) || STATION_HAS_ASAN
        // QSKIP returns from the test, so nothing below it runs in such a build.
        QSKIP("the address sanitizer reserves more address space than any limit here");
#endif
        const QString header = "time_s,direction,key,value,status\n";
        const QString small = File("one.csv", (header + "0.1,rx,01,5,ok\n").toUtf8());
        QByteArray big = header.toUtf8();
        // Three rows with a quoted cell of 1,000,000 bytes. What counts is the length of a single
        // line, about 977 KiB, which is well over the 256 KiB of slack that the search below
        // leaves.
        for (int i = 0; i < 3; ++i)
            big += "0." + QByteArray::number(i) + ",rx,,\"" + QByteArray(1'000'000, 'x') +
                   "\",rejected\n";
        const QString longLines = File("long.csv", big);
        // Runs summary under an address-space limit of kb KiB. The limit is set in a shell and
        // kept across exec, which replaces the shell, so the exit code seen is the program's own.
        // The paths are passed as $0 and $1 and not pasted into the script, so spaces in them do
        // no harm.
        const auto limited = [](int kb, const QString& file) {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start("/bin/sh",
                    {"-c", "ulimit -v " + QString::number(kb) + "; exec \"$0\" summary \"$1\"",
                     QStringLiteral(ROBOT_SESSION_BIN), file});
            Run r;
            // A program that is killed or aborts under the limit leaves -1. The search counts that
            // as a failure like any other, but the final check for 3 does not accept it.
            if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
                r.exitCode = p.exitCode();
            r.err = p.readAllStandardError();
            return r;
        };
        // The search keeps lo as a limit that is too small and hi as one that works. Only hi is
        // checked, by the next line.
        int lo = 4 * 1024, hi = 1024 * 1024; // KiB: fails at lo, works at hi
        QCOMPARE(limited(hi, small).exitCode, 0);
        // Each pass halves the gap, from 1,044,480 KiB down to 255 KiB in 12 runs. A coarser stop
        // could leave enough room for a 1 MB line, and the long file would then be read without an
        // error.
        while (hi - lo > 256) {
            // The conditional below yields the variable itself, so mid is stored in hi when the
            // small file could be summarised and in lo when it could not.
            const int mid = (lo + hi) / 2;
            (limited(mid, small).exitCode == 0 ? hi : lo) = mid;
        }
        // hi has been seen to work with the small file, so a failure now comes from the long lines
        // and not from a program that cannot even start.
        const Run r = limited(hi, longLines);
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("robot-session: out of memory"), r.err);
    }

    // Output written as it goes, and a table that holds only its open
    // windows: under the smallest address-space limit the command runs a
    // file of one marker with, plus 48 MiB, it runs a file whose output
    // (wide) or whose rows (responses) are larger than that by far.
    void largeInputsInBoundedMemory_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("wide --fill: 90 MB out") << "wide" << QStringList{"--fill"};
        QTest::newRow("responses: 100 k markers") << "responses" << QStringList{"--keys", "01,02"};
    }
    void largeInputsInBoundedMemory() {
#if defined(__SANITIZE_ADDRESS__) || STATION_HAS_ASAN
        QSKIP("the address sanitizer reserves more address space than any limit here");
#endif
        QFETCH(QString, command);
        QFETCH(QStringList, options);
        const QByteArray header = "time_s,direction,key,value,status\n";
        const QString small =
            File("one.csv", header + "0.1,rx,01,5,ok\n0.2,tx,A2,14,ok\n0.3,rx,02,6,ok\n");
        // 3 M rows at 600 a second of four fields, a frame sent every 50 ms.
        QByteArray big = header;
        big.reserve(80 << 20);
        static const char* const kKeys[] = {"01", "02", "04", "05"};
        char line[64];
        for (long long i = 0; i < 3'000'000; ++i) {
            const long long us = i * 5000 / 3;
            if (i % 30 == 0) {
                std::snprintf(line, sizeof line, "%lld.%06lld,tx,A2,%lld,ok\n", us / 1'000'000,
                              us % 1'000'000, i % 40);
                big += line;
            }
            std::snprintf(line, sizeof line, "%lld.%06lld,rx,%s,%lld.5,ok\n", us / 1'000'000,
                          us % 1'000'000, kKeys[i % 4], i % 997);
            big += line;
        }
        const QString large = File("large.csv", big);
        big = QByteArray();
        const auto limited = [&](int kb, const QString& file) {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start("/bin/sh",
                    QStringList{"-c", "ulimit -v " + QString::number(kb) + "; exec \"$0\" \"$@\"",
                                QStringLiteral(ROBOT_SESSION_BIN), command, file} +
                        options);
            Run r;
            if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
                r.exitCode = p.exitCode();
            r.err = p.readAllStandardError();
            return r;
        };
        int lo = 4 * 1024, hi = 1024 * 1024; // KiB: fails at lo, works at hi
        QCOMPARE(limited(hi, small).exitCode, 0);
        while (hi - lo > 512) {
            const int mid = (lo + hi) / 2;
            (limited(mid, small).exitCode == 0 ? hi : lo) = mid;
        }
        const Run r = limited(hi + 48 * 1024, large);
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
};

// No window is used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestRobotSession)
#include "tst_robot_session.moc"
