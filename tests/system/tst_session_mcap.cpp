// robot-session mcap, the command, checked by the MCAP project's own reader:
// a recording like the robot's (200 and 20 samples a second, noise, a
// transient, a slow swing, CCD scans, commands, notes, link changes, every
// byte value) is exported, read back with @mcap/core (tests/js/mcap-dump.js,
// which also checks CRCs, indexes, statistics and each message against its
// channel's JSON Schema), and turned back into the recording's rows, which
// must equal the file's text line by line. Then a cut-off recording, and the
// errors and exit codes.
#include "special_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <map>
#include <optional>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run Start(const QString& program, const QStringList& args, bool limitFileSize = false) {
    QProcess p;
    if (limitFileSize)
        p.setChildProcessModifier([] {
            // Writes beyond 64 KiB fail with EFBIG instead of killing.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Run RobotSession(const QStringList& args, bool limitFileSize = false) {
    return Start(QStringLiteral(ROBOT_SESSION_BIN), args, limitFileSize);
}

// The recording's text of bytes, by the file format's rule: bytes below
// 0x20, 0x7F and the backslash as \xHH, 0x80-0xFF as the Latin-1 character
// in UTF-8, the field quoted when it holds a comma or a quote.
QByteArray FieldText(const QByteArray& bytes) {
    QByteArray s;
    bool quote = false;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || b == '\\')
            s += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        else if (b >= 0x80)
            s += QString(QChar(b)).toUtf8();
        else if (b == '"')
            s += "\"\"", quote = true;
        else
            s += c, quote |= b == ',';
    }
    return quote ? '"' + s + '"' : s;
}

// A note's text in the recording, by the file format's rule for notes: its
// characters in UTF-8, those below U+0020, U+007F and the backslash as
// \xHH, the field quoted when it holds a comma or a quote.
QByteArray NoteFieldText(const QString& text) {
    QByteArray s;
    bool quote = false;
    for (const char32_t u : text.toUcs4()) {
        if (u < 0x20 || u == 0x7F || u == '\\')
            s += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        else if (u == '"')
            s += "\"\"", quote = true;
        else
            s += QString::fromUcs4(&u, 1).toUtf8(), quote |= u == ',';
    }
    return quote ? '"' + s + '"' : s;
}

QByteArray TimeText(qint64 micros) {
    return QByteArray::number(micros / 1000000) + "." +
           QByteArray::number(micros % 1000000).rightJustified(6, '0');
}

// A JSON string's characters as bytes (each below U+0100).
QByteArray Latin1(const QJsonValue& v) {
    return v.toString().toLatin1();
}

// The escaped key text of a topic back to bytes.
QByteArray Unescape(const QString& text) {
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(text.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            out += static_cast<char>(text[i].unicode());
        }
    }
    return out;
}

// The generated recording: its text, and per line what the export must say.
struct Expected {
    QByteArray text;
    std::map<int, std::optional<double>> numbers;      // rx ok lines: the number, if any
    std::map<int, QList<std::optional<double>>> scans; // CCD lines: the samples
    std::map<QString, int> perTopic;                   // messages per topic
    std::map<int, QString> notes;                      // note lines: the text typed
    int rows = 0;
};

class Recording {
public:
    Expected e;
    Recording() { e.text = "time_s,direction,key,value,status\n"; }

    void Row(qint64 t, const char* dir, const QByteArray& key, const QByteArray& value,
             const char* status) {
        e.text += TimeText(t) + "," + dir + "," + FieldText(key) + "," + FieldText(value) + "," +
                  status + "\n";
        ++e.rows;
    }
    int Line() const { return e.rows + 2; } // of the row written next (1: the header)
    void Rx(qint64 t, const QByteArray& key, const QByteArray& value, std::optional<double> v) {
        e.numbers[Line()] = v;
        Topic("/field/" + QString::fromUtf8(FieldText(key))); // keys hold no comma
        Row(t, "rx", key, value, "ok");
    }
    void Scan(qint64 t, const QByteArray& key, const QList<std::optional<double>>& samples,
              const QByteArray& text) {
        e.scans[Line()] = samples;
        Topic("/ccd/" + QString::fromUtf8(FieldText(key)));
        Rx(t, key, text, std::nullopt);
    }
    void Topic(const QString& t) { ++e.perTopic[t]; }
    // A note as the operator typed it.
    void Note(qint64 t, const QString& typed) {
        e.notes[Line()] = typed;
        Topic("/notes");
        Topic("/log");
        e.text += TimeText(t) + ",note,," + NoteFieldText(typed) + ",ok\n";
        ++e.rows;
    }
};

