// The CCD window: its panes' pictures pixel by pixel after the drawers, a
// redraw pass that stops at a bad item, and the check box that shows it.
#include "ccd/unit2.h"
#include "text/number_text.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include <array>
#include <string>

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 128, 0);

// The first pixel where `got` differs from `want`, or "" when none does.
QString Difference(const QImage& got, const QImage& want) {
    if (got.size() != want.size())
        return QString("size %1x%2, want %3x%4")
            .arg(got.width())
            .arg(got.height())
            .arg(want.width())
            .arg(want.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                return QString("(%1, %2) is %3, want %4")
                    .arg(x)
                    .arg(y)
                    .arg(got.pixel(x, y), 8, 16)
                    .arg(want.pixel(x, y), 8, 16);
    return {};
}

QImage White(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kWhite);
    return image;
}

// The bounding box of every pixel that is not white, and how many there are.
QRect Ink(const QImage& image, int* count = nullptr) {
    QRect box;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != kWhite) {
                box |= QRect(x, y, 1, 1);
                ++n;
            }
    if (count)
        *count = n;
    return box;
}

// One redraw pass in the telemetry tick's order (fields 71, 72, 73, 74, 75,
// 76, 77, 78, 95), ending at the first error as the tick does. Returns the
// error's message, or "".
QString RunPass(TForm2& ccd, const std::array<std::string, 9>& texts) {
    try {
        for (std::size_t i = 0; i < texts.size(); ++i)
            (ccd.*TForm2::kPass[i].draw)(texts[i]);
    } catch (const station::text::ConvertError& e) {
        return QString::fromLatin1(e.what());
    }
    return {};
}

} // namespace

class TestCcd : public QObject {
    Q_OBJECT

    void draw(TForm2& ccd, const QString& drawer, const QString& text) {
        const std::string bytes = text.toStdString();
        if (drawer == "Origin")
            ccd.DrawOrigin(bytes);
        else if (drawer == "Binary")
            ccd.DrawBinary(bytes);
        else if (drawer == "Glitch")
            ccd.DrawGlitch(bytes);
        else if (drawer == "RisingEdge")
            ccd.DrawRisingEdge(bytes);
        else if (drawer == "FallingEdge")
            ccd.DrawFallingEdge(bytes);
        else if (drawer == "Median")
            ccd.DrawMedian(bytes);
        else if (drawer == "Threshold")
            ccd.DrawThreshold(bytes);
        else if (drawer == "EdgePixels")
            ccd.DrawEdgePixels(bytes);
        else
            QFAIL("unknown drawer");
    }
    static CcdPane* paneOf(TForm2& ccd, const QString& drawer) {
        if (drawer == "Origin" || drawer == "Threshold")
            return ccd.ImageOrigin;
        if (drawer == "Binary")
            return ccd.ImageBinary;
        return ccd.ImageGlitch;
    }

private slots:
    void windowStartsHiddenWithFixedEmptyPanes() {
        TForm2 ccd;
        QVERIFY(!ccd.isVisible());
        QCOMPARE(ccd.windowTitle(), QString("Form2"));
        QCOMPARE(ccd.pos(), QPoint(1015, 420));
        QCOMPARE(ccd.size(), QSize(657, 449));
        QVERIFY(ccd.minimumSize() != ccd.maximumSize());
        ccd.resize(900, 700);
        QCOMPARE(ccd.ImageOrigin->geometry(), QRect(8, 8, 640, 256));
        QCOMPARE(ccd.ImageBinary->geometry(), QRect(8, 272, 640, 81));
        QCOMPARE(ccd.ImageGlitch->geometry(), QRect(8, 360, 640, 81));
        for (CcdPane* pane : {ccd.ImageOrigin, ccd.ImageBinary, ccd.ImageGlitch})
            QVERIFY(!pane->hasPicture());
    }

