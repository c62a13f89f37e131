// The command tables: the parameter codes of the editable fields, the
// caption access keys and the limits of a button step.
#include "commands/command_core.h"
#include "commands/setpoint_gate.h"
#include "protocol/field_table.h"
#include "text/number_text.h"

#include <QTest>

#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

// Runs table-driven checks on command building: a slot ending in _data fills a table, and Qt Test
// calls the slot of the same name once for each row, reading the columns back with QFETCH. The
// metatype declaration lets std::string be such a column. The gate cases instead read a small
// script per row and feed one gate with times computed from it, so state carries from line to line
// within a row and no case has to wait.
Q_DECLARE_METATYPE(std::string)

class TestCommandsCore : public QObject {
    Q_OBJECT

private slots:
    void parameterCodes_data() {
        QTest::addColumn<std::string>("key");
        QTest::addColumn<std::string>("code");
        // The code's digit is the key's second digit; the letter goes by the first, with 2 to 6
        // giving A to E and 9 giving F. So 67 becomes E7 and 91 becomes F1.
        const char* rows[][2] = {
            {"21", "A1"}, {"22", "A2"}, {"23", "A3"}, {"28", "A8"}, {"29", "A9"}, {"31", "B1"},
            {"32", "B2"}, {"33", "B3"}, {"34", "B4"}, {"35", "B5"}, {"36", "B6"}, {"41", "C1"},
            {"42", "C2"}, {"43", "C3"}, {"44", "C4"}, {"45", "C5"}, {"46", "C6"}, {"51", "D1"},
            {"52", "D2"}, {"53", "D3"}, {"54", "D4"}, {"55", "D5"}, {"56", "D6"}, {"61", "E1"},
            {"62", "E2"}, {"63", "E3"}, {"64", "E4"}, {"65", "E5"}, {"66", "E6"}, {"67", "E7"},
            {"68", "E8"}, {"69", "E9"}, {"91", "F1"}, {"92", "F2"}, {"93", "F3"}, {"94", "F4"},
            {"95", "F5"}, {"96", "F6"}, {"97", "F7"}};
        for (const auto& r : rows)
            QTest::newRow(r[0]) << std::string(r[0]) << std::string(r[1]);
    }
    void parameterCodes() {
        QFETCH(std::string, key);
        QFETCH(std::string, code);
        const station::protocol::FieldSpec* field = station::protocol::FindField(key);
        QVERIFY(field != nullptr);
        QVERIFY(!field->readOnly);
        QCOMPARE(QByteArray::fromStdString(station::protocol::CommandCodeForKey(key)),
                 QByteArray::fromStdString(code));
        // The value goes in with its spaces and must come out with them: trimming or reformatting
        // it would fail here.
        QCOMPARE(QByteArray::fromStdString(station::commands::ParameterPayload(key, " 1.5 ")),
                 QByteArray::fromStdString(code + "/ 1.5 "));
    }

    // One code for each editable field and none for the others: the rule
    // must not hand codes to read-only fields such as 24 or 71 to 78.
    void onlyEditableFieldsHaveCodes() {
        // A set drops duplicates, so its size equals the number of editable fields only if no two
        // of them share a code.
        std::set<std::string> codes;
        int editable = 0;
        for (const station::protocol::FieldSpec& f : station::protocol::FieldTable()) {
            const std::string code = station::protocol::CommandCodeForKey(f.key);
            QVERIFY2(code.empty() == f.readOnly, f.key);
            if (!f.readOnly) {
                ++editable;
                codes.insert(code);
            }
        }
        // 39 is also the number of rows in parameterCodes_data; a new editable field needs a row
        // there and a higher count here.
        QCOMPARE(editable, 39);
        QCOMPARE(int(codes.size()), 39);
        QCOMPARE(station::commands::ParameterPayload("24", "1"), ""s);
        QCOMPARE(station::commands::ParameterPayload("", "1"), ""s);
    }

    void accessKeys_data() {
        QTest::addColumn<std::string>("caption");
        QTest::addColumn<char>("key");
        QTest::newRow("after the text") << "停止&G"s << 'G';
        QTest::newRow("lower case marks upper") << "&forward"s << 'F';
        // '\0' stands for no access key. The doubled ampersand has to be consumed as a pair, or
        // its second half would mark the b.
        QTest::newRow("escaped ampersand") << "a&&b"s << '\0';
        QTest::newRow("escaped then marked") << "a&&b&c"s << 'C';
        QTest::newRow("none") << "刷新CCD"s << '\0';
        QTest::newRow("ampersand at the end") << "ab&"s << '\0';
    }
    void accessKeys() {
        QFETCH(std::string, caption);
        QFETCH(char, key);
        QCOMPARE(station::commands::AccessKey(caption), key);
    }

