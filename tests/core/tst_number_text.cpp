// Number texts: the floating-point parse and the general format used by the
// motion setpoints, and the integer conversion used for ports and CCD items.
#include "byte_strings.h"
#include "text/number_text.h"

#include <QTest>

#include <cstdint>
#include <string>

using namespace std::string_literals;

// Tables drive three conversions: StrToFloat, FloatToStr and StrToInt. In the two parse tables the
// valid flag picks the path: a good text is compared with its value, while a bad one must throw
// ConvertError with a message that quotes the whole text, and its value cell is only a filler. The
// float conversions get the decimal separator as an argument with each row. The format table
// compares texts exactly, down to the case of the exponent letter.
class TestNumberText : public QObject {
    Q_OBJECT

private slots:
    void parseFloat_data() {
        // The s suffix on the texts matters: a bare literal would be stored as a QString and not
        // match this std::string column.
        QTest::addColumn<std::string>("text");
        QTest::addColumn<char>("separator");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "14"s << '.' << true << 14.0;
        QTest::newRow("blanks around") << "  5 "s << '.' << true << 5.0;
        QTest::newRow("plus sign") << "+7"s << '.' << true << 7.0;
        QTest::newRow("minus and fraction") << "-14.5"s << '.' << true << -14.5;
        QTest::newRow("fraction only") << ".25"s << '.' << true << 0.25;
        QTest::newRow("exponent") << "1.5E3"s << '.' << true << 1500.0;
        QTest::newRow("exponent lower case, signed") << "25e-2"s << '.' << true << 0.25;
        QTest::newRow("exponent plus") << "2e+2"s << '.' << true << 200.0;
        // A value too small for a double is accepted as 0, while one too large (1e400) is an
        // error.
        QTest::newRow("underflow is zero") << "1e-400"s << '.' << true << 0.0;
        QTest::newRow("comma separator") << "1,5"s << ',' << true << 1.5;
        // Only the separator passed in counts; the point is no fallback.
        QTest::newRow("point under a comma locale") << "1.5"s << ',' << false << 0.0;
        QTest::newRow("empty") << ""s << '.' << false << 0.0;
        QTest::newRow("blanks only") << "   "s << '.' << false << 0.0;
        QTest::newRow("trailing word") << "5 x"s << '.' << false << 0.0;
        QTest::newRow("blank inside") << "1 5"s << '.' << false << 0.0;
        QTest::newRow("letters") << "abc"s << '.' << false << 0.0;
        QTest::newRow("sign alone") << "-"s << '.' << false << 0.0;
        QTest::newRow("separator alone") << "."s << '.' << false << 0.0;
        QTest::newRow("two signs") << "--5"s << '.' << false << 0.0;
        QTest::newRow("exponent without digits") << "1e"s << '.' << false << 0.0;
        QTest::newRow("exponent without mantissa") << "e5"s << '.' << false << 0.0;
        QTest::newRow("two separators") << "1.5.2"s << '.' << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10"s << '.' << false << 0.0;
        QTest::newRow("tab") << "\t5"s << '.' << false << 0.0;
        QTest::newRow("overflow") << "1e400"s << '.' << false << 0.0;
        // Without an exponent, too, 400 digits exceed the largest double, about 1.8E308.
        QTest::newRow("overflow by digits") << std::string(400, '9') << '.' << false << 0.0;
    }
    void parseFloat() {
        QFETCH(std::string, text);
        QFETCH(char, separator);
        QFETCH(bool, valid);
        QFETCH(double, value);
        if (valid) {
            // QCOMPARE allows two doubles a small relative difference, but against an expected 0.0
            // only a zero passes.
            QCOMPARE(station::text::StrToFloat(text, separator), value);
            return;
        }
        try {
            station::text::StrToFloat(text, separator);
            // QFAIL also leaves the method, so a bad text that was accepted ends the row here.
            QFAIL("no error");
        } catch (const station::text::ConvertError& e) {
            QCOMPARE(QByteArray(e.what()),
                     Bytes("'" + text + "' is not a valid floating point value"));
        }
    }