// 30 s of a robot: pitch (02) at 200 a second, a slow swing with noise and a
// transient at 12 s that returns to its baseline; speed (24) and the CCD
// lists (71 raw, 72 binarised, 73 deglitched) at 20 a second; commands,
// notes, a link lost and found, lines that were no frame, odd bytes.
Expected RobotRecording() {
    Recording r;
    std::uint32_t seed = 12345;
    const auto noise = [&seed] { // uniform in [-0.05, 0.05)
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) / double(1u << 24) - 0.5) * 0.1;
    };
    r.Row(0, "link", "", "127.0.0.1:8090", "connected");
    r.Topic("/link");
    for (const char* key : {"31", "32", "41"}) {
        r.Row(0, "state", key, QByteArray(key) + ".5", "ok");
        r.Topic("/parameters");
    }
    r.Row(0, "note", "", "Kp 30, Kd \"2\" \xE9\x01", "ok");
    r.Topic("/notes");
    r.Topic("/log");
    for (qint64 t = 1000; t < 30'000'000; t += 5000) {
        const double s = t * 1e-6;
        const double transient = s >= 12 ? 8 * std::exp(-(s - 12) * 3) : 0;
        const double pitch = 5 * std::sin(2 * M_PI * 0.05 * s) + transient + noise();
        const QByteArray text = QByteArray::number(pitch, 'f', 3);
        r.Rx(t, "02", t % 40000 == 1000 ? " " + text : text, text.toDouble());
        if (t % 50000 != 1000)
            continue;
        const int speed = s < 10 ? 0 : s < 20 ? 40 : -15;
        r.Rx(t, "24", QByteArray::number(speed), speed);
        QByteArray raw, bin, deg;
        QList<std::optional<double>> rawV, binV, degV;
        for (int i = 0; i < 128; ++i) {
            const int level = 600 + static_cast<int>(2400 * std::exp(-std::pow((i - 64) / 9.0, 2)));
            const bool on = level > 1800;
            if (i == 127 && t % 1'000'000 == 1000) { // now and then an item that is no number
                raw += "x,";
                rawV << std::nullopt;
            } else {
                raw += QByteArray::number(level) + ",";
                rawV << double(level);
            }
            bin += on ? "1," : "0,";
            binV << double(on);
            deg += on ? "1," : "0,";
            degV << double(on);
        }
        r.Scan(t + 1, "71", rawV, raw);
        r.Scan(t + 1, "72", binV, bin);
        r.Scan(t + 1, "73", degV, deg + "1"); // a piece after the last comma is no item
    }
    // Events, written after the samples of their time (the file's order is
    // what counts, not its times).
    const auto tx = [&](qint64 t, const QByteArray& key, const QByteArray& value) {
        r.Row(t, "tx", key, value, "ok");
        r.Topic("/commands");
        r.Topic("/log");
    };
    tx(30'000'000, "A2", "14");
    tx(30'000'000, "", "reset");
    tx(30'000'001, "", "");
    tx(30'000'002, "B1", "3,5");
    r.Rx(30'000'003, "10", "say \"hi\"", std::nullopt);
    r.Rx(30'000'004, "12", "caf\xE9", std::nullopt);
    r.Rx(30'000'005, "22", "", std::nullopt);
    r.Rx(30'000'006, "99", "1e400", std::nullopt); // beyond a double
    r.Rx(30'000'006, "\x01\xE9", "-2.5e-3", -2.5e-3);
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    r.Row(30'000'007, "rx", "", every, "rejected");
    r.Topic("/rejected");
    r.Row(30'000'008, "rx", "", "", "rejected");
    r.Topic("/rejected");
    r.Row(30'500'000, "link", "", "connection closed by the robot", "closed");
    r.Topic("/link");
    r.Row(31'000'000, "link", "", "127.0.0.1:8091", "connected");
    r.Topic("/link");
    r.Row(31'000'000, "state", "31", every, "ok");
    r.Topic("/parameters");
    r.Row(31'000'001, "note", "", every, "ok");
    r.Topic("/notes");
    r.Topic("/log");
    r.Note(31'200'000, QStringLiteral(u"增益 0.15 太大 中文"));
    r.Note(31'300'000, QStringLiteral(u"Kp 30, \"Kd\" 2 \U0001F600 \\ done\t"));
    r.Rx(31'500'000, "24", "7", 7.0);
    return r.e;
}

struct Dump {
    QJsonObject file;
    QList<QJsonObject> messages;
    QByteArray error;
};

