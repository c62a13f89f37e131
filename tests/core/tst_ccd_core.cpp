// The CCD plot arithmetic and the reading of sample lists, without a window.
#include "ccd/ccd_plot.h"

#include <QTest>

#include <string>

using namespace station::ccd;

class TestCcdCore : public QObject {
    Q_OBJECT

private slots:
    // Worked coordinates of the panes as laid out (640 wide; 256 and 81
    // high), and the clamping of values outside an item's range.
    void coordinates_data() {
        QTest::addColumn<char>("axis");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("fullScale");
        QTest::addColumn<int>("paneSize");
        QTest::addColumn<int>("expected");
        const struct {
            const char* name;
            char axis;
            int value, fullScale, paneSize, expected;
        } rows[] = {
            {"x index 1", 'x', 1, 0, 640, 5},
            {"x index 2", 'x', 2, 0, 640, 9},
            {"x index 11", 'x', 11, 0, 640, 54},
            {"x index 64", 'x', 64, 0, 640, 317},
            {"x index 65", 'x', 65, 0, 640, 322},
            {"x index 118", 'x', 118, 0, 640, 585},
            {"x index 128", 'x', 128, 0, 640, 635},
            {"x index 0 clamps left", 'x', 0, 0, 640, 5},
            {"x index -2147483648 clamps left", 'x', -2147483647 - 1, 0, 640, 5},
            {"x index 129 clamps right", 'x', 129, 0, 640, 635},
            {"raw level 0", 'y', 0, 4095, 256, 251},
            {"raw level 1", 'y', 1, 4095, 256, 250},
            {"raw level 17", 'y', 17, 4095, 256, 249},
            {"raw level 1000", 'y', 1000, 4095, 256, 190},
            {"raw level 2048", 'y', 2048, 4095, 256, 127},
            {"raw level 4095", 'y', 4095, 4095, 256, 5},
            {"raw level 5000 clamps top", 'y', 5000, 4095, 256, 5},
            {"raw level -3 clamps bottom", 'y', -3, 4095, 256, 251},
            {"binary level 0", 'y', 0, 1, 81, 76},
            {"binary level 1", 'y', 1, 1, 81, 5},
            {"binary level 2 clamps top", 'y', 2, 1, 81, 5},
            {"binary level -1 clamps bottom", 'y', -1, 1, 81, 76},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << r.axis << r.value << r.fullScale << r.paneSize << r.expected;
    }
    void coordinates() {
        QFETCH(char, axis);
        QFETCH(int, value);
        QFETCH(int, fullScale);
        QFETCH(int, paneSize);
        QFETCH(int, expected);
        QCOMPARE(axis == 'x' ? SampleX(value, paneSize) : LevelY(value, fullScale, paneSize),
                 expected);
    }

    // The double evaluation order must give the exact floor of the formula
    // for every integer input; a different order rounds some of them off by
    // one.
    void coordinatesAreExactFloors() {
        for (int i = 1; i <= 128; ++i)
            QCOMPARE(SampleX(i, 640), 5 + (i - 1) * 630 / 127);
        for (int v = 0; v <= 4095; ++v) {
            // floor(251 - 246 v / 4095) = 251 - ceil(246 v / 4095)
            QCOMPARE(LevelY(v, 4095, 256), 251 - (246 * v + 4094) / 4095);
        }
    }

    // Input bounds in descending order clamp the other way round.
    void scaleValueClampsDescendingBounds_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside") << 2.5 << 75.0;
        QTest::newRow("above the start") << 20.0 << 0.0;
        QTest::newRow("below the end") << -5.0 << 100.0;
    }
    void scaleValueClampsDescendingBounds() {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(ScaleValue(value, 10, 0, 0, 100), expected);
    }

    // Items are read from the left, each ending at its comma; a trailing
    // piece without one is no item.
    void sampleListItems_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("three items") << "12,40,7," << QStringList{"12", "40", "7"};
        QTest::newRow("trailing piece ignored") << "1,0,1" << QStringList{"1", "0"};
        QTest::newRow("no comma at all") << "100" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("empty items kept") << ",5,," << QStringList{"", "5", ""};
    }
    void sampleListItems() {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        const std::string bytes = text.toStdString();
        std::string_view rest = bytes, item;
        QStringList read;
        while (NextSampleItem(rest, item))
            read << QString::fromStdString(std::string(item));
        QCOMPARE(read, items);
        QVERIFY(rest.empty());
    }

    // n + 1 and 128 - n for every n, one line on each side even where the
    // sums leave the 32-bit range.
    void edgePixelIndexes_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("0") << 0 << 1 << 128;
        QTest::newRow("10") << 10 << 11 << 118;
        QTest::newRow("largest") << 2147483647 << 2147483647 << -2147483519;
        QTest::newRow("smallest") << -2147483647 - 1 << -2147483647 << 2147483647;
    }
    void edgePixelIndexes() {
        QFETCH(int, n);
        QFETCH(int, first);
        QFETCH(int, last);
        const MarginIndexes at = EdgePixelIndexes(n);
        QCOMPARE(at.first, first);
        QCOMPARE(at.last, last);
    }
};

QTEST_APPLESS_MAIN(TestCcdCore)
#include "tst_ccd_core.moc"
