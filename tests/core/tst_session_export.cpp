// What a value counts as a number, and the wide layout's columns and cells.
// The printed summary and wide files of the known session are checked
// through robot-session itself (tests/system/tst_robot_session.cpp).
#include "session/session_export.h"
#include "session/session_file.h"

#include <QTest>

#include <optional>

using namespace std::string_literals;
using station::session::Direction;
using station::session::RowStatus;
using station::session::SessionRow;

namespace {

// Feeds small hand-made sessions to the number parser, the wide export and the summary builder,
// and compares what comes out with text and figures worked out by hand. The wide tests go through
// one helper that shows the rows to the exporter twice, first to find the columns and then to
// write the lines. The parser's table comes first because the later tests rest on its rule: what
// counts as a number decides which keys get a column, which rows get a line and which values enter
// a key's range.
SessionRow Rx(station::session::Micros t, std::string key, std::string value) {
    return {t, Direction::Rx, RowStatus::Ok, std::move(key), std::move(value)};
}

using ReadResultRows = std::vector<SessionRow>;

// `rows` written as a session file and read back.
ReadResultRows ThroughFile(const std::vector<SessionRow>& rows) {
    const station::session::ReadResult r =
        station::session::ReadSession(station::session::FormatSession(rows));
    return r.Ok() ? r.rows : ReadResultRows{};
}

std::string Wide(const std::vector<SessionRow>& rows,
                 const station::session::WideOptions& options) {
    station::session::WideExport wide(options);
    for (const SessionRow& r : rows)
        wide.AddColumns(r);
    std::string out;
    wide.Header(out);
    for (const SessionRow& r : rows)
        wide.Row(r, out);
    wide.Finish(out);
    return out;
}

} // namespace

// Lets the type travel through the QVariant cells of a test table, where addColumn() and QFETCH
// need a known meta-type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<double>)

