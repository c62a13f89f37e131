// Parameter sets without a window: the file's reader and writer (round trip,
// the known answers of tests/data/params_*.params written out by hand, a
// table of lines the reader warns about), the comparison of two sets and the
// robot's own set taken from the session tap.
#include "byte_strings.h"
#include "params/param_file.h"
#include "params/robot_set.h"
#include "session/session_tap.h"

#include <QFile>
#include <QTest>

#include <chrono>
#include <string>

using namespace std::string_literals;
using station::params::ParamSet;
using station::params::ParamWarning;
using Kind = ParamWarning::Kind;

// Checks parameter sets on their way through files, comparisons and a robot session. Sets are
// written to text and read back, and file texts made by hand are read, with the resulting set, the
// warnings and the overall error compared. CompareSets and MatchesReport get pairs of values
// directly. For RobotSet and LatestReports the tests call a SessionTap themselves, so no link is
// needed; both must be attached before the connect they are to follow. ParamSet is declared a
// metatype because the data tables carry whole sets as columns.
Q_DECLARE_METATYPE(ParamSet)

namespace {

// "3:NoEquals" per warning: the line and the kind, as the tables write them.
QStringList Described(const std::vector<ParamWarning>& warnings) {
    // The kind's integer value is the index here, so the names must stand in the order of the
    // enumerators; a kind added without a name would read past the end.
    static const char* const names[] = {"NoEquals",     "UnknownKey", "ReadOnlyKey",
                                        "DuplicateKey", "NotUtf8",    "ControlCharacter",
                                        "EmptyValue",   "TooLong"};
    QStringList list;
    for (const ParamWarning& w : warnings)
        list << QString::number(w.line) + ":" + names[int(w.kind)];
    return list;
}

// Gives an empty string when the file is not found or cannot be opened. Neither caller can pass on
// that: one checks for it, and the other gets the reader's error for an empty file.
std::string ReadData(const char* name) {
    const QString path = QFINDTESTDATA(QString("../data/") + name);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

} // namespace

class TestParams : public QObject {
    Q_OBJECT

private slots:
    // Every field, with texts that lean on the format: "=" and "#" inside,
    // blanks inside, an empty text, UTF-8 beyond ASCII, a long text. An
    // empty text is written as a comment: it comes back as no text at all.
    void roundTripOfEveryField() {
        // Eleven texts are dealt out in turn over the 39 editable fields, so the first six are
        // used four times and the other five three times.
        const std::string texts[] = {"1.5",
                                     "-0.25",
                                     "",
                                     "a=b",
                                     "#5",
                                     "x # y = z",
                                     "中文",
                                     "\xc3\xa9",
                                     "1 2 3",
                                     "/",
                                     std::string(300, '9')};
        ParamSet set;
        std::size_t i = 0;
        for (const auto& field : station::params::EditableFields())
            set[field.key] = texts[i++ % std::size(texts)];
        QCOMPARE(set.size(), std::size_t(39));
        const auto written = station::params::WriteParamFile(set, {"all", "now", "here"});
        QVERIFY(written.problems.empty());
        const auto read = station::params::ReadParamFile(written.text);
        QCOMPARE(read.error, ""s);
        QCOMPARE(Described(read.warnings), QStringList());
        ParamSet kept = set;
        // The reader loads nothing for an empty text, so those entries must go before the sets are
        // compared.
        std::erase_if(kept, [](const auto& entry) { return entry.second.empty(); });
        // The empty text is third in the list and falls to fields 2, 13, 24 and 35, counted from
        // 0: 39 less 4 is 35.
        QCOMPARE(kept.size(), std::size_t(35));
        QVERIFY(read.set == kept);
    }

