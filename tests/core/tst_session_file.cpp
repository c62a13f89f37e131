// The session file: the known-answer file both ways, every byte value round
// trip, the escaping and quoting, and what the reader says of files that are
// cut off or not session files at all.
#include "byte_strings.h"
#include "session/session_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace std::string_literals;
using station::session::Direction;
using station::session::ReadResult;
using station::session::RowStatus;
using station::session::SessionRow;

namespace {

// Checks the reader and the writer of session files against fixed text and against each other. One
// list of rows stands for the known file and serves both directions, so a mistake shared by reader
// and writer, which a round trip alone would miss, shows up against the file. Table-driven tests
// then take the parts one by one: field text, time text, the split of sent payloads, input the
// writer would not produce, and errors with their line. The last tests cover truncated recordings
// and files that cannot be read.
SessionRow Row(station::session::Micros t, Direction d, std::string key, std::string value,
               RowStatus s) {
    // The arguments follow the column order of the file, with the status last, while SessionRow
    // holds it before key and value.
    return {t, d, s, std::move(key), std::move(value)};
}

// tests/data/session_known.csv, row by row.
std::vector<SessionRow> KnownRows() {
    using D = Direction;
    using S = RowStatus;
    // The list keeps apart rows that look alike: an accepted rx row with an empty value, a
    // rejected row with no text, and tx rows with an empty key, an empty value or both. The s
    // suffix on the text starting with \x00 matters, because as a plain C string it would end at
    // the NUL and be empty.
    return {
        Row(0, D::Link, "", "127.0.0.1:8090", S::Connected),
        Row(0, D::State, "A2", "30", S::Ok),
        Row(1250, D::Rx, "21", "2.5", S::Ok),
        Row(1300, D::Rx, "71", "3000,3037,600", S::Ok),
        Row(1350, D::Rx, "10", "say \"hi\"", S::Ok),
        Row(2000, D::Rx, "02", " 3", S::Ok),
        Row(2500, D::Rx, "22", "", S::Ok),
        Row(3000, D::Rx, "12", "caf\xE9", S::Ok),
        Row(3500, D::Rx, "13", "a\\b\rc\x7F", S::Ok),
        Row(4000, D::Rx, "", "01/12\xF4", S::Rejected),
        Row(4500, D::Rx, "",
            "\x00\x1B"s
            "garbage",
            S::Rejected),
        Row(5000, D::Rx, "", "", S::Rejected),
        Row(6000, D::Rx, "\x01\xE9", "x", S::Ok),
        Row(10000, D::Tx, "A0", "0", S::Ok),
        Row(11000, D::Tx, "A2", "", S::Ok),
        Row(20000, D::Tx, "", "reset", S::Ok),
        Row(30000, D::Tx, "", "", S::Ok),
        Row(1500000, D::Rx, "21", "-7.25", S::Ok),
        Row(12345678, D::Link, "", "connection closed by the robot", S::Closed),
    };
}

// Binary mode keeps each byte as it is in the file, which the byte-for-byte comparison needs. A
// file that cannot be opened yields an empty string, so the tests fail on the content and not
// here.
std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts a whole read result on one line for failure messages, for example "2 rows; warning at 4:
// ...". The casts pick one overload of QByteArray::number() for the size types.
QByteArray Describe(const ReadResult& r) {
    QByteArray s = QByteArray::number(qsizetype(r.rows.size())) + " rows";
    if (r.error)
        s += "; error at " + QByteArray::number(qulonglong(r.error->line)) + ": " +
             QByteArray::fromStdString(r.error->message);
    for (const auto& w : r.warnings)
        s += "; warning at " + QByteArray::number(qulonglong(w.line)) + ": " +
             QByteArray::fromStdString(w.message);
    return s;
}

} // namespace