Dump Read(const QString& mcap) {
    Dump d;
    const Run r = Start(QStringLiteral(NODE_BIN), {QStringLiteral(MCAP_DUMP_JS), mcap});
    if (r.exitCode != 0) {
        d.error = "mcap-dump failed (" + QByteArray::number(r.exitCode) + "): " + r.err;
        return d;
    }
    const QList<QByteArray> lines = r.out.split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        QJsonParseError e{};
        const QJsonObject o = QJsonDocument::fromJson(line, &e).object();
        if (e.error != QJsonParseError::NoError) {
            d.error = "mcap-dump printed no JSON: " + line.left(200);
            return d;
        }
        if (d.file.isEmpty())
            d.file = o;
        else
            d.messages << o;
    }
    return d;
}

QJsonObject Metadata(const Dump& d) {
    for (const QJsonValue& m : d.file["metadata"].toArray())
        if (m["name"] == "robot-station")
            return m["metadata"].toObject();
    return {};
}

// The recording's rows, rebuilt from the messages in file order; the CCD
// and log channels repeat rows and are checked on their own.
QByteArray RowsFromMessages(const Dump& d, QByteArray& problems) {
    QByteArray text = "time_s,direction,key,value,status\n";
    qint64 expectedSequence = 2;
    for (const QJsonObject& m : d.messages) {
        const QString topic = m["topic"].toString();
        const QJsonObject data = m["data"].toObject();
        const qint64 ns = m["logTime"].toString().toLongLong();
        if (m["publishTime"] != m["logTime"] || ns % 1000 != 0)
            problems += topic.toUtf8() + ": publish time or log time off\n";
        const QByteArray time = TimeText(ns / 1000);
        QByteArray row;
        if (topic.startsWith("/field/"))
            row = time + ",rx," + FieldText(Unescape(topic.mid(7))) + "," +
                  FieldText(Latin1(data["text"])) + ",ok";
        else if (topic == "/rejected")
            row = time + ",rx,," + FieldText(Latin1(data["text"])) + ",rejected";
        else if (topic == "/commands")
            row = time + ",tx," + FieldText(Latin1(data["code"])) + "," +
                  FieldText(Latin1(data["text"])) + ",ok";
        else if (topic == "/link")
            row = time + ",link,," + FieldText(Latin1(data["text"])) + "," +
                  data["event"].toString().toUtf8();
        else if (topic == "/parameters")
            row = time + ",state," + FieldText(Latin1(data["key"])) + "," +
                  FieldText(Latin1(data["text"])) + ",ok";
        else if (topic == "/notes")
            row = time + ",note,," + NoteFieldText(data["text"].toString()) + ",ok";
        else
            continue;
        if (m["sequence"].toInteger() != expectedSequence)
            problems += topic.toUtf8() + ": sequence " +
                        QByteArray::number(m["sequence"].toInteger()) + " where line " +
                        QByteArray::number(expectedSequence) + " was next\n";
        ++expectedSequence;
        text += row + "\n";
    }
    return text;
}