    void writerKnownAnswer() {
        const std::string expected = ReadData("params_written.params");
        // Without this check a data file that was not found would look like a mistake of the
        // writer.
        QVERIFY(!expected.empty());
        // The set has 38 of the 39 editable keys, and 28 is empty, so the expected text covers a
        // field without an entry as well as one with an empty text.
        ParamSet set{{"21", "0.5"}, {"22", "0"},      {"23", "0"},   {"28", ""},    {"31", "25"},
                     {"32", "0"},   {"33", "0.8"},    {"34", "0.3"}, {"35", "1"},   {"36", "1"},
                     {"41", "0.6"}, {"42", "0.02"},   {"43", "0"},   {"44", "0.7"}, {"45", "1"},
                     {"46", "1"},   {"51", "1.2"},    {"52", "0"},   {"53", "0"},   {"54", "0.5"},
                     {"55", "1"},   {"56", "1"},      {"61", "0.8"}, {"62", "0"},   {"63", "2"},
                     {"64", "0.4"}, {"65", "1"},      {"66", "1"},   {"67", "30"},  {"68", "60"},
                     {"69", "200"}, {"91", "115200"}, {"92", "20"},  {"93", "3"},   {"94", "10"},
                     {"95", "3"},   {"96", "2"},      {"97", "1"}};
        // The time is handed in as text like the other header lines, so the output is the same on
        // each run and can be compared byte for byte.
        const auto written =
            station::params::WriteParamFile(set, {"the fields' texts", "2026-12-22T14:03:07+01:00",
                                                  "from the robot at 127.0.0.1:8090"});
        QVERIFY(written.problems.empty());
        QCOMPARE(Bytes(written.text), Bytes(expected));
    }

    void readerKnownAnswer() {
        const auto read = station::params::ReadParamFile(ReadData("params_hand_edited.params"));
        QCOMPARE(read.error, ""s);
        const ParamSet expected{{"31", "30"},   {"32", "0.1"},
                                {"33", "0.8"},  {"67", "a=b # not a comment"},
                                {"91", "9600"}, {"95", "边缘"}};
        QVERIFY(read.set == expected);
        QCOMPARE(Described(read.warnings),
                 QStringList({"10:EmptyValue", "12:ReadOnlyKey", "13:UnknownKey", "14:UnknownKey",
                              "15:UnknownKey", "16:NoEquals", "17:UnknownKey", "20:DuplicateKey"}));
        // The operator reads where and what.
        QCOMPARE(QString::fromStdString(read.warnings[0].text),
                 QString("line 10: field 68 has no value after \"=\"; not loaded"));
        QCOMPARE(QString::fromStdString(read.warnings[1].text),
                 QString("line 12: field 24 is read-only: nothing is sent to it"));
        QCOMPARE(QString::fromStdString(read.warnings[7].text),
                 QString("line 20: field 31 again (first on line 5); this later value is used"));
    }