class TestSessionFile : public QObject {
    Q_OBJECT

private slots:
    void knownFileReads() {
        const ReadResult r =
            station::session::ReadSession(ReadFile(QFINDTESTDATA("../data/session_known.csv")));
        // Ok() alone is not enough, since a file that is cut off also reads as Ok and only leaves
        // a warning.
        QVERIFY2(r.Ok() && r.warnings.empty(), Describe(r));
        const std::vector<SessionRow> expected = KnownRows();
        // A failed QCOMPARE returns from the test, so the loop below never indexes past the end of
        // a shorter result.
        QCOMPARE(r.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(r.rows[i].time, expected[i].time);
            QCOMPARE(r.rows[i].direction, expected[i].direction);
            QCOMPARE(r.rows[i].status, expected[i].status);
            QCOMPARE(Bytes(r.rows[i].key), Bytes(expected[i].key));
            QCOMPARE(Bytes(r.rows[i].value), Bytes(expected[i].value));
        }
    }

    void knownRowsWriteTheKnownFile() {
        QCOMPARE(Bytes(station::session::FormatSession(KnownRows())),
                 Bytes(ReadFile(QFINDTESTDATA("../data/session_known.csv"))));
    }

    // Bytes below 0x20, 0x7F and the backslash become \x with two upper-case hex digits. Bytes
    // from 0x80 up are written as the UTF-8 form of the code point with the same number. A comma
    // or a double quote puts the field in quotes.
    void fieldText_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<std::string>("text");
        QTest::newRow("plain") << "A0/0"s
                               << "A0/0"s;
        // The s suffix makes this a string of one NUL byte; without it the string would be empty.
        QTest::newRow("NUL") << "\x00"s
                             << "\\x00"s;
        QTest::newRow("line feed") << "\n"s
                                   << "\\x0A"s;
        QTest::newRow("below blank") << "\x1F"s
                                     << "\\x1F"s;
        QTest::newRow("blank stays") << " "s
                                     << " "s;
        QTest::newRow("DEL") << "\x7F"s
                             << "\\x7F"s;
        // Escaping the backslash itself means that each backslash in a written file starts an
        // escape, so the reader can tell the four characters \x41 sent by a robot from an escaped
        // byte.
        QTest::newRow("backslash") << "\\"s
                                   << "\\x5C"s;
        QTest::newRow("0x80 as U+0080") << "\x80"s
                                        << "\xC2\x80"s;
        // 0xE9 is 11101001 in binary. Its top two bits go into the lead byte, 110 00011 or C3, and
        // the lower six into the second, 10 101001 or A9.
        QTest::newRow("0xE9 as U+00E9") << "\xE9"s
                                        << "\xC3\xA9"s;
        QTest::newRow("0xFF as U+00FF") << "\xFF"s
                                        << "\xC3\xBF"s;
        QTest::newRow("comma quotes") << "1,2"s
                                      << "\"1,2\""s;
        QTest::newRow("quote doubles") << "a\"b"s
                                       << "\"a\"\"b\""s;
        // Only the comma calls for the quotes here. The escape is written the same way inside
        // them, so undoing the quotes and undoing the escapes are independent steps.
        QTest::newRow("escape inside quotes") << ",\x01"s
                                              << "\",\\x01\""s;
        QTest::newRow("empty") << ""s
                               << ""s;
    }
    void fieldText() {
        QFETCH(std::string, bytes);
        QFETCH(std::string, text);
        std::string out;
        station::session::AppendField(out, bytes);
        QCOMPARE(Bytes(out), Bytes(text));
    }

    // A note is the operator's text: its characters as themselves, in the
    // file and back; the escapes of every field for what no text shows; a
    // text the earlier version's reading would take for other bytes written
    // so that it cannot be.
    void noteText_data() {
        QTest::addColumn<std::string>("note");
        QTest::addColumn<std::string>("text"); // in the file
        QTest::newRow("Chinese") << "增益 0.15 太大 中文"s
                                 << "增益 0.15 太大 中文"s;
        QTest::newRow("emoji") << "Kp 30 \U0001F600"s
                               << "Kp 30 \xF0\x9F\x98\x80"s;
        QTest::newRow("Latin-1 letters") << "café"s
                                         << "caf\xC3\xA9"s;
        QTest::newRow("comma and quote") << "Kp 30, \"Kd\" 2"s
                                         << "\"Kp 30, \"\"Kd\"\" 2\""s;
        QTest::newRow("controls and backslash") << "a\tb\\c\x7F"s
                                                << "a\\x09b\\x5Cc\\x7F"s;
        QTest::newRow("a byte of no character") << "x\xFFy\xE4\xB8"s
                                                << "x\\xFFy\\xE4\\xB8"s;
        // "Ã©" plainly would read as the earlier version's é.
        QTest::newRow("looks double-encoded") << "Ã©"s
                                              << "\\xC3\\x83\\xC2\\xA9"s;
        QTest::newRow("Latin-1 beside Chinese") << "Ã© 中"s
                                                << "Ã© 中"s;
    }
    void noteText() {
        QFETCH(std::string, note);
        QFETCH(std::string, text);
        const std::string row = "1.000000,note,," + text + ",ok\n";
        const std::string file = station::session::FormatSession(
            {Row(1'000'000, Direction::Note, "", note, RowStatus::Ok)});
        QCOMPARE(Bytes(file), Bytes(std::string(station::session::kSessionHeader) + "\n" + row));
        const ReadResult r = station::session::ReadSession(file);
        QVERIFY2(r.Ok() && r.rows.size() == 1, Describe(r));
        QCOMPARE(Bytes(r.rows[0].value), Bytes(note));
    }

    // A note value of the station's earlier version (its UTF-8 bytes as
    // Latin-1 characters) reads as the note that was typed; a value that is
    // no such thing reads as its characters.
    void earlierNotesRead_data() {
        QTest::addColumn<std::string>("text"); // in the file
        QTest::addColumn<std::string>("note");
        QTest::newRow("中 double-encoded") << "\xC3\xA4\xC2\xB8\xC2\xAD"s
                                           << "中"s;
        QTest::newRow("café double-encoded") << "\"Kp 30, caf\xC3\x83\xC2\xA9\""s
                                             << "Kp 30, café"s;
        QTest::newRow("emoji double-encoded") << "\xC3\xB0\xC2\x9F\xC2\x98\xC2\x80 \\x01"s
                                              << "\xF0\x9F\x98\x80 \x01"s;
        QTest::newRow("é alone is é") << "caf\xC3\xA9"s
                                      << "café"s;
        QTest::newRow("beyond U+00FF as it is") << "\xC3\xA4 中"s
                                                << "ä 中"s;
    }
    void earlierNotesRead() {
        QFETCH(std::string, text);
        QFETCH(std::string, note);
        const ReadResult r = station::session::ReadSession(
            std::string(station::session::kSessionHeader) + "\n2.500000,note,," + text + ",ok\n");
        QVERIFY2(r.Ok() && r.rows.size() == 1, Describe(r));
        QCOMPARE(Bytes(r.rows[0].value), Bytes(note));
        std::string back;
        std::string why;
        QVERIFY(station::session::DecodeNoteField(
            text.starts_with('"') ? text.substr(1, text.size() - 2) : text, back, why));
        QCOMPARE(Bytes(back), Bytes(note));
    }

    // There are always six decimals, padded with zeros: 12'000'345 splits into 12 and 345, and the
    // latter is written as 000345.
    void timeText_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<std::string>("text");
        QTest::newRow("zero") << qint64(0) << "0.000000"s;
        QTest::newRow("one microsecond") << qint64(1) << "0.000001"s;
        QTest::newRow("seconds") << qint64(12'000'345) << "12.000345"s;
        QTest::newRow("a day") << qint64(86'400'000'000) << "86400.000000"s;
        // The reader refuses a time with a minus sign, so a negative time written as it is would
        // make the file unreadable.
        QTest::newRow("negative is zero") << qint64(-5) << "0.000000"s;
    }
    void timeText() {
        QFETCH(qint64, micros);
        QFETCH(std::string, text);
        std::string out;
        station::session::AppendTime(out, micros);
        QCOMPARE(Bytes(out), Bytes(text));
    }

    // Each byte value alone and among others, in every field that holds bytes.
    void everyByteRoundTrips() {
        std::vector<SessionRow> rows;
        std::string all;
        for (int b = 0; b < 256; ++b) {
            // The count-and-character constructor is used because it also makes a one-byte string
            // of NUL.
            const std::string one(1, static_cast<char>(b));
            all += one;
            // The shape of each row keeps to what the reader accepts: a rejected or link row has
            // an empty key, an accepted rx row a key of exactly two bytes, hence the added "k".
            rows.push_back(Row(b, Direction::Rx, "", one, RowStatus::Rejected));
            rows.push_back(Row(b, Direction::Rx, one + "k", "v" + one + "v", RowStatus::Ok));
            rows.push_back(Row(b, Direction::Tx, "", one, RowStatus::Ok));
            rows.push_back(Row(b, Direction::Link, "", "why" + one, RowStatus::Closed));
        }
        rows.push_back(Row(256, Direction::Rx, "", all, RowStatus::Rejected));
        // Here the key itself needs both treatments, quotes for the double quote and an escape for
        // the backslash.
        rows.push_back(Row(257, Direction::Tx, "\"\\", all + all, RowStatus::Ok));
        const std::string text = station::session::FormatSession(rows);
        // One line per row: no byte reaches the file as a raw line end.
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(rows.size() + 1));
        // A raw CR would not change the line count above, so it needs its own check.
        QVERIFY(text.find('\r') == std::string::npos);
        const ReadResult r = station::session::ReadSession(text);
        QVERIFY2(r.Ok() && r.warnings.empty(), Describe(r));
        QCOMPARE(r.rows.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Key and value are compared on their own before the whole row, because a failed
            // QVERIFY prints no values.
            QCOMPARE(Bytes(r.rows[i].key), Bytes(rows[i].key));
            QCOMPARE(Bytes(r.rows[i].value), Bytes(rows[i].value));
            QVERIFY(r.rows[i] == rows[i]);
        }
    }

    // A payload has a key only when its third byte is a slash. In "A/2/3" the slashes are the
    // second and fourth bytes, so the whole text becomes the value.
    void txPayloadSplitsLikeTheTick_data() {
        QTest::addColumn<std::string>("payload");
        QTest::addColumn<std::string>("key");
        QTest::addColumn<std::string>("value");
        QTest::newRow("command") << "A2/14"s
                                 << "A2"s
                                 << "14"s;
        // An empty value after a key must stay distinct from a console line: the key A2 with no
        // value has to turn back into "A2/", slash included.
        QTest::newRow("key alone") << "A2/"s
                                   << "A2"s
                                   << ""s;
        QTest::newRow("console line") << "reset"s
                                      << ""s
                                      << "reset"s;
        QTest::newRow("slash elsewhere") << "A/2/3"s
                                         << ""s
                                         << "A/2/3"s;
        QTest::newRow("empty") << ""s
                               << ""s
                               << ""s;
    }
    void txPayloadSplitsLikeTheTick() {
        QFETCH(std::string, payload);
        QFETCH(std::string, key);
        QFETCH(std::string, value);
        // The event happens at 7 and the session starts at 2, so the row's time is 5, counted from
        // the start.
        const station::session::TapEvent e{
            station::session::TapEvent::Kind::Sent, 7, {}, {}, payload};
        const SessionRow row = station::session::RowFromEvent(e, 2);
        QCOMPARE(row.time, station::session::Micros(5));
        QCOMPARE(row.direction, Direction::Tx);
        QCOMPARE(Bytes(row.key), Bytes(key));
        QCOMPARE(Bytes(row.value), Bytes(value));
        // RowPayload() must undo the split exactly, joining with a slash if there is a key and
        // giving the bare value if there is none.
        QCOMPARE(Bytes(station::session::RowPayload(row)), Bytes(payload));
    }

    void readerTakesWhatOthersWrite_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("value");
        QTest::addColumn<qint64>("time");
        const std::string h = "time_s,direction,key,value,status";
        QTest::newRow("CRLF line ends") << h + "\r\n1.5,rx,01,7,ok\r\n"
                                        << "7"s << qint64(1'500'000);
        QTest::newRow("lower-case hex") << h + "\n0,rx,,\\x0a\\x5c,rejected\n"
                                        << "\n\\"s << qint64(0);
        QTest::newRow("whole seconds") << h + "\n3,rx,01,7,ok\n"
                                       << "7"s << qint64(3'000'000);
        QTest::newRow("beyond microseconds dropped") << h + "\n1.1234567,rx,01,7,ok\n"
                                                     << "7"s << qint64(1'123'456);
        QTest::newRow("quoted plain fields") << h + "\n\"2\",\"rx\",\"01\",\"7\",\"ok\"\n"
                                             << "7"s << qint64(2'000'000);
        QTest::newRow("raw line break in quotes") << h + "\n0,rx,,\"a\nb\",rejected\n"
                                                  << "a\nb"s << qint64(0);
        QTest::newRow("raw tab") << h + "\n0,rx,,a\tb,rejected\n"
                                 << "a\tb"s << qint64(0);
        QTest::newRow("note") << h + "\n12.000300,note,,\"Kp 30, oscillates\",ok\n"
                              << "Kp 30, oscillates"s << qint64(12'000'300);
    }
    void readerTakesWhatOthersWrite() {
        QFETCH(std::string, text);
        QFETCH(std::string, value);
        QFETCH(qint64, time);
        const ReadResult r = station::session::ReadSession(text);
        QVERIFY2(r.Ok() && r.warnings.empty() && r.rows.size() == 1, Describe(r));
        QCOMPARE(Bytes(r.rows[0].value), Bytes(value));
        QCOMPARE(r.rows[0].time, time);
    }

    void errorsNameTheLine_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        const std::string h = "time_s,direction,key,value,status\n";
        const std::string good = "0.1,rx,01,5,ok\n";
        QTest::newRow("empty file") << ""s << 1 << "empty file";
        QTest::newRow("other header")
            << "time,direction,key,value,status\n"s << 1 << "wrong header \"time,";
        // A byte-order mark is skipped before the header only.
        QTest::newRow("byte-order mark after the header")
            << h + "\xEF\xBB\xBF" + good << 2 << "time_s";
        QTest::newRow("no header") << good << 1 << "wrong header";
        QTest::newRow("four fields") << h + good + "0.2,rx,01,ok\n" << 3 << "4 fields";
        QTest::newRow("six fields") << h + good + good + "0.2,rx,01,5,ok,x\n" << 4 << "6 fields";
        QTest::newRow("blank line") << h + "\n" + good << 2 << "1 fields";
        QTest::newRow("time not a number") << h + "abc,rx,01,5,ok\n" << 2 << "time_s \"abc\"";
        QTest::newRow("negative time") << h + "-1.0,rx,01,5,ok\n" << 2 << "time_s";
        QTest::newRow("time without decimals after dot") << h + "1.,rx,01,5,ok\n" << 2 << "time_s";
        QTest::newRow("direction") << h + "0,up,01,5,ok\n" << 2 << "direction \"up\"";
        QTest::newRow("rx status") << h + "0,rx,01,5,done\n" << 2 << "status \"done\"";
        QTest::newRow("tx rejected") << h + "0,tx,,5,rejected\n" << 2 << "of a tx row";
        QTest::newRow("link ok") << h + "0,link,,x,ok\n" << 2 << "of a link row";
        QTest::newRow("bad escape letter") << h + "0,rx,,a\\qb,rejected\n" << 2 << "backslash";
        QTest::newRow("short escape at end") << h + "0,rx,,a\\x4,rejected\n" << 2 << "backslash";
        QTest::newRow("escape not hex") << h + "0,rx,,\\xZZ,rejected\n" << 2 << "backslash";
        QTest::newRow("beyond Latin-1") << h + "0,rx,,\xE2\x82\xAC,rejected\n" << 2 << "U+00FF";
        QTest::newRow("lone lead byte") << h + "0,rx,,\xC3,rejected\n" << 2 << "invalid UTF-8";
        QTest::newRow("lone continuation") << h + "0,rx,,\x80,rejected\n" << 2 << "invalid UTF-8";
        QTest::newRow("quote in unquoted field") << h + "0,rx,,a\"b,rejected\n"
                                                 << 2 << "double quote";
        QTest::newRow("text after closing quote") << h + "0,rx,,\"a\"b,rejected\n"
                                                  << 2 << "closing quote";
        QTest::newRow("rx ok without key") << h + "0,rx,,5,ok\n" << 2 << "two bytes";
        QTest::newRow("rx ok three-byte key") << h + "0,rx,012,5,ok\n" << 2 << "two bytes";
        QTest::newRow("rejected with key") << h + "0,rx,01,5,rejected\n" << 2 << "empty";
        QTest::newRow("link with key") << h + "0,link,01,x,closed\n" << 2 << "empty";
        QTest::newRow("tx one-byte key") << h + "0,tx,A,0,ok\n" << 2 << "two bytes or empty";
        QTest::newRow("note with key") << h + "0,note,01,x,ok\n" << 2 << "empty";
        QTest::newRow("note rejected") << h + "0,note,,x,rejected\n" << 2 << "of a note row";
        // A quoted line break: the next row starts two lines further on.
        QTest::newRow("line after quoted break") << h + "0,rx,,\"a\nb\",rejected\n0,rx,01,5\n"
                                                 << 4 << "4 fields";
    }
    void errorsNameTheLine() {
        QFETCH(std::string, text);
        QFETCH(int, line);
        QFETCH(QString, message);
        const ReadResult r = station::session::ReadSession(text);
        QVERIFY2(!r.Ok(), Describe(r));
        QCOMPARE(r.error->line, std::size_t(line));
        QVERIFY2(QString::fromStdString(r.error->message).contains(message), Describe(r));
    }

    // A recording cut off by a hard kill: the rows before the cut read, the
    // cut line is a warning, not an error.
    void cutOffLastLineIsAWarning_data() {
        QTest::addColumn<std::string>("tail");
        QTest::newRow("mid value") << "0.3,rx,01,1"s;
        // With a line end this would be a bad escape and thus an error. The missing line end takes
        // precedence.
        QTest::newRow("mid escape") << "0.3,rx,,\\x0"s;
        QTest::newRow("inside quotes") << "0.3,rx,71,\"3000,30"s;
        // The text looks like a complete row and is still dropped. Only the line end shows that a
        // row was written to its end; "0.3,rx,01,1" could just as well be the start of a longer
        // value.
        QTest::newRow("before line end") << "0.3,rx,01,5,ok"s;
        QTest::newRow("mid time") << "0."s;
    }
    void cutOffLastLineIsAWarning() {
        QFETCH(std::string, tail);
        const std::string text =
            "time_s,direction,key,value,status\n0.1,rx,01,5,ok\n0.2,tx,A0,0,ok\n" + tail;
        const ReadResult r = station::session::ReadSession(text);
        QVERIFY2(r.Ok(), Describe(r));
        QCOMPARE(r.rows.size(), std::size_t(2));
        QCOMPARE(r.warnings.size(), std::size_t(1));
        QCOMPARE(r.warnings[0].line, std::size_t(4));
        QVERIFY(QString::fromStdString(r.warnings[0].message).contains("no line end"));
    }

    // The header is exempt from the rule for cut-off lines: without a line end it still reads with
    // no warning.
    void headerAloneIsAnEmptySession() {
        for (const std::string& text :
             {"time_s,direction,key,value,status\n"s, "time_s,direction,key,value,status"s}) {
            const ReadResult r = station::session::ReadSession(text);
            QVERIFY2(r.Ok() && r.rows.empty() && r.warnings.empty(), Describe(r));
        }
    }

    void fileErrorsNameTheFile() {
        QTemporaryDir dir;
        const std::string missing = dir.filePath("none.csv").toStdString();
        ReadResult r = station::session::ReadSessionFile(missing);
        QVERIFY(!r.Ok());
        QCOMPARE(r.error->line, std::size_t(0));
        const std::string shown = station::session::FormatIssue(missing, *r.error);
        QVERIFY2(shown.starts_with(missing + ": cannot open '" + missing + "'"), shown.c_str());

        // The path exists but is a directory. Only the path is looked for in the message, not its
        // wording.
        r = station::session::ReadSessionFile(dir.path().toStdString());
        QVERIFY(!r.Ok());
        QVERIFY2(r.error->message.find(dir.path().toStdString()) != std::string::npos,
                 r.error->message.c_str());

        QCOMPARE(station::session::FormatIssue("s.csv", {7, "malformed row: x"}),
                 std::string("s.csv:7: malformed row: x"));
    }
};

// As no application object exists, the tests above must not rely on one.
QTEST_APPLESS_MAIN(TestSessionFile)
#include "tst_session_file.moc"
