// Inputs the fuzzers found that once went wrong, kept so they stay fixed.
#include "text/number_text.h"

#include <QTest>

#include <cmath>

class TestFuzzFindings : public QObject {
    Q_OBJECT

private slots:
    // Out-of-range texts were taken as zero: the largest double, formatted to
    // 15 digits, rounds past the range and parsed as -0.
    void floatOverflowIsNotANumber_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("rounded largest double") << "-1.79769313486232E308";
        QTest::newRow("far too large") << "1E400";
    }
    void floatOverflowIsNotANumber() {
        QFETCH(QString, text);
        double v = 0;
        QVERIFY(!station::text::TryStrToFloat(text.toStdString(), '.', v));
        QVERIFY_THROWS_EXCEPTION(station::text::ConvertError,
                                 station::text::StrToFloat(text.toStdString(), '.'));
    }
    void floatUnderflowKeepsSubnormals() {
        double v = 1;
        QVERIFY(station::text::TryStrToFloat("4.94065645841247E-324", '.', v));
        QCOMPARE(v, std::nextafter(0.0, 1.0));
        QVERIFY(station::text::TryStrToFloat("-1E-400", '.', v));
        QCOMPARE(v, 0.0);
    }
};

QTEST_APPLESS_MAIN(TestFuzzFindings)
#include "tst_fuzz_findings.moc"
