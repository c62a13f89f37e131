// The poll tick's lookup table on control names the main window does not
// have: names that fold alike, and names that only look alike.
#include "telemetry/telemetry_core.h"

#include <QTest>

using station::telemetry::ControlIndex;
using Names = std::vector<std::string>;

class TestTelemetryCore : public QObject {
    Q_OBJECT

private slots:
    void lookupTakesFirstWholeFoldedName_data() {
        QTest::addColumn<Names>("names");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("found"); // position in names, -1 for none
        QTest::newRow("exact") << Names{"Label1", "Edit01"} << QByteArray("01") << 1;
        QTest::newRow("key folded") << Names{"EditIP"} << QByteArray("iP") << 0;
        QTest::newRow("prefix folded") << Names{"eDIT22"} << QByteArray("22") << 0;
        QTest::newRow("first in creation order")
            << Names{"Editab", "EditAB", "Edit01"} << QByteArray("Ab") << 0;
        QTest::newRow("longer name") << Names{"Edit012"} << QByteArray("01") << -1;
        QTest::newRow("shorter name") << Names{"Edit0"} << QByteArray("0") << -1;
        QTest::newRow("other prefix") << Names{"Exit01"} << QByteArray("01") << -1;
        // Bytes 32 apart that are no ASCII letters stay apart.
        QTest::newRow("digits") << Names{"Edit01"} << QByteArray("\x10\x11") << -1;
        QTest::newRow("brackets") << Names{"Edit[@"} << QByteArray("{`") << -1;
        QTest::newRow("Latin-1 letters") << Names{"Edit\xC9\xE9"} << QByteArray("\xE9\xC9") << -1;
        QTest::newRow("Latin-1 bytes as they are")
            << Names{"Edit\xC9\xE9"} << QByteArray("\xC9\xE9") << 0;
        QTest::newRow("nothing built") << Names{} << QByteArray("01") << -1;
    }
    void lookupTakesFirstWholeFoldedName() {
        QFETCH(Names, names);
        QFETCH(QByteArray, key);
        QFETCH(int, found);
        ControlIndex index;
        index.Build(names);
        const ControlIndex::Slot slot = index.Find(std::string_view(key.constData(), key.size()));
        QCOMPARE(slot == ControlIndex::kNone ? -1 : int(slot), found);
    }

    // A log line shows 1,000 characters of a value; the joints stay '\n'.
    void logLinesCutLongValues_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1000 bytes") << 1000 << QString(1000, 'v');
        QTest::newRow("1001 bytes")
            << 1001 << QString(1000, 'v') + QString::fromUtf8("… (1001 bytes)");
    }
    void logLinesCutLongValues() {
        QFETCH(int, length);
        QFETCH(QString, shown);
        station::telemetry::LogBatch batch;
        batch.AddReceive("19", std::string(std::size_t(length), 'v'));
        batch.AddReceive("\xE9!", "\xFF");
        const std::string_view lines = batch.Lines();
        QCOMPARE(batch.Count(), std::size_t(2));
        QCOMPARE(QString::fromUtf8(lines.data(), qsizetype(lines.size())),
                 "receive: 19/" + shown + QString::fromUtf8("\nreceive: é!/ÿ"));
    }
};

QTEST_APPLESS_MAIN(TestTelemetryCore)
#include "tst_telemetry_core.moc"
