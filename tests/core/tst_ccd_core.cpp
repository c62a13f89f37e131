// The CCD plot arithmetic and the reading of sample lists, without a window.
#include "ccd/ccd_plot.h"

#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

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

    // A curve's item is converted as every integer text is: plain digits,
    // the longest of them and past the full scale (clamped), or with blanks,
    // signs and hexadecimal, and refused exactly when the conversion refuses
    // it, with its message. The item after it is read from the right place.
    void curveItemsConvertAsIntegerTexts_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("level"); // by hand
        QTest::newRow("one digit") << "7" << true << 7;
        QTest::newRow("leading zeros") << "0042" << true << 42;
        QTest::newRow("nine digits") << "123456789" << true << 123456789;
        QTest::newRow("ten digits") << "1234567890" << true << 1234567890;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        QTest::newRow("just too large") << "2147483648" << false << 0;
        QTest::newRow("negative") << "-5" << true << -5;
        QTest::newRow("leading blank") << " 12" << true << 12;
        QTest::newRow("plus sign") << "+3000" << true << 3000;
        QTest::newRow("hexadecimal") << "$7FF" << true << 2047;
        QTest::newRow("0x prefix") << "0x10" << true << 16;
        QTest::newRow("letter after digits") << "12a" << false << 0;
        QTest::newRow("blank after digits") << "12 " << false << 0;
        QTest::newRow("empty item") << "" << false << 0;
    }
    void curveItemsConvertAsIntegerTexts() {
        QFETCH(QString, item);
        QFETCH(bool, valid);
        QFETCH(int, level);
        constexpr int kW = 64, kH = 40;
        std::vector<Rgb> pixels(kW * kH, kBlack);
        Canvas canvas{pixels.data(), kW, kH, kW};
        const std::string text = item.toStdString() + ",4095,";
        try {
            PlotCcd(canvas, text, kRawFullScale, PlotKind::Curve, kBlue);
            QVERIFY(valid);
        } catch (const std::exception& e) {
            QVERIFY(!valid);
            QCOMPARE(QString(e.what()), "'" + item + "' is not a valid integer value");
            return;
        }
        const int y = LevelY(std::clamp(level, 0, 4095), kRawFullScale, kH);
        QCOMPARE(pixels[y * kW + SampleX(1, kW)], kBlue);
        QCOMPARE(pixels[kInset * kW + SampleX(2, kW)], kBlue);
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

    // A canvas that keeps an ink record comes out pixel for pixel as one that
    // is filled whole at every curve, through curves, markers beyond the
    // plot area, a list that fails half-way and a fill in another colour.
    // Steps: C curve (raw full scale), B curve (binary), V / H markers.
    void inkRecordLeavesEveryPixelAsAWholeFill_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("curve over curve")
            << QStringList{"C:0,4095,0,4095,", "C:2000,2000,2000,2000,"};
        QTest::newRow("markers erased by the next curve")
            << QStringList{"C:100,3000,50,", "V:1", "V:128", "H:4095", "H:0", "B:1,0,1,"};
        QTest::newRow("markers beyond the plot area")
            << QStringList{"B:0,1,", "V:-5", "V:999", "H:99999", "H:-99999", "B:1,1,"};
        QTest::newRow("a list that fails half-way")
            << QStringList{"C:4095,4095,4095,4095,", "C:0,x,", "C:100,200,300,"};
        QTest::newRow("long flat runs and steps")
            << QStringList{"B:" + QString("1,").repeated(40) + QString("0,").repeated(40) + "1,",
                           "C:" + QString("4095,").repeated(30) + "0,0,2000,2000,", "H:2000",
                           "V:64", "B:0,0,0,1,1,1,0,"};
        QTest::newRow("a fill in another colour") << QStringList{"C:10,20,", "K", "C:30,40,"};
        // The same curve again: only what was drawn after it may change.
        QTest::newRow("the same curve over its markers") << QStringList{"C:100,3000,50,4000,4000,",
                                                                        "V:2",
                                                                        "H:2000",
                                                                        "V:64",
                                                                        "C:100,3000,50,4000,4000,",
                                                                        "H:3000",
                                                                        "C:100,3000,50,4000,4000,",
                                                                        "C:100,3000,50,4000,4000,"};
        QTest::newRow("the same curve up to the same bad item") << QStringList{
            "C:0,4095,x,", "V:1", "H:4095", "C:0,4095,x,", "C:0,4095,y,", "V:128", "C:0,4095,"};
        QTest::newRow("the same levels on another scale")
            << QStringList{"B:1,0,1,0,", "V:3", "C:1,0,1,0,", "V:3", "B:1,0,1,0,"};
    }
    void inkRecordLeavesEveryPixelAsAWholeFill() {
        QFETCH(QStringList, steps);
        constexpr int kW = 64, kH = 40;
        std::vector<Rgb> plainPixels(kW * kH, 0x12345678u), inkedPixels(kW * kH, 0x12345678u);
        Ink ink;
        Canvas plain{plainPixels.data(), kW, kH, kW};
        Canvas inked{inkedPixels.data(), kW, kH, kW, &ink};
        auto apply = [](Canvas& c, const QString& step) {
            const std::string arg = step.mid(2).toStdString();
            try {
                switch (step[0].toLatin1()) {
                case 'C':
                    PlotCcd(c, arg, kRawFullScale, PlotKind::Curve, kBlack);
                    break;
                case 'B':
                    PlotCcd(c, arg, kBinaryFullScale, PlotKind::Curve, kBlack);
                    break;
                case 'V':
                    PlotCcd(c, arg, kBinaryFullScale, PlotKind::VerticalMarker, kBlue);
                    break;
                case 'H':
                    PlotCcd(c, arg, kRawFullScale, PlotKind::HorizontalMarker, kRed);
                    break;
                case 'K':
                    FillCanvas(c, kGreen);
                    break;
                }
                return true;
            } catch (const std::exception&) {
                return false;
            }
        };
        for (const QString& step : steps) {
            QCOMPARE(apply(inked, step), apply(plain, step));
            if (inkedPixels != plainPixels)
                QFAIL(qPrintable("pixels differ after " + step));
        }
        // By hand: a marker's column away from the next curve is white again.
        PlotCcd(inked, "1", kBinaryFullScale, PlotKind::VerticalMarker, kBlue);
        PlotCcd(inked, "0,0,", kBinaryFullScale, PlotKind::Curve, kBlack);
        QCOMPARE(inkedPixels[kInset * kW + kInset], kWhite);
    }

    // A record made for another size is no record: the fill is whole.
    void inkRecordOfAnotherSizeFillsWhole() {
        std::vector<Rgb> pixels(64 * 40, kBlack);
        Ink ink;
        Canvas large{pixels.data(), 64, 40, 64, &ink};
        FillCanvas(large, kWhite);
        std::fill(pixels.begin(), pixels.end(), kBlack);
        Canvas small{pixels.data(), 48, 30, 48, &ink};
        FillCanvas(small, kWhite);
        QVERIFY(std::all_of(pixels.begin(), pixels.begin() + 48 * 30,
                            [](Rgb p) { return p == kWhite; }));
        QCOMPARE(pixels[48 * 30], kBlack);
    }

    // A curve is the lines from each sample point to the next and the
    // points themselves, drawn here one by one with DrawLine and SetPixel:
    // flat runs, jumps and short slopes alike, on the panes' sizes and on
    // canvases so narrow that x runs backwards, over an earlier curve and
    // marker whose ink the curve's fill must remove, and up to a bad item.
    void curveIsItsSegmentsAndPoints_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fullScale");
        QTest::addColumn<QString>("list");
        QString raw, steps;
        for (int i = 1; i <= 128; ++i) {
            raw += QString::number(i >= 54 && i <= 74 ? 600 + i % 7 : 3000 + (i * 37) % 90) + ",";
            steps += QString::number((i * i * 7) % 4096) + ",";
        }
        const QString binary =
            QString("1,").repeated(53) + QString("0,").repeated(21) + QString("1,").repeated(54);
        QTest::newRow("raw line, raw pane") << 640 << 256 << 4095 << raw;
        QTest::newRow("binary line, binary pane") << 640 << 81 << 1 << binary;
        QTest::newRow("every slope, raw pane") << 640 << 256 << 4095 << steps;
        QTest::newRow("out of range and signs") << 640 << 81 << 1 << "-7,2,1,1,+1,0,$1,5000,0,";
        QTest::newRow("bad item half-way") << 640 << 256 << 4095 << "10,4000,20,3990,x,4095,";
        QTest::newRow("one band wide") << 8 << 30 << 4095 << raw;
        QTest::newRow("narrower than a band") << 7 << 12 << 4095 << steps;
        QTest::newRow("x runs backwards") << 6 << 40 << 1 << binary;
        QTest::newRow("canvas stride beyond a row") << 37 << 21 << 4095 << steps;
    }
    void curveIsItsSegmentsAndPoints() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fullScale);
        QFETCH(QString, list);
        const int stride = width + 3; // the padding must stay as it is
        std::vector<Rgb> got(stride * height, 0x12345678u), want(got);
        Ink ink;
        Canvas inked{got.data(), width, height, stride, &ink};
        // An earlier picture: a curve across the canvas and both kinds of
        // marker.
        PlotCcd(inked, (QString("4095,0,3000,").repeated(42) + "3000,3000,").toStdString(),
                kRawFullScale, PlotKind::Curve, kBlue);
        PlotCcd(inked, "64", kBinaryFullScale, PlotKind::VerticalMarker, kRed);
        PlotCcd(inked, "1000", kRawFullScale, PlotKind::HorizontalMarker, kRed);
        bool failed = false;
        try {
            PlotCcd(inked, list.toStdString(), fullScale, PlotKind::Curve, kBlack);
        } catch (const std::exception&) {
            failed = true;
        }

        Canvas plain{want.data(), width, height, stride};
        FillCanvas(plain, kWhite);
        bool bad = false;
        int penX = 0, penY = 0, index = 0;
        QStringList items = list.split(',');
        items.removeLast(); // the piece after the last comma is no item
        for (const QString& item : items.mid(0, 128)) {
            bool ok = false;
            int v = item.startsWith('$') ? item.mid(1).toInt(&ok, 16) : item.toInt(&ok);
            if (!ok) {
                bad = true;
                break;
            }
            const int x = SampleX(++index, width), y = LevelY(v, fullScale, height);
            if (index > 1)
                DrawLine(plain, penX, penY, x, y, kBlack);
            SetPixel(plain, x, y, kBlack);
            penX = x;
            penY = y;
        }
        QCOMPARE(failed, bad);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < stride; ++x)
                if (got[y * stride + x] != want[y * stride + x])
                    QFAIL(qPrintable(QString("(%1, %2) is %3, want %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(got[y * stride + x], 8, 16)
                                         .arg(want[y * stride + x], 8, 16)));
    }
};

QTEST_APPLESS_MAIN(TestCcdCore)
#include "tst_ccd_core.moc"
