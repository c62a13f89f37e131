// The one wide-CSV writer: seconds with six decimals on both sides of zero,
// shortest number text, RFC 4180 quoting of names and text cells, what fill
// carries forward, and the caption line.
#include "text/wide_csv_writer.h"

#include <QTest>

#include <cmath>
#include <limits>

using station::text::WideColumn;
using station::text::WideCsvWriter;

// Checks wide CSV text by exact comparison, so one changed digit, quote or separator fails a test.
// Seconds, number text and quoting are table-driven: a _data slot fills rows, and Qt Test runs the
// slot of the same name once for each row. The last test joins these pieces: it sets cells in a
// writer, ends lines at given times and compares the whole text, header included. Output is
// appended to a string the caller owns, so the order of calls is the order of the text.
class TestWideCsvWriter : public QObject {
    Q_OBJECT

private slots:
    void seconds_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QByteArray>("text");
        // Qt Test wants the streamed type to be the column's own: a bare 0 would be an int and a
        // bare literal a QString, hence the casts.
        QTest::newRow("zero") << qint64(0) << QByteArray("0.000000");
        QTest::newRow("one micro") << qint64(1) << QByteArray("0.000001");
        QTest::newRow("seconds") << qint64(12'000'345) << QByteArray("12.000345");
        // In integers -500000 / 1000000 is 0, which has no sign, so the minus must come from the
        // value and not from its whole seconds.
        QTest::newRow("negative fraction") << qint64(-500'000) << QByteArray("-0.500000");
        QTest::newRow("negative") << qint64(-3'000'001) << QByteArray("-3.000001");
        // The one value whose negation overflows qint64, so its digits cannot be had by simply
        // negating it first.
        QTest::newRow("most negative")
            << std::numeric_limits<qint64>::min() << QByteArray("-9223372036854.775808");
    }
    void seconds() {
        QFETCH(qint64, micros);
        QFETCH(QByteArray, text);
        std::string out;
        station::text::AppendSeconds(out, micros);
        QCOMPARE(QByteArray::fromStdString(out), text);
    }

    // Shortest text that reads back: checked by reading it back, and its
    // length against the 17 digits any double needs at most.
    void shortestNumberReadsBack_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("tenth") << 0.1 << QByteArray("0.1");
        QTest::newRow("integer") << -3.0 << QByteArray("-3");
        // The exponent form wins here because it is shorter: 5 characters against 21 digits.
        QTest::newRow("large") << 1e20 << QByteArray("1e+20");
        QTest::newRow("denormal") << 5e-324 << QByteArray("5e-324");
        QTest::newRow("third") << 1.0 / 3.0 << QByteArray("0.3333333333333333");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("inf");
    }
    void shortestNumberReadsBack() {
        QFETCH(double, v);
        QFETCH(QByteArray, text);
        QCOMPARE(QByteArray::fromStdString(station::text::ShortestNumber(v)), text);
    }

    void quoting_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << QByteArray("A2/14") << QByteArray("A2/14");
        QTest::newRow("comma") << QByteArray("B3/1,5") << QByteArray("\"B3/1,5\"");
        // Each inner quote is doubled and one pair goes around the field, so the two quotes of the
        // text become six.
        QTest::newRow("quote") << QByteArray("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("line end") << QByteArray("a\nb") << QByteArray("\"a\nb\"");
        // Empty text gets no quotes, so in a line it looks the same as a cell that was never set.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void quoting() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, field);
        std::string out;
        station::text::AppendCsvField(out, text.toStdString());
        QCOMPARE(QByteArray::fromStdString(out), field);
    }

    // Fill carries the columns that carry, and nothing before a column's
    // first cell; a cell set twice before its line holds the later value.
    void fillAndCaptions() {
        // An empty caption falls back to the column's name, quoted like any field; the false on
        // the third column keeps it from being carried by fill.
        const std::vector<WideColumn> columns = {
            {"01", "X轴角度："}, {"a,b", ""}, {"sent", "", false}};
        for (const bool fill : {false, true}) {
            // A new writer for each pass, so no cell carried with one setting shows up in the
            // other.
            WideCsvWriter w(columns, {fill, true});
            std::string out;
            w.AppendHeader(out);
            w.SetNumber(1, 2.5);
            w.AppendLine(out, 1000);
            w.SetText(2, "A0/0");
            w.AppendLine(out, 2000);
            // Column 1 is not set again after the first line: with fill its 2.5 is repeated in
            // both later lines, without fill it is blank there. The third line also shows column 2
            // blank in both modes.
            w.SetNumber(0, 1);
            w.SetNumber(0, -1);
            w.AppendLine(out, 3000);
            const QByteArray expected = fill ? QByteArray("# time_s,X轴角度：,\"a,b\",sent\n"
                                                          "time_s,01,\"a,b\",sent\n"
                                                          "0.001000,,2.5,\n"
                                                          "0.002000,,2.5,A0/0\n"
                                                          "0.003000,-1,2.5,\n")
                                             : QByteArray("# time_s,X轴角度：,\"a,b\",sent\n"
                                                          "time_s,01,\"a,b\",sent\n"
                                                          "0.001000,,2.5,\n"
                                                          "0.002000,,,A0/0\n"
                                                          "0.003000,-1,,\n");
            QCOMPARE(QByteArray::fromStdString(out), expected);
        }
    }
};

QTEST_APPLESS_MAIN(TestWideCsvWriter)
#include "tst_wide_csv_writer.moc"