    void linesTheReaderWarnsAbout_data() {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<ParamSet>("set");
        QTest::addColumn<QStringList>("warnings");
        // Many rows set one bad line beside the good "31 = 1" and expect exactly this set: a bad
        // line is left out and reported, and costs the rest of the file nothing.
        const ParamSet one{{"31", "1"}};
        QTest::newRow("no equals sign") << "31 = 1\nfoo bar\n"s << one << QStringList{"2:NoEquals"};
        QTest::newRow("no field 99") << "31 = 1\n99 = 2\n"s << one << QStringList{"2:UnknownKey"};
        QTest::newRow("18: a gap in the keys")
            << "18 = 2\n31 = 1\n"s << one << QStringList{"1:UnknownKey"};
        QTest::newRow("a command code is no key")
            << "B1 = 2\n31 = 1\n"s << one << QStringList{"1:UnknownKey"};
        QTest::newRow("no key") << "= 2\n31 = 1\n"s << one << QStringList{"1:UnknownKey"};
        // The s suffix keeps the NUL and what follows it; a plain C string would end after the 3.
        // The odd byte is in the key, so the line counts as an unknown key and not as a control
        // character.
        QTest::newRow("a NUL in the key")
            << "3\0 = 2\n31 = 1\n"s << one << QStringList{"1:UnknownKey"};
        QTest::newRow("telemetry field 01")
            << "01 = 2\n31 = 1\n"s << one << QStringList{"1:ReadOnlyKey"};
        QTest::newRow("read-only 24 among the parameters")
            << "31 = 1\n24 = 2\n"s << one << QStringList{"2:ReadOnlyKey"};
        QTest::newRow("twice: the last wins")
            << "31 = 0\n31 = 1\n"s << one << QStringList{"2:DuplicateKey"};
        // Each repeat gets its own warning; the first occurrence gets none.
        QTest::newRow("three times") << "31 = 7\n31 = 8\n31 = 1\n"s << one
                                     << QStringList{"2:DuplicateKey", "3:DuplicateKey"};
        QTest::newRow("not UTF-8") << "32 = \xff\n31 = 1\n"s << one << QStringList{"1:NotUtf8"};
        // The bytes C0 AF would decode to 2F, the slash, which UTF-8 allows only as a single byte.
        // A lenient decoder would let it through.
        QTest::newRow("overlong UTF-8 slash")
            << "32 = \xc0\xaf\n31 = 1\n"s << one << QStringList{"1:NotUtf8"};
        // ED A0 80 would be U+D800, half of a surrogate pair, which is not valid in UTF-8.
        QTest::newRow("UTF-8 surrogate")
            << "32 = \xed\xa0\x80\n31 = 1\n"s << one << QStringList{"1:NotUtf8"};
        // E4 B8 starts a three-byte character. With no line feed after it, the check must stop at
        // the end of the text and not wait for the third byte.
        QTest::newRow("cut UTF-8 at the end")
            << "31 = 1\n32 = \xe4\xb8"s << one << QStringList{"2:NotUtf8"};
        // The letter after the escape must not be a hex digit, or the compiler would take it as
        // part of \x01.
        QTest::newRow("a control byte")
            << "32 = a\x01z\n31 = 1\n"s << one << QStringList{"1:ControlCharacter"};
        // A tab is trimmed at either end of a value but refused in the middle of one.
        QTest::newRow("a tab inside")
            << "32 = a\tz\n31 = 1\n"s << one << QStringList{"1:ControlCharacter"};
        // A CR belongs to the line end only right before a line feed; elsewhere it is a control
        // character in the value.
        QTest::newRow("a lone CR inside")
            << "32 = a\rz\n31 = 1\n"s << one << QStringList{"1:ControlCharacter"};
        QTest::newRow("DEL") << "32 = \x7f\n31 = 1\n"s << one << QStringList{"1:ControlCharacter"};
        QTest::newRow("blank and comment lines count")
            << "# c\n\n  \t\nbad\n31 = 1\n"s << one << QStringList{"4:NoEquals"};
        // Lines that are no trouble at all.
        QTest::newRow("CR LF line ends")
            << "31 = 1\r\n32 = 2\r\n"s << ParamSet{{"31", "1"}, {"32", "2"}} << QStringList();
        // The literal is in two pieces because a hex escape runs on over hex digits: written as
        // one, \xbf would swallow the 31 after it.
        QTest::newRow("byte-order mark") << "\xef\xbb\xbf"
                                            "31 = 1\n"s
                                         << one << QStringList();
        QTest::newRow("no final line feed")
            << "32 = 2\n31 = 1"s << ParamSet{{"31", "1"}, {"32", "2"}} << QStringList();
        QTest::newRow("blanks trimmed, inner kept")
            << " \t31\t =  a  b \t\n"s << ParamSet{{"31", "a  b"}} << QStringList();
        // Nothing to set or send: never loaded, so never ticked.
        QTest::newRow("empty value") << "31 = 1\n32 =\n"s << one << QStringList{"2:EmptyValue"};
        // The blanks and the CR of the line end are trimmed before the value is looked at, so this
        // is an empty value and not one with control characters.
        QTest::newRow("only blanks after =")
            << "32 = \t \r\n31 = 1\n"s << one << QStringList{"1:EmptyValue"};
        // A field holds 32,767 UTF-16 units; a longer value would be cut.
        const std::string most(32767, '7');
        QTest::newRow("as long as a field holds")
            << "32 = " + most + "\n"s << ParamSet{{"32", most}} << QStringList();
        // 32,768 units, one over the limit: the value is left out whole, not shortened to fit.
        QTest::newRow("one character more")
            << "32 = " + most + "7\n31 = 1\n"s << one << QStringList{"1:TooLong"};
        std::string astral; // U+1F600, four bytes, two UTF-16 units each
        // 16,383 characters of two units make 32,766. One more letter gives 32,767, which just
        // fits, and two give 32,768, which is too long.
        for (int i = 0; i < 16383; ++i)
            astral += "\xf0\x9f\x98\x80";
        QTest::newRow("astral characters count two, fitting")
            << "32 = " + astral + "a\n"s << ParamSet{{"32", astral + "a"}} << QStringList();
        QTest::newRow("astral characters count two, one unit over")
            << "32 = " + astral + "ab\n31 = 1\n"s << one << QStringList{"1:TooLong"};
        std::string accented; // U+00E9, two bytes, one UTF-16 unit each
        // 32,767 units but 65,534 bytes: a limit counted in bytes would wrongly refuse this value.
        for (int i = 0; i < 32767; ++i)
            accented += "\xc3\xa9";
        QTest::newRow("two-byte characters count one")
            << "32 = " + accented + "\n31 = 1\n"s << ParamSet{{"31", "1"}, {"32", accented}}
            << QStringList();
        // The key ends at the first "="; everything after it, further equals signs included,
        // belongs to the value, here "= 1 = 2".
        QTest::newRow("the first = splits")
            << "31 == 1 = 2\n"s << ParamSet{{"31", "= 1 = 2"}} << QStringList();
        // A "#" opens a comment only as the first character of a line that is not blank.
        QTest::newRow("# in a value") << "31 = #1\n"s << ParamSet{{"31", "#1"}} << QStringList();
        QTest::newRow("indented comment") << "  # 32 = 2\n31 = 1\n"s << one << QStringList();
    }
    void linesTheReaderWarnsAbout() {
        QFETCH(std::string, file);
        QFETCH(ParamSet, set);
        QFETCH(QStringList, warnings);
        const auto read = station::params::ReadParamFile(file);
        // Warnings alone are no error. Each row has at least one line that loads; a file without
        // one sets the error, as noUsableLine shows.
        QCOMPARE(read.error, ""s);
        QCOMPARE(Described(read.warnings), warnings);
        QVERIFY(read.set == set);
    }