    void formatFloat_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<char>("separator");
        QTest::addColumn<std::string>("text");
        QTest::newRow("integer") << 14.0 << '.' << "14"s;
        QTest::newRow("negative") << -14.0 << '.' << "-14"s;
        QTest::newRow("fraction") << 14.5 << '.' << "14.5"s;
        QTest::newRow("smallest fixed") << 0.0001 << '.' << "0.0001"s;
        // Below 0.0001 the exponent form takes over, with a capital E and no padding zeros;
        // positive exponents get no plus sign either (1E15).
        QTest::newRow("below fixed") << 5e-5 << '.' << "5E-5"s;
        QTest::newRow("largest fixed") << 999999999999999.0 << '.' << "999999999999999"s;
        QTest::newRow("above fixed") << 1e15 << '.' << "1E15"s;
        // The form is chosen after rounding: to 15 digits this is 1000000000000000, one digit too
        // long for the fixed form.
        QTest::newRow("rounds up into exponent form") << 999999999999999.9 << '.' << "1E15"s;
        QTest::newRow("15 significant digits")
            << 123456789012345678.0 << '.' << "1.23456789012346E17"s;
        // The float nearest to 15.1 is 15.1000003814697265625, so 15 digits still show the
        // single-precision error.
        QTest::newRow("single-precision sum")
            << double(float(1.1 + 14)) << '.' << "15.1000003814697"s;
        // As a double the sum is 0.30000000000000004; the excess lies beyond the 15th digit.
        QTest::newRow("double noise rounds away") << 0.1 + 0.2 << '.' << "0.3"s;
        QTest::newRow("zero") << 0.0 << '.' << "0"s;
        // The sign of a zero is dropped.
        QTest::newRow("negative zero") << -0.0 << '.' << "0"s;
        QTest::newRow("comma fixed") << -14.5 << ',' << "-14,5"s;
        QTest::newRow("comma exponent") << 1.5e-7 << ',' << "1,5E-7"s;
    }
    void formatFloat() {
        QFETCH(double, value);
        QFETCH(char, separator);
        QFETCH(std::string, text);
        QCOMPARE(Bytes(station::text::FloatToStr(value, separator)), Bytes(text));
    }

    void parseInt_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "8090"s << true << 8090;
        QTest::newRow("leading blanks") << "  42"s << true << 42;
        QTest::newRow("signs") << "-7"s << true << -7;
        QTest::newRow("plus") << "+7"s << true << 7;
        QTest::newRow("dollar hex") << "$1F"s << true << 31;
        QTest::newRow("x hex") << "x1f"s << true << 31;
        QTest::newRow("0X hex") << "0X10"s << true << 16;
        // The sign goes before the prefix: hex 10 is 16, negated -16.
        QTest::newRow("negative hex") << "-$10"s << true << -16;
        // Hex digits fill the 32 bits directly, so all ones read as -1, whereas decimal texts are
        // held to the signed range.
        QTest::newRow("hex is a 32-bit pattern") << "$FFFFFFFF"s << true << -1;
        QTest::newRow("largest") << "2147483647"s << true << 2147483647;
        // The cast keeps the cell an int, which the column's type demands.
        QTest::newRow("smallest") << "-2147483648"s << true << int(INT32_MIN);
        QTest::newRow("above largest") << "2147483648"s << false << 0;
        QTest::newRow("below smallest") << "-2147483649"s << false << 0;
        // Nine digits with a leading 1 need 33 bits.
        QTest::newRow("nine hex digits") << "$100000000"s << false << 0;
        // Blanks are skipped in front only, unlike in StrToFloat, which takes "  5 ".
        QTest::newRow("trailing blank") << "8090 "s << false << 0;
        QTest::newRow("empty") << ""s << false << 0;
        QTest::newRow("sign alone") << "-"s << false << 0;
        QTest::newRow("hex prefix alone") << "0x"s << false << 0;
        QTest::newRow("trailing letter") << "12a"s << false << 0;
        QTest::newRow("decimal point") << "80.0"s << false << 0;
    }
    void parseInt() {
        QFETCH(std::string, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        if (valid) {
            QCOMPARE(station::text::StrToInt(text), value);
            return;
        }
        try {
            station::text::StrToInt(text);
            QFAIL("no error");
        } catch (const station::text::ConvertError& e) {
            QCOMPARE(QByteArray(e.what()), Bytes("'" + text + "' is not a valid integer value"));
        }
    }
};

QTEST_APPLESS_MAIN(TestNumberText)
#include "tst_number_text.moc"