class TestSessionExport : public QObject {
    Q_OBJECT

private slots:
    // The text must be a number as a whole: an optional sign, digits with an optional point that
    // may lack digits on one side, and an optional exponent that needs digits. A blank before or
    // after is ignored.
    void numericValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("number");
        const std::optional<double> none;
        QTest::newRow("integer") << "1800" << std::optional(1800.0);
        QTest::newRow("fraction") << "-350.25" << std::optional(-350.25);
        QTest::newRow("leading blank of the robot") << " 3" << std::optional(3.0);
        QTest::newRow("trailing blank") << "3 " << std::optional(3.0);
        QTest::newRow("plus sign") << "+2" << std::optional(2.0);
        QTest::newRow("no integer part") << ".5" << std::optional(0.5);
        QTest::newRow("no fraction digits") << "5." << std::optional(5.0);
        QTest::newRow("exponent") << "1e3" << std::optional(1000.0);
        QTest::newRow("signed exponent") << "2.5E-1" << std::optional(0.25);
        QTest::newRow("empty") << "" << none;
        QTest::newRow("blank") << " " << none;
        // A parser that stops at the first foreign character would return 3000 here, so the whole
        // text has to be consumed. The decimal comma and the inner blank below guard the same
        // rule.
        QTest::newRow("CCD line") << "3000,3037," << none;
        QTest::newRow("decimal comma") << "2,5" << none;
        // The C library's strtod() takes "inf", "nan" and "0x10", so plain use of it would fail
        // these three rows.
        QTest::newRow("inf") << "inf" << none;
        QTest::newRow("nan") << "nan" << none;
        QTest::newRow("hex") << "0x10" << none;
        QTest::newRow("sign alone") << "-" << none;
        QTest::newRow("exponent without digits") << "1e" << none;
        QTest::newRow("two signs") << "+-1" << none;
        QTest::newRow("inner blank") << "1 2" << none;
        // The largest double is about 1.8e308. A value beyond it gives no number rather than
        // infinity, which would spoil a minimum or maximum.
        QTest::newRow("out of range") << "1e999" << none;
    }
    void numericValue() {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, number);
        // The optionals are compared exactly, without tolerance. That works because each number in
        // the table, such as -350.25 or 0.25, has an exact binary form; 0.1 would not.
        QCOMPARE(station::session::NumericValue(text.toStdString()), number);
    }

    // Which keys get columns, what lines there are, what fill carries, and
    // the caption line. Key 99 is no numbered field of the station.
    void wideLayout_data() {
        using Keys = station::session::WideOptions::Keys;
        // The enum travels as an int, which the meta-type system already knows; wideLayout() casts
        // it back.
        QTest::addColumn<int>("keys");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<bool>("captions");
        QTest::addColumn<QByteArray>("expected");
        // Columns are sorted by key, although 02 occurs before 01 in the rows. The row at 1500 µs
        // holds only key 99, which has no column here, so it leaves no line. "1.50" comes out as
        // 1.5: cells hold the parsed number, not the robot's text.
        QTest::newRow("station fields") << int(Keys::Station) << QStringList() << false << false
                                        << QByteArray("time_s,01,02,sent\n"
                                                      "0.001000,,5,\n"
                                                      "0.002500,,,A2/14\n"
                                                      "0.002700,,,\"x\\x01,y\"\n"
                                                      "0.004000,1.5,,\n"
                                                      "0.005000,,-2,\n");
        // The 5 of key 02 is repeated until -2 replaces it at 0.005, while 01 stays empty until
        // its first number at 0.004. Filling adds no lines, and A2/14 is not repeated under
        // "sent".
        QTest::newRow("fill carries numbers, not what was sent")
            << int(Keys::Station) << QStringList() << true << false
            << QByteArray("time_s,01,02,sent\n"
                          "0.001000,,5,\n"
                          "0.002500,,5,A2/14\n"
                          "0.002700,,5,\"x\\x01,y\"\n"
                          "0.004000,1.5,5,\n"
                          "0.005000,1.5,-2,\n");
        // Key 99 now has a column and its row at 0.001500 a line. Key 71 still has neither.
        QTest::newRow("every key") << int(Keys::All) << QStringList() << false << false
                                   << QByteArray("time_s,01,02,99,sent\n"
                                                 "0.001000,,5,,\n"
                                                 "0.001500,,,7,\n"
                                                 "0.002500,,,,A2/14\n"
                                                 "0.002700,,,,\"x\\x01,y\"\n"
                                                 "0.004000,1.5,,,\n"
                                                 "0.005000,,-2,,\n");
        // The second "02" is dropped, and 58 keeps its column although no row carries it. The line
        // at 0.004000 is gone because 01 was not chosen.
        QTest::newRow("chosen keys in their order")
            << int(Keys::Chosen) << QStringList{"02", "99", "58", "02"} << false << false
            << QByteArray("time_s,02,99,58,sent\n"
                          "0.001000,5,,,\n"
                          "0.001500,,7,,\n"
                          "0.002500,,,,A2/14\n"
                          "0.002700,,,,\"x\\x01,y\"\n"
                          "0.005000,-2,,,\n");
        // The caption line comes before the header, marked with "#". Key 99 has no caption, so its
        // key stands in.
        QTest::newRow("captions") << int(Keys::Chosen) << QStringList{"01", "99"} << false << true
                                  << QByteArray("# time_s,X轴角度：,99,sent\n"
                                                "time_s,01,99,sent\n"
                                                "0.001500,,7,\n"
                                                "0.002500,,,A2/14\n"
                                                "0.002700,,,\"x\\x01,y\"\n"
                                                "0.004000,1.5,,\n");
    }
    void wideLayout() {
        QFETCH(int, keys);
        QFETCH(QStringList, chosen);
        QFETCH(bool, fill);
        QFETCH(bool, captions);
        QFETCH(QByteArray, expected);
        // The braced rows give the status before key and value, following the member order of
        // SessionRow. Rows that must not produce a line stand between those that do, so a stray
        // line would show up in the comparison.
        const std::vector<SessionRow> rows = {
            Rx(1000, "02", "5"),
            Rx(1500, "99", "7"),
            Rx(2000, "71", "3000,3037,"), // never a number: no column
            {2500, Direction::Tx, RowStatus::Ok, "A2", "14"},
            {2600, Direction::Rx, RowStatus::Rejected, "", "01/12"},
            {2650, Direction::State, RowStatus::Ok, "22", "30"}, // no line
            {2700, Direction::Tx, RowStatus::Ok, "", "x\x01,y"},
            Rx(3000, "01", "x"), // no number in this row: no line
            Rx(4000, "01", "1.50"),
            Rx(5000, "02", "-2"),
        };
        station::session::WideOptions options;
        options.keys = station::session::WideOptions::Keys(keys);
        for (const QString& k : chosen)
            options.chosen.push_back(k.toStdString());
        options.fill = fill;
        options.captions = captions;
        QCOMPARE(QByteArray::fromStdString(Wide(rows, options)), expected);
    }

    void wideHeaderEscapesKeys() {
        const std::vector<SessionRow> rows = {Rx(0, "a,", "1"), Rx(0, "\x01\xE9", "2")};
        station::session::WideOptions all;
        all.keys = station::session::WideOptions::Keys::All;
        QCOMPARE(Wide(rows, all), "time_s,\\x01\xC3\xA9,\"a,\",sent\n"
                                  "0.000000,2,1,\n"s);
    }

    // The lines of one receive share a time and make one line; a key the
    // line already holds (two frames of it in one receive) starts another
    // line of the same time rather than losing the first value.
    void wideOneLinePerInstant_data() {
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << false
                               << QByteArray("time_s,01,02,21,sent,note\n"
                                             "0.050000,1,2,3,,\n"
                                             "0.055000,,,,A2/14,\n"
                                             "0.060000,4,5,,,\n"
                                             "0.060000,6,,,A0/0,\n"
                                             "0.100000,,7,8,,run\n");
        QTest::newRow("fill") << true
                              << QByteArray("time_s,01,02,21,sent,note\n"
                                            "0.050000,1,2,3,,\n"
                                            "0.055000,1,2,3,A2/14,\n"
                                            "0.060000,4,5,3,,\n"
                                            "0.060000,6,5,3,A0/0,\n"
                                            "0.100000,6,7,8,,run\n");
    }
    void wideOneLinePerInstant() {
        QFETCH(bool, fill);
        QFETCH(QByteArray, expected);
        const std::vector<SessionRow> rows = {
            Rx(50'000, "01", "1"),
            Rx(50'000, "02", "2"),
            Rx(50'000, "21", "3"),
            {55'000, Direction::Tx, RowStatus::Ok, "A2", "14"},
            Rx(60'000, "01", "4"),
            Rx(60'000, "02", "5"),
            {60'000, Direction::Rx, RowStatus::Rejected, "", "junk"}, // no cell
            Rx(60'000, "01", "6"),                                    // 01 again
            {60'000, Direction::Tx, RowStatus::Ok, "A0", "0"},
            Rx(100'000, "02", "7"),
            {100'000, Direction::Note, RowStatus::Ok, "", "run"},
            Rx(100'000, "21", "8"),
        };
        station::session::WideOptions options;
        options.fill = fill;
        QCOMPARE(QByteArray::fromStdString(Wide(rows, options)), expected);
    }

    // The chosen keys no rx row had, each once, in their order; a caption
    // function names the columns of the caption line.
    void wideChosenNotFoundAndCaptions() {
        const std::vector<SessionRow> rows = {
            Rx(0, "02", "5"),
            {1000, Direction::Tx, RowStatus::Ok, "58", "1"}, // sent, never received
            {2000, Direction::State, RowStatus::Ok, "31", "30"},
        };
        station::session::WideOptions options;
        options.keys = station::session::WideOptions::Keys::Chosen;
        options.chosen = {"58", "02", "31", "58"};
        options.captions = true;
        options.caption = [](std::string_view key) { return "<" + std::string(key) + ">"; };
        station::session::WideExport wide(options);
        for (const SessionRow& r : rows)
            wide.AddColumns(r);
        QCOMPARE(wide.ChosenNotFound(), (std::vector<std::string>{"58", "31"}));
        std::string out;
        wide.Header(out);
        QCOMPARE(out, "# time_s,<58>,<02>,<31>,sent\ntime_s,58,02,31,sent\n"s);
    }

    void summaryCountsAndRanges() {
        station::session::SummaryBuilder b;
        b.Add({0, Direction::Link, RowStatus::Connected, "", "127.0.0.1:1"});
        b.Add({0, Direction::State, RowStatus::Ok, "A2", "14"});
        b.Add(Rx(500'000, "01", "4"));
        b.Add(Rx(1'000'000, "01", " -1.5"));
        b.Add(Rx(1'500'000, "01", "later"));
        b.Add({1'600'000, Direction::Rx, RowStatus::Rejected, "", "x"});
        b.Add({1'700'000, Direction::Tx, RowStatus::Ok, "", "reset"});
        b.Add({2'000'000, Direction::Tx, RowStatus::Ok, "A0", "0"});
        const station::session::SessionSummary s = b.Result();
        QCOMPARE(s.duration, station::session::Micros(2'000'000));
        QCOMPARE(s.rows, std::uint64_t(8));
        QCOMPARE(s.byKind, (std::array<std::uint64_t, 7>{3, 1, 2, 1, 0, 1, 0}));
        QCOMPARE(s.rxFramesPerSecond, std::optional(1.5));
        QCOMPARE(s.keys.size(), std::size_t(2)); // rx 01, tx A0; the console line and state none
        QCOMPARE(s.keys[0].key, "01"s);
        QCOMPARE(s.keys[0].count, std::uint64_t(3));
        QCOMPARE(s.keys[0].numeric, std::uint64_t(2));
        QCOMPARE(s.keys[0].first, station::session::Micros(500'000));
        QCOMPARE(s.keys[0].last, station::session::Micros(1'500'000));
        QCOMPARE(s.keys[0].min, -1.5);
        QCOMPARE(s.keys[0].max, 4.0);
        QCOMPARE(s.keys[1].direction, Direction::Tx);
    }

    // Notes are counted and listed by the summary and get a column of their
    // own in the wide layout; a file without notes shows no trace of them.
    void notesInSummaryAndWide() {
        const SessionRow note{1'250'000, Direction::Note, RowStatus::Ok, "", "Kp 30, \x01"};
        const std::vector<SessionRow> rows = {Rx(0, "21", "1"), note, Rx(2'000'000, "21", "2")};
        station::session::SummaryBuilder b;
        for (const SessionRow& r : rows)
            b.Add(r);
        const std::string text = station::session::FormatSummary(b.Result());
        QVERIFY2(text.find("  note ok" + std::string(13, ' ') + "1\n") != std::string::npos,
                 text.c_str());
        QVERIFY2(text.ends_with("\nnotes\n  1.250000  Kp 30, \\x01\n"), text.c_str());
        station::session::SummaryBuilder without;
        without.Add(rows[0]);
        QVERIFY(station::session::FormatSummary(without.Result()).find("note") ==
                std::string::npos);

        QCOMPARE(Wide(rows, {}), "time_s,21,sent,note\n"
                                 "0.000000,1,,\n"
                                 "1.250000,,,\"Kp 30, \\x01\"\n"
                                 "2.000000,2,,\n"s);
        QCOMPARE(Wide({rows[0], rows[2]}, {}), "time_s,21,sent\n"
                                               "0.000000,1,\n"
                                               "2.000000,2,\n"s);
    }

    // A note in Chinese and an emoji, through the file, shows in the summary
    // and the wide layout as it was typed (not one character per byte).
    void notesShowAsTyped() {
        const std::string typed = "增益 0.15 太大 中文 \U0001F600";
        const ReadResultRows back =
            ThroughFile({Rx(0, "21", "1"), {500'000, Direction::Note, RowStatus::Ok, "", typed}});
        station::session::SummaryBuilder b;
        for (const SessionRow& r : back)
            b.Add(r);
        const std::string text = station::session::FormatSummary(b.Result());
        QVERIFY2(text.ends_with("\nnotes\n  0.500000  " + typed + "\n"), text.c_str());
        QCOMPARE(Wide(back, {}), "time_s,21,sent,note\n"
                                 "0.000000,1,,\n"
                                 "0.500000,,," +
                                     typed + "\n");
    }

    // With no rows there is no duration to divide by, so the rate is absent rather than zero and
    // prints as "-".
    void emptySessionHasNoRate() {
        const station::session::SessionSummary s = station::session::SummaryBuilder().Result();
        QVERIFY(!s.rxFramesPerSecond);
        QVERIFY(station::session::FormatSummary(s).find("rx frames per second  -\n") !=
                std::string::npos);
    }
};

// The generated main() creates no application object, as nothing here needs an event loop. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestSessionExport)
#include "tst_session_export.moc"