    // The warnings' words go through the translation, in its context, with
    // their arguments where the translation puts them.
    void warningsTranslated() {
        const auto translate = [](const char* context, const char* text) {
            if (std::string_view(context) != "ParamFile")
                return "wrong context"s;
            // The two arguments are swapped on purpose: they must be placed by number, not in the
            // order they are filled in.
            if (std::string_view(text) == "line %1: %2")
                return "%2 @%1"s;
            if (std::string_view(text) ==
                "field %1 again (first on line %2); this later value is used")
                return "dup %1<%2"s;
            return "["s + text + "]";
        };
        const auto read = station::params::ReadParamFile("31 = 1\n31 = 2\nno equals\n"s, translate);
        QCOMPARE(read.warnings.size(), std::size_t(2));
        // Two steps: the inner text becomes "dup 31<1" from the field and its first line, then the
        // frame puts it before the line number, 2.
        QCOMPARE(read.warnings[0].text, "dup 31<1 @2"s);
        QCOMPARE(read.warnings[1].text, "[no \"=\" (a parameter line is KEY = VALUE)] @3"s);
    }

    void noUsableLine_data() {
        QTest::addColumn<std::string>("file");
        QTest::newRow("empty") << ""s;
        QTest::newRow("byte-order mark alone") << "\xef\xbb\xbf"s;
        QTest::newRow("comments and blanks") << "# 31 = 1\n\n   \n"s;
        // Three different reasons to load nothing: no equals sign, an unknown key and a read-only
        // key. Together they leave no usable line, and that makes it an error.
        QTest::newRow("only lines warned about") << "31\n99 = 1\n24 = 1\n"s;
        // With no line feed the whole text is one line, whose value has a CR inside and is
        // refused.
        QTest::newRow("lines split at CR only") << "31 = 1\r32 = 2\r"s;
        // The first line takes 7 bytes and a comment fills up the rest to 1,048,577. That first
        // line is usable, so only the size can be the reason for the error.
        QTest::newRow("1 MiB and one byte") << "31 = 1\n" + std::string(1048577 - 7, '#');
    }
    void noUsableLine() {
        QFETCH(std::string, file);
        const auto read = station::params::ReadParamFile(file);
        QVERIFY(!read.error.empty());
        QVERIFY(read.set.empty());
    }

    void aMebibyteIsStillRead() {
        // The same text one byte shorter, exactly 1,048,576 bytes: the limit itself is still
        // allowed.
        const auto read =
            station::params::ReadParamFile("31 = 1\n" + std::string(1048576 - 7, '#'));
        QCOMPARE(read.error, ""s);
        QVERIFY(read.set == ParamSet({{"31", "1"}}));
    }