    // Each row draws its curve over an earlier marker, which the curve's
    // white fill must remove.
    void curves_data() {
        QTest::addColumn<QString>("drawer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QPoint>>("points");
        QTest::addColumn<QRect>("ink");
        QTest::addColumn<int>("inkCount"); // -1: a sloped segment, not fixed
        QTest::newRow("one item") << "Origin"
                                  << "2048," << QList<QPoint>{{5, 127}} << QRect(5, 127, 1, 1) << 1;
        QTest::newRow("trailing piece ignored")
            << "Binary"
            << "1,0,1" << QList<QPoint>{{5, 5}, {9, 76}} << QRect(5, 5, 5, 72) << -1;
        QTest::newRow("no item") << "Glitch"
                                 << "100" << QList<QPoint>{} << QRect() << 0;
        QTest::newRow("items after the 128th ignored")
            << "Binary" << QString("1,").repeated(128) + "0,0," << QList<QPoint>{{5, 5}, {635, 5}}
            << QRect(5, 5, 631, 1) << 631;
    }
    void curves() {
        QFETCH(QString, drawer);
        QFETCH(QString, text);
        QFETCH(QList<QPoint>, points);
        QFETCH(QRect, ink);
        QFETCH(int, inkCount);
        TForm2 ccd;
        CcdPane* pane = paneOf(ccd, drawer);
        ccd.PlotCcd(pane, "100", 4095, TForm2::PlotKind::VerticalMarker, Qt::blue);
        draw(ccd, drawer, text);
        for (const QPoint& p : points)
            QCOMPARE(pane->picture().pixel(p), kBlack);
        int count = 0;
        QCOMPARE(Ink(pane->picture(), &count), ink);
        if (inkCount >= 0)
            QCOMPARE(count, inkCount);
    }

    // Markers on panes that never had a picture: a fresh white picture of
    // the pane's size with exactly the marker lines, edge to edge inclusive.
    void markers_data() {
        QTest::addColumn<QString>("drawer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<int>("row"); // -1: none
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("rising edge") << "RisingEdge"
                                     << "64" << QList<int>{317} << -1 << kBlue;
        QTest::newRow("falling edge below 1") << "FallingEdge"
                                              << "0" << QList<int>{5} << -1 << kBlue;
        QTest::newRow("centre above 128") << "Median"
                                          << "200" << QList<int>{635} << -1 << kRed;
        QTest::newRow("threshold") << "Threshold"
                                   << "2048" << QList<int>{} << 127 << kRed;
        QTest::newRow("edge pixels 0") << "EdgePixels"
                                       << "0" << QList<int>{5, 635} << -1 << kGreen;
        QTest::newRow("edge pixels 10") << "EdgePixels"
                                        << "10" << QList<int>{54, 585} << -1 << kGreen;
    }
    void markers() {
        QFETCH(QString, drawer);
        QFETCH(QString, text);
        QFETCH(QList<int>, columns);
        QFETCH(int, row);
        QFETCH(QRgb, colour);
        TForm2 ccd;
        CcdPane* pane = paneOf(ccd, drawer);
        draw(ccd, drawer, text);
        QImage want = White(pane->size());
        for (int x : columns)
            for (int y = 5; y <= want.height() - 5; ++y)
                want.setPixel(x, y, colour);
        if (row >= 0)
            for (int x = 5; x <= 635; ++x)
                want.setPixel(x, row, colour);
        const QString diff = Difference(pane->picture(), want);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void emptyCurveTextKeepsThePicture() {
        TForm2 ccd;
        ccd.DrawGlitch("");
        QVERIFY(!ccd.ImageGlitch->hasPicture());
        ccd.DrawOrigin("2048,1000,");
        ccd.DrawThreshold("17");
        const QImage before = ccd.ImageOrigin->picture().copy();
        ccd.DrawOrigin("");
        QVERIFY(Difference(ccd.ImageOrigin->picture(), before).isEmpty());
    }

    void badItemEndsThePassKeepingWhatWasDrawn() {
        TForm2 ccd;
        const QString error = RunPass(
            ccd, {"2048,1000,abc,17,", "1,0,", "0,1,", "40", "90", "65", "x", "2048", "10"});
        QCOMPARE(error, QString("'abc' is not a valid integer value"));
        const QImage& origin = ccd.ImageOrigin->picture();
        QCOMPARE(origin.pixel(5, 127), kBlack);
        QCOMPARE(origin.pixel(9, 190), kBlack);
        QCOMPARE(Ink(origin), QRect(QPoint(5, 127), QPoint(9, 190)));
        QVERIFY(!ccd.ImageBinary->hasPicture());
        QVERIFY(!ccd.ImageGlitch->hasPicture());
    }

    void emptyEdgePixelCountFailsAfterTheOtherItems() {
        TForm2 ccd;
        const QString error = RunPass(ccd, {"", "", "0,0,", "64", "", "1", "", "2048", ""});
        QCOMPARE(error, QString("'' is not a valid integer value"));
        const QImage& glitch = ccd.ImageGlitch->picture();
        QCOMPARE(glitch.pixel(317, 40), kBlue);
        QCOMPARE(glitch.pixel(5, 40), kRed);
        QCOMPARE(glitch.pixel(7, 76), kBlack);
        int green = 0;
        for (int x = 0; x < glitch.width(); ++x)
            green += glitch.pixel(x, 40) == kGreen;
        QCOMPARE(green, 0);
        QCOMPARE(ccd.ImageOrigin->picture().pixel(320, 127), kRed);
        QVERIFY(!ccd.ImageBinary->hasPicture());
    }

    void closingOnlyHides() {
        TForm2 ccd;
        ccd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ccd));
        ccd.DrawThreshold("0");
        QVERIFY(ccd.close());
        QVERIFY(!ccd.isVisible());
        QCOMPARE(ccd.ImageOrigin->picture().pixel(5, 251), kRed);
    }

    void checkBoxShowsTheWindowOnEveryClick() {
        TForm1 form;
        TForm2 ccd;
        form.Form2 = &ccd;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (bool ticked : {true, false}) {
            ccd.hide();
            form.activateWindow();
            QTest::mouseClick(form.CheckBoxCCD, Qt::LeftButton);
            QCOMPARE(form.CheckBoxCCD->isChecked(), ticked);
            QVERIFY(ccd.isVisible());
            QTRY_COMPARE(QApplication::activeWindow(), &ccd);
        }
        QVERIFY(!ccd.ImageOrigin->hasPicture());
    }
};

QTEST_MAIN(TestCcd)
#include "tst_ccd.moc"