    // A sum that a single cannot hold fails like a bad text, with the same
    // conversion message: nothing goes out as "INF".
    void stepBeyondSingleRangeFails() {
        QCOMPARE(station::commands::SteppedSetpoint("16777216", 14, '.'), "16777230"s);
        // Just inside a single's range: taken, as the single nearest it.
        const double edge = std::stod(station::commands::SteppedSetpoint("3.4e38", 0, '.'));
        QVERIFY2(std::fabs(edge - 3.4e38) <= 3.4e38 * 1e-7, std::to_string(edge).c_str());
        QVERIFY_THROWS_EXCEPTION(station::text::ConvertError,
                                 station::commands::SteppedSetpoint("1e39", 14, '.'));
        try {
            station::commands::SteppedSetpoint("3.5e38", -30, '.');
            QFAIL("3.5e38 was taken");
        } catch (const station::text::ConvertError& e) {
            QCOMPARE(e.ReportText(), "'3.5e38' is not a valid floating point value"s);
        }
        QVERIFY_THROWS_EXCEPTION(station::text::ConvertError,
                                 station::commands::SteppedSetpoint("", 14, '.'));
    }

    // The stale setpoint gate on a stepped clock. Each step is one line:
    // "<ms> send <payload>", or "<ms> <key> <value> shown|held" for a report
    // and whether it may reach its field.
    void setpointGate_data() {
        // Fields 22 and 23 report what A2 and A3 set. After a send, a differing report of that
        // field is held until the sent value arrives or 500 ms have passed.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("stale report held, then the sent value ends the hold") << QStringList{
            "0 send A3/30", "10 23 0 held", "20 23 -30 held", "30 23 30 shown", "40 23 0 shown"};
        QTest::newRow("the same number written otherwise is the sent value")
            << QStringList{"0 send A2/14", "10 22 14.0 shown", "20 22 0 shown"};
        QTest::newRow("a padded send is met by the plain report")
            << QStringList{"0 send A2/08.0", "5 22 0 held", "10 22 8 shown"};
        // The robot never reports 140, so only time ends this hold: 499 is still inside it, 500 is
        // not.
        QTest::newRow("a robot that clamps shows its own value after the hold")
            << QStringList{"0 send A2/140", "100 22 100 held", "499 22 100 held",
                           "500 22 100 shown", "510 22 99 shown"};
        // The send at 400 moves the end of the hold from 500 to 900 and replaces the awaited
        // value, so the 14 of the first send is held too.
        QTest::newRow("each send starts the hold anew") << QStringList{
            "0 send A2/14", "400 send A2/0", "600 22 14 held", "899 22 14 held", "900 22 14 shown"};
        QTest::newRow("speed and turn are held apart")
            << QStringList{"0 send A2/14", "10 23 30 shown", "20 22 0 held",   "30 send A3/30",
                           "40 22 0 held", "50 23 0 held",   "60 22 14 shown", "70 23 30 shown"};
        QTest::newRow("stop leaves the reports as they come")
            << QStringList{"0 send A2/14",   "10 send A3/30", "20 send A0/0",
                           "30 22 14 shown", "40 23 0 shown", "50 23 30 shown"};
        // The last step reports under the code A2 while a hold is on: the gate goes by the field
        // key 22.
        QTest::newRow("other commands and fields are never held")
            << QStringList{"0 send B1/44",  "10 31 1 shown", "20 send A2/14",
                           "30 21 5 shown", "40 24 5 shown", "50 A2 5 shown"};
        QTest::newRow("nothing sent, nothing held") << QStringList{"0 22 5 shown", "0 23 -5 shown"};
        QTest::newRow("a text that is no number meets only itself")
            << QStringList{"0 send A2/abc", "10 22 abc shown", "20 send A2/abc", "30 22 0 held"};
    }
    void setpointGate() {
        QFETCH(QStringList, steps);
        using Gate = station::commands::SetpointGate;
        Gate gate;
        const Gate::Clock::time_point origin{};
        for (const QString& line : steps) {
            // Splitting at each space means that payloads and values in a script cannot contain
            // one.
            const QStringList step = line.split(' ');
            const Gate::Clock::time_point now = origin + std::chrono::milliseconds(step[0].toInt());
            if (step[1] == "send") {
                gate.Sent(step[2].toStdString(), now);
                continue;
            }
            // Admits takes its time as a callable, unlike Sent; this one returns the step's time.
            const bool admitted =
                gate.Admits(step[1].toStdString(), step[2].toStdString(), [now] { return now; });
            QVERIFY2(admitted == (step[3] == "shown"), qPrintable(line));
        }
    }
};

QTEST_APPLESS_MAIN(TestCommandsCore)
#include "tst_commands_core.moc"