    // A flood of bad lines keeps the first hundred warnings and counts the rest.
    void warningsBeyondAHundredAreCounted() {
        std::string file;
        for (int i = 0; i < 250; ++i)
            file += "bad\n";
        // The good line is number 251, well after the warnings stopped being kept, and must still
        // be loaded.
        file += "31 = 1\n";
        const auto read = station::params::ReadParamFile(file);
        QCOMPARE(read.warnings.size(), std::size_t(100));
        QCOMPARE(read.warnings.back().line, 100);
        QCOMPARE(read.moreWarnings, std::size_t(150));
        QVERIFY(read.set == ParamSet({{"31", "1"}}));
    }

    // What would come back different is refused, the whole file with it;
    // what looks like syntax but is not is kept.
    void textsTheWriterRefuses_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("kept");
        QTest::newRow("leading space") << " 1.5"s << false;
        QTest::newRow("trailing space") << "1.5 "s << false;
        QTest::newRow("leading tab") << "\t1"s << false;
        // Written as it stands, this text would come back as two parameters, 44 with "1" and 32
        // with "2".
        QTest::newRow("line feed") << "1\n32 = 2"s << false;
        QTest::newRow("carriage return") << "1\r"s << false;
        QTest::newRow("NUL") << "1\0"s << false;
        QTest::newRow("DEL") << "1\x7f"s << false;
        // A lone E9 is é in Latin-1 but only the start of a longer character in UTF-8, so the
        // reader would reject the line.
        QTest::newRow("not UTF-8") << "\xe9"s << false;
        QTest::newRow("inner blanks") << "1 5"s << true;
        QTest::newRow("# first") << "#"s << true;
        QTest::newRow("= first") << "= 1"s << true;
        QTest::newRow("empty") << ""s << true;
        QTest::newRow("UTF-8") << "\xc3\xa9 中"s << true;
    }
    void textsTheWriterRefuses() {
        QFETCH(std::string, text);
        QFETCH(bool, kept);
        // Field 31 is fine by itself; it is there to show that one refused text stops the output
        // for the good field too.
        const ParamSet set{{"31", "1"}, {"44", text}};
        const auto written = station::params::WriteParamFile(set, {"w", "t", "o"});
        QCOMPARE(written.problems.empty(), kept);
        if (!kept) {
            QVERIFY(written.text.empty());
            // Only the start is compared: the message must name the field, while the reason after
            // it differs from row to row.
            QVERIFY(QString::fromStdString(written.problems[0]).startsWith("field 44 (C4): "));
            return;
        }
        const auto read = station::params::ReadParamFile(written.text);
        QCOMPARE(Described(read.warnings), QStringList());
        // An empty text is kept as a comment, which loads nothing.
        QVERIFY(read.set == (text.empty() ? ParamSet{{"31", "1"}} : set));
    }

    void theWriterTakesOnlyEditableKeys() {
        // One key of each sort the writer refuses: read-only, telemetry, a number without a field,
        // and a key of a single digit.
        for (const std::string key : {"24", "01", "99", "3"}) {
            const auto written = station::params::WriteParamFile({{"31", "1"}, {key, "1"}}, {});
            // Exactly one problem, so the valid 31 beside the bad key draws none.
            QCOMPARE(written.problems.size(), std::size_t(1));
            QVERIFY(written.text.empty());
        }
    }

    // A header cannot break out of its comment lines.
    void aHeaderStaysComment() {
        // Were the line breaks kept, 32 would turn up in the set and 31 would stand twice. The
        // second could still end with the right value, so the check for no warnings is needed as
        // well as the one on the set.
        const auto written =
            station::params::WriteParamFile({{"31", "1"}}, {"a\n31 = 9", "b\r\n32 = 9", "c"});
        const auto read = station::params::ReadParamFile(written.text);
        QVERIFY(read.set == ParamSet({{"31", "1"}}));
        QCOMPARE(Described(read.warnings), QStringList());
    }

