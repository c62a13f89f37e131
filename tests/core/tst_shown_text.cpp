// Wire bytes as the operator is shown them: UTF-8, and cut where long.
#include "text/number_text.h"
#include "text/shown_text.h"

#include <QtTest>

using namespace std::string_literals;

class TestShownText : public QObject {
    Q_OBJECT

private slots:
    void bytesBecomeTheirCharacters_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("12.5") << QString("12.5");
        QTest::newRow("Latin-1") << QByteArray("\xE9t\xE9 \xFF") << QString::fromUtf8("été ÿ");
        QTest::newRow("controls and NUL")
            << QByteArray("a\x00\r\x7F\x80", 5) << QString::fromUtf16(u"a\0\r\x7F\x80", 5);
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void bytesBecomeTheirCharacters() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const std::string utf8 =
            station::text::Latin1ToUtf8(std::string_view(bytes.data(), bytes.size()));
        QCOMPARE(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), shown);
    }

    void longValuesAreCut_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("after");
        QTest::newRow("report, at the limit") << 200 << 200 << 200 << QString();
        QTest::newRow("report, one more")
            << 201 << 200 << 200 << QString::fromUtf8("… (201 bytes)");
        QTest::newRow("log line, at the limit") << 1000 << 1000 << 1000 << QString();
        QTest::newRow("log line, a megabyte")
            << 1000000 << 1000 << 1000 << QString::fromUtf8("… (1000000 bytes)");
    }
    void longValuesAreCut() {
        QFETCH(int, length);
        QFETCH(int, limit);
        QFETCH(int, kept);
        QFETCH(QString, after);
        std::string value;
        for (int i = 0; i < length; ++i)
            value.push_back(char('a' + i % 26));
        const std::string cut = station::text::Cut(value, std::size_t(limit));
        const QString shown = QString::fromUtf8(cut.data(), qsizetype(cut.size()));
        QCOMPARE(shown, QString::fromStdString(value.substr(0, std::size_t(kept))) + after);
    }

    // A conversion error keeps the whole text in what() and shows it cut;
    // a Latin-1 byte counts as one character.
    void conversionErrorShowsTheValueCut() {
        const std::string value = "\xE9"s + std::string(999999, '7') + "x";
        try {
            station::text::StrToInt(value);
            QFAIL("no error");
        } catch (const station::text::ConvertError& e) {
            QCOMPARE(std::string(e.what()), "'" + value + "' is not a valid integer value");
            const std::string report = e.ReportText();
            QCOMPARE(QString::fromUtf8(report.data(), qsizetype(report.size())),
                     QString::fromUtf8("'é") + QString(199, '7') +
                         QString::fromUtf8("… (1000001 bytes)' is not a valid integer value"));
        }
    }
    void shortConversionErrorShownWhole() {
        try {
            station::text::StrToFloat("1\0x"s, '.');
            QFAIL("no error");
        } catch (const station::text::ConvertError& e) {
            const std::string report = e.ReportText();
            QCOMPARE(report, "'1\0x' is not a valid floating point value"s);
        }
        QCOMPARE(station::text::ConvertError("plain").ReportText(), "plain"s);
    }
};

QTEST_APPLESS_MAIN(TestShownText)
#include "tst_shown_text.moc"
