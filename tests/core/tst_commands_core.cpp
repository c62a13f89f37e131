// The command tables: the parameter codes of the editable fields, the
// caption access keys and the limits of a button step.
#include "commands/command_core.h"
#include "protocol/field_table.h"
#include "text/number_text.h"

#include <QTest>

#include <set>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)

class TestCommandsCore : public QObject {
    Q_OBJECT

private slots:
    void parameterCodes_data() {
        QTest::addColumn<std::string>("key");
        QTest::addColumn<std::string>("code");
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
        const station::FieldSpec* field = station::FindField(key);
        QVERIFY(field != nullptr);
        QVERIFY(!field->readOnly);
        QCOMPARE(QByteArray::fromStdString(station::CommandCodeForKey(key)),
                 QByteArray::fromStdString(code));
        QCOMPARE(QByteArray::fromStdString(station::ParameterPayload(key, " 1.5 ")),
                 QByteArray::fromStdString(code + "/ 1.5 "));
    }

    // One code for each editable field and none for the others: the rule
    // must not hand codes to read-only fields such as 24 or 71 to 78.
    void onlyEditableFieldsHaveCodes() {
        std::set<std::string> codes;
        int editable = 0;
        for (const station::FieldSpec& f : station::FieldTable()) {
            const std::string code = station::CommandCodeForKey(f.key);
            QVERIFY2(code.empty() == f.readOnly, f.key);
            if (!f.readOnly) {
                ++editable;
                codes.insert(code);
            }
        }
        QCOMPARE(editable, 39);
        QCOMPARE(int(codes.size()), 39);
        QCOMPARE(station::ParameterPayload("24", "1"), ""s);
        QCOMPARE(station::ParameterPayload("", "1"), ""s);
    }

    void accessKeys_data() {
        QTest::addColumn<std::string>("caption");
        QTest::addColumn<char>("key");
        QTest::newRow("after the text") << "停止&G"s << 'G';
        QTest::newRow("lower case marks upper") << "&forward"s << 'F';
        QTest::newRow("escaped ampersand") << "a&&b"s << '\0';
        QTest::newRow("escaped then marked") << "a&&b&c"s << 'C';
        QTest::newRow("none") << "刷新CCD"s << '\0';
        QTest::newRow("ampersand at the end") << "ab&"s << '\0';
    }
    void accessKeys() {
        QFETCH(std::string, caption);
        QFETCH(char, key);
        QCOMPARE(station::AccessKey(caption), key);
    }

    // A sum that a single cannot hold fails like a bad text: nothing goes
    // out as "INF".
    void stepBeyondSingleRangeFails() {
        QCOMPARE(station::SteppedSetpoint("16777216", 14, '.'), "16777230"s);
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, station::SteppedSetpoint("1e39", 14, '.'));
        QVERIFY_THROWS_EXCEPTION(station::ConvertError, station::SteppedSetpoint("", 14, '.'));
    }
};

QTEST_APPLESS_MAIN(TestCommandsCore)
#include "tst_commands_core.moc"