    void compare_data() {
        QTest::addColumn<ParamSet>("current");
        QTest::addColumn<ParamSet>("other");
        QTest::addColumn<QStringList>("changed");
        ParamSet ones;
        for (const auto& field : station::params::EditableFields())
            ones[field.key] = "1";
        QTest::newRow("same") << ones << ParamSet{{"31", "1"}, {"97", "1"}} << QStringList();
        // The other set is given out of order, yet the changed keys are expected in rising order.
        QTest::newRow("two differ")
            << ones << ParamSet{{"97", "0"}, {"31", "1"}, {"21", "2"}} << QStringList{"21", "97"};
        QTest::newRow("text, not number: 1.0 is not 1")
            << ones << ParamSet{{"41", "1.0"}} << QStringList{"41"};
        QTest::newRow("blanks of the field count")
            << ParamSet{{"41", " 1"}} << ParamSet{{"41", "1"}} << QStringList{"41"};
        QTest::newRow("empty in the other set")
            << ones << ParamSet{{"41", ""}} << QStringList{"41"};
        // No entry and an empty text are two different things, so this counts as a change.
        QTest::newRow("no current text") << ParamSet() << ParamSet{{"41", ""}} << QStringList{"41"};
        // A key the other set lacks is never a change, whatever the current text: there is nothing
        // to take over.
        QTest::newRow("nothing on the other side") << ones << ParamSet() << QStringList();
    }
    void compare() {
        QFETCH(ParamSet, current);
        QFETCH(ParamSet, other);
        QFETCH(QStringList, changed);
        const auto rows = station::params::CompareSets(current, other);
        // There is a row for each editable field, even if neither set has a value for it.
        QCOMPARE(rows.size(), std::size_t(39));
        QStringList found;
        std::string previous;
        for (const auto& row : rows) {
            // Strictly rising keys show both that the rows are sorted and that no field comes
            // twice. The comparison is of strings, and the empty start value is below any key.
            QVERIFY(row.field->key > previous);
            previous = row.field->key;
            QCOMPARE(row.other.has_value(), other.count(row.field->key) == 1);
            if (row.changed)
                found << QString::fromStdString(row.field->key);
        }
        QCOMPARE(found, changed);
    }

    void motionSetpoints() {
        QStringList setpoints;
        for (const auto& field : station::params::EditableFields())
            if (station::params::IsMotionSetpoint(field.key))
                setpoints << QString::fromStdString(field.key);
        QCOMPARE(setpoints, QStringList({"22", "23"}));
        // Field 24 is read-only and so not met in the loop above; it has to be asked about
        // separately.
        QVERIFY(!station::params::IsMotionSetpoint("24"));
    }

    // The robot's set: the first value of each editable field after a
    // connect, read-only and unknown keys ignored, kept over a close and
    // started afresh by the next connect.
    void robotSetIsTheFirstReportAfterAConnect() {
        // Attached before the first connect, so that the value sent ahead of it is seen to be
        // dropped and not just missed.
        station::session::SessionTap tap;
        station::params::RobotSet robot;
        robot.Attach(tap);
        tap.Received("31", "9"); // before any connect: there is no link yet
        tap.Connected("127.0.0.1:8090");
        tap.Received("31", "1.0");
        tap.Received("01", "5");
        tap.Received("24", "3");
        tap.Received("3x", "3");
        // Field 31 already has its first value, so this one is ignored; LatestReports, given the
        // same two lines, keeps the second.
        tap.Received("31", "2.0");
        // The byte E9 is no valid UTF-8 and is taken as Latin-1: it comes out as C3 A9, so that
        // the set can be written to a file.
        tap.Received("41", "\xe9");
        // An empty report counts as a value and is kept, unlike an empty value in a file, which is
        // not loaded.
        tap.Received("97", "");
        tap.Sent("B1/7");
        QVERIFY(robot.Values() == ParamSet({{"31", "1.0"}, {"41", "\xc3\xa9"}, {"97", ""}}));
        QCOMPARE(robot.Address(), "127.0.0.1:8090"s);
        tap.Closed("closed by the operator");
        QCOMPARE(robot.Values().size(), std::size_t(3));
        tap.Connected("127.0.0.1:9000");
        // It is the connect that clears the set, before any new report has come in; the close
        // above left all three values.
        QVERIFY(robot.Values().empty());
        tap.Received("31", "5");
        tap.Received("31", "6");
        QVERIFY(robot.Values() == ParamSet({{"31", "5"}}));
        QCOMPARE(robot.Address(), "127.0.0.1:9000"s);
    }