// The first line where two texts differ, both lines shown.
QByteArray FirstDifference(const QByteArray& a, const QByteArray& b) {
    const QList<QByteArray> x = a.split('\n'), y = b.split('\n');
    for (int i = 0; i < std::max(x.size(), y.size()); ++i) {
        const QByteArray l = i < x.size() ? x[i] : "<none>", r = i < y.size() ? y[i] : "<none>";
        if (l != r)
            return "line " + QByteArray::number(i + 1) + ":\n  recording " + l.left(300) +
                   "\n  from MCAP " + r.left(300);
    }
    return {};
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSessionMcap : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(QStringLiteral(MCAP_READER_DIR "/node_modules/@mcap/core")),
                 "the reference reader is not installed: run scripts/setup (npm ci in tests/js)");
    }

    // The whole recording through the reference reader and back.
    void recordingRoundTrips() {
        QTemporaryDir dir;
        const Expected e = RobotRecording();
        const QString csv = dir.filePath("session-20270103-101500.csv");
        const QString out = dir.filePath("run.mcap");
        QVERIFY(WriteFile(csv, e.text));
        const Run r = RobotSession({"mcap", csv, "-o", out});
        QVERIFY2(r.exitCode == 0, r.err);
        QVERIFY2(!r.err.contains('\r'), "progress shown where stderr is no terminal");
        const Dump d = Read(out);
        QVERIFY2(d.error.isEmpty(), d.error);

        // Counts per channel are the rows per kind.
        std::map<QString, int> counts;
        for (const QJsonValue& c : d.file["channels"].toArray()) {
            counts[c["topic"].toString()] = c["count"].toInt();
            QCOMPARE(c["messageEncoding"].toString(), QStringLiteral("json"));
        }
        QCOMPARE(counts, e.perTopic);
        QVERIFY2(d.file["chunks"].toInt() >= 2, "the recording fits one chunk: no test of many");
        for (const QJsonValue& c : d.file["channels"].toArray())
            if (c["topic"] == "/log")
                QCOMPARE(c["schema"].toString(), QStringLiteral("foxglove.Log"));

        // Every row back, exactly, in the file's order.
        QByteArray problems;
        const QByteArray back = RowsFromMessages(d, problems);
        QVERIFY2(problems.isEmpty(), problems);
        QVERIFY2(back == e.text, FirstDifference(e.text, back));

        // The numbers, the scans, the log entries and the notes (as typed)
        // against the generator.
        std::size_t notesAsTyped = 0;
        for (const QJsonObject& m : d.messages) {
            const int line = m["sequence"].toInt();
            const QString topic = m["topic"].toString();
            const QJsonObject data = m["data"].toObject();
            if (topic.startsWith("/field/")) {
                const std::optional<double> v = e.numbers.at(line);
                QVERIFY2(v ? data["value"].isDouble() && data["value"].toDouble() == *v
                           : data["value"].isNull(),
                         qPrintable(QStringLiteral("line %1: value %2")
                                        .arg(line)
                                        .arg(QString::fromUtf8(QJsonDocument(data).toJson()))));
            } else if (topic.startsWith("/ccd/")) {
                const QJsonArray samples = data["samples"].toArray();
                const QList<std::optional<double>>& want = e.scans.at(line);
                QCOMPARE(samples.size(), want.size());
                for (int i = 0; i < samples.size(); ++i)
                    QVERIFY2(want[i] ? samples[i].toDouble() == *want[i] : samples[i].isNull(),
                             qPrintable(QStringLiteral("line %1 sample %2").arg(line).arg(i)));
            } else if (topic == "/log") {
                const qint64 ns = m["logTime"].toString().toLongLong();
                QCOMPARE(data["timestamp"]["sec"].toInteger() * 1000000000 +
                             data["timestamp"]["nsec"].toInteger(),
                         ns);
                QCOMPARE(data["line"].toInt(), line);
                QVERIFY(data["name"] == "command" || data["name"] == "note");
                if (const auto it = e.notes.find(line); it != e.notes.end()) {
                    QCOMPARE(data["message"].toString(), it->second);
                    ++notesAsTyped;
                }
            } else if (topic == "/notes") {
                if (const auto it = e.notes.find(line); it != e.notes.end()) {
                    QCOMPARE(data["text"].toString(), it->second);
                    ++notesAsTyped;
                }
            }
        }
        QCOMPARE(notesAsTyped, 2 * e.notes.size());
        // A command names the field its code sets; the parameter set in
        // effect holds every state row's text so far.
        for (const QJsonObject& m : d.messages) {
            const QJsonObject data = m["data"].toObject();
            if (m["topic"] == "/commands" && data["code"] == "A2")
                QCOMPARE(data["field"].toString(), QStringLiteral("22"));
            if (m["topic"] == "/commands" && data["code"].toString().isEmpty())
                QCOMPARE(data["field"].toString(), QString());
        }
        const QJsonObject lastSet = [&] {
            QJsonObject s;
            for (const QJsonObject& m : d.messages)
                if (m["topic"] == "/parameters")
                    s = m["data"]["set"].toObject();
            return s;
        }();
        QCOMPARE(lastSet.keys(), (QStringList{"31", "32", "41"}));
        QCOMPARE(lastSet["32"].toString(), QStringLiteral("32.5"));
        QCOMPARE(Latin1(lastSet["31"]).size(), 256);

        const QJsonObject meta = Metadata(d);
        QCOMPARE(meta["robot_address"].toString(), QStringLiteral("127.0.0.1:8090"));
        QCOMPARE(meta["recording_start"].toString(),
                 QStringLiteral("2027-01-03 10:15:00 (local time)"));
        QCOMPARE(meta["station_version"].toString(), QStringLiteral(STATION_VERSION));
        QCOMPARE(meta["rows"].toString().toInt(), e.rows);
        QCOMPARE(d.file["startTime"].toString(), QStringLiteral("0"));
        QCOMPARE(d.file["endTime"].toString(), QStringLiteral("31500000000"));
    }

    // A recording cut off by a hard kill: what was read is exported, and
    // where it ended is said on stderr and in the file.
    void cutOffRecordingExportsWhatWasRead() {
        QTemporaryDir dir;
        Expected e = RobotRecording();
        QByteArray text = e.text;
        const int lines = e.rows + 1;
        text += "31.600000,rx,24,8"; // no line end
        const QString csv = dir.filePath("cut.csv");
        const QString out = dir.filePath("cut.mcap");
        QVERIFY(WriteFile(csv, text));
        const Run r = RobotSession({"mcap", csv, "-o", out});
        QVERIFY2(r.exitCode == 0, r.err);
        const QByteArray said = "cut off at line " + QByteArray::number(lines + 1) +
                                "; exported up to line " + QByteArray::number(lines) +
                                " (31.500000 s)";
        QVERIFY2(r.err.contains(said), r.err);
        const Dump d = Read(out);
        QVERIFY2(d.error.isEmpty(), d.error);
        QByteArray problems;
        const QByteArray back = RowsFromMessages(d, problems);
        QVERIFY2(problems.isEmpty(), problems);
        QVERIFY2(back == e.text, FirstDifference(e.text, back));
        QCOMPARE(Metadata(d)["ended"].toString().toUtf8(), said);
    }

    void errorsAndExitCodes_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString good = "good.csv", out = "out.mcap";
        QTest::newRow("no output") << "" << QStringList{"mcap", good} << 2 << "no -o OUT";
        QTest::newRow("malformed row names its line")
            << "bad" << QStringList{"mcap", "bad.csv", "-o", out} << 2
            << "bad.csv:4: malformed row";
        QTest::newRow("missing file")
            << "" << QStringList{"mcap", "none.csv", "-o", out} << 2 << "cannot open";
        QTest::newRow("fifo in") << "fifo" << QStringList{"mcap", "fifo", "-o", out} << 2
                                 << "not a regular file";
        QTest::newRow("existing output") << "exists" << QStringList{"mcap", good, "-o", out} << 2
                                         << "exists (--force overwrites it)";
        QTest::newRow("fifo out, even forced")
            << "fifo" << QStringList{"mcap", good, "-o", "fifo", "--force"} << 2
            << "fifo' is not a regular file";
        QTest::newRow("device out, even forced")
            << "device" << QStringList{"mcap", good, "-o", "device", "--force"} << 2
            << "device' is not a regular file";
        QTest::newRow("no such folder")
            << "" << QStringList{"mcap", good, "-o", "none/out.mcap"} << 3 << "cannot write";
        QTest::newRow("file size limit")
            << "limit" << QStringList{"mcap", good, "-o", out} << 3 << "cannot write";
    }
    void errorsAndExitCodes() {
        QFETCH(QString, setup);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("good.csv"), RobotRecording().text));
        QVERIFY(WriteFile(dir.filePath("bad.csv"), "time_s,direction,key,value,status\n"
                                                   "0.1,rx,01,5,ok\n0.2,rx,01,6,ok\n"
                                                   "0.3,rx,01,ok\n"));
        const QByteArray before = "not to be overwritten";
        if (setup == "exists")
            QVERIFY(WriteFile(dir.filePath("out.mcap"), before));
        if (setup == "fifo")
            QVERIFY(MakeFifo(dir.filePath("fifo").toStdString()));
        if (setup == "device")
            QVERIFY(MakeZeroDevice(dir.filePath("device").toStdString()));
        const QStringList listed =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
        QStringList full;
        for (const QString& a : args)
            full << (a.endsWith(".csv") || a.endsWith(".mcap") || a == "fifo" || a == "device"
                         ? dir.filePath(a)
                         : a);
        const Run r = RobotSession(full, setup == "limit");
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromLocal8Bit(r.err).contains(message), r.err);
        // Nothing left behind: no half file, no temporary one.
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
            listed);
        if (setup == "exists")
            QCOMPARE(ReadAll(dir.filePath("out.mcap")), before);
    }

    // --force replaces an existing file whole.
    void forceOverwrites() {
        QTemporaryDir dir;
        const QString csv = dir.filePath("good.csv"), out = dir.filePath("out.mcap");
        QVERIFY(WriteFile(csv, RobotRecording().text));
        QVERIFY(WriteFile(out, "old"));
        const Run r = RobotSession({"mcap", "--force", "-o", out, csv});
        QVERIFY2(r.exitCode == 0, r.err);
        const Dump d = Read(out);
        QVERIFY2(d.error.isEmpty(), d.error);
        QCOMPARE(d.file["messages"].toInt(), int(d.messages.size()));
        QVERIFY(d.messages.size() > 1000);
    }
};

QTEST_GUILESS_MAIN(TestSessionMcap)
#include "tst_session_mcap.moc"