    // A robot that never reports some field: reports are taken for the
    // report window after the connect only (times as the lines arrived),
    // and the next connect opens a new window.
    void robotSetTakesReportsWithinItsWindow() {
        using Clock = station::session::SessionTap::Clock;
        using std::chrono::seconds;
        station::session::SessionTap tap;
        // The window is in microseconds, here 3 s: the report 2 s after the connect is taken,
        // those at 4 and 5 s are not.
        station::params::RobotSet robot(3'000'000);
        robot.Attach(tap);
        tap.Connected("127.0.0.1:8090");
        // Read just after the connect, so it can be slightly later than the tap's own time. The
        // reports keep a full second from the window's edge, so the small gap does not matter.
        const Clock::time_point connected = Clock::now();
        tap.Received("31", "1.0", connected + seconds(2));
        tap.Received("41", "2.0", connected + seconds(4));
        tap.Received("51", "3.0", connected + seconds(5));
        QVERIFY(robot.Values() == ParamSet({{"31", "1.0"}}));
        tap.Connected("127.0.0.1:8090"); // the tap's time is now past the lines above
        // The second connect counts from at least 5 s, the time of the last line, so 6 s is within
        // its window. Measured from the first connect, this report would come too late.
        tap.Received("41", "4.0", connected + seconds(6));
        QVERIFY(robot.Values() == ParamSet({{"41", "4.0"}}));
    }

    // The latest report of each editable field since the last connect; a
    // repeated value is no change.
    void latestReportsFollowTheRobot() {
        station::session::SessionTap tap;
        station::params::LatestReports latest;
        latest.Attach(tap);
        tap.Connected("127.0.0.1:8090");
        // Read after the connect because a connect can itself raise the count, as the second one
        // below does; the test relies on differences only.
        const std::uint64_t start = latest.Changes();
        tap.Received("31", "1.0");
        tap.Received("31", "2.0");
        tap.Received("01", "5"); // read-only
        tap.Received("24", "3"); // read-only
        tap.Received("3x", "3");
        tap.Received("41", "\xe9");
        QVERIFY(latest.Values() == ParamSet({{"31", "2.0"}, {"41", "\xc3\xa9"}}));
        // Three changes: two for field 31 and one for 41. The read-only fields and the unknown key
        // add nothing.
        QCOMPARE(latest.Changes(), start + 3);
        tap.Received("31", "2.0");
        QCOMPARE(latest.Changes(), start + 3);
        tap.Closed("closed by the operator");
        QCOMPARE(latest.Values().size(), std::size_t(2)); // still what the robot ran
        tap.Connected("127.0.0.1:9000");
        QVERIFY(latest.Values().empty());
        // One more for the connect that emptied the set. The close before it added none, since it
        // left the values alone.
        QCOMPARE(latest.Changes(), start + 4);
        tap.Received("31", "5");
        QVERIFY(latest.Values() == ParamSet({{"31", "5"}}));
    }

    void fieldTextMatchesReport_data() {
        // Plain literals will do in this table, as they are stored as QString; the test turns them
        // into std::string for the call.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same text") << "25"
                                   << "25" << true;
        QTest::newRow("same number, written otherwise") << "25.0"
                                                        << "25" << true;
        QTest::newRow("exponent") << "1e1"
                                  << "10" << true;
        // A field may hold a decimal comma while the report has a point, and the numbers still
        // match.
        QTest::newRow("comma in the field") << "0,5"
                                            << "0.5" << true;
        QTest::newRow("another number") << "0.7"
                                        << "0.5" << false;
        // An empty field is not read as zero.
        QTest::newRow("typed, empty") << ""
                                      << "0" << false;
        QTest::newRow("text that is no number, same") << "abc"
                                                      << "abc" << true;
        QTest::newRow("text that is no number, other") << "abc"
                                                       << "abd" << false;
        // The report is no number as a whole, so its leading 1 must not be enough for a match.
        QTest::newRow("a number beside a text") << "1"
                                                << "1x" << false;
    }
    void fieldTextMatchesReport() {
        QFETCH(QString, field);
        QFETCH(QString, report);
        QFETCH(bool, matches);
        QCOMPARE(station::params::MatchesReport(field.toStdString(), report.toStdString()),
                 matches);
    }

    void robotSetLeavesTheTapWhenDestroyed() {
        station::session::SessionTap tap;
        {
            // The inner block ends the robot's life before the tap's, which is the order under
            // test.
            station::params::RobotSet robot;
            robot.Attach(tap);
            QVERIFY(tap.Active());
        }
        QVERIFY(!tap.Active());
        // With the robot gone this line must reach nobody; had it stayed registered, the tap would
        // call into a destroyed object.
        tap.Received("31", "1");
    }
};

QTEST_APPLESS_MAIN(TestParams)
#include "tst_params.moc"
