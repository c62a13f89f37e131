// Where a window opened for the first time goes: screens and the windows
// already on them, each answer worked out by hand in the comment of its row.
// The main window's frame, unless a row says otherwise, is the station's: at
// 1, 1, its client area 1053 x 469 and 40 pixels of title bar and borders
// (1053 x 509); the gap kept around each window is 10 pixels.
#include "placement/window_placement.h"

#include <QTest>

using station::placement::FirstShow;
using station::placement::PlaceFirstShow;
using station::placement::PlaceWindow;
using station::placement::Request;

Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(FirstShow)

namespace {

const QRect kMain(1, 1, 1053, 509);
// A dashboard-like window and a CCD-history-like window: preferred, least.
const QSize kWide(1400, 720), kWideLeast(640, 420);
const QSize kTall(520, 600), kTallLeast(300, 400);

Request Ask(QRect screen, QSize preferred, QSize least, QList<QRect> avoid) {
    Request r;
    r.screen = screen;
    r.preferred = preferred;
    r.least = least;
    r.avoid = std::move(avoid);
    return r;
}

FirstShow First(QRect screen, QRect mainFrame, QSize mainSize, QSize preferred, QSize least) {
    FirstShow f;
    f.screen = screen;
    f.shown = {mainFrame};
    f.mainSize = mainSize;
    f.preferred = preferred;
    f.least = least;
    return f;
}

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void placed_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QRect>("expected");

        // Nothing shown: the preferred size at the top left of the available
        // area, which need not start at 0, 0 (a panel above it).
        QTest::newRow("empty screen")
            << Ask({100, 50, 1000, 700}, {500, 400}, {200, 100}, {}) << QRect(100, 50, 500, 400);
        // Larger than the screen: the screen's size, on it.
        QTest::newRow("larger than the screen")
            << Ask({0, 0, 800, 600}, kWide, kWideLeast, {}) << QRect(0, 0, 800, 600);
        // 1920 x 1080, the main window alone. Free, with the gap: right of
        // it 1064..1920 x 0..1080 (856 wide), below it 0..1920 x 520..1080
        // (560 high). Right holds 856 x 720, below 1400 x 560: below is larger.
        QTest::newRow("1920x1080 below the main window")
            << Ask({0, 0, 1920, 1080}, kWide, kWideLeast, {kMain}) << QRect(0, 520, 1400, 560);
        // Then the tall one, beside that wide one (0..1400 x 520..1080, with
        // the gap 0..1410 x 510..1080). Free: 1410..1920 x 0..1080 (510 wide)
        // and 1064..1920 x 0..510. They hold 510 x 600 and 520 x 510: the first.
        QTest::newRow("1920x1080 beside both")
            << Ask({0, 0, 1920, 1080}, kTall, kTallLeast, {kMain, QRect(0, 520, 1400, 560)})
            << QRect(1410, 0, 510, 600);
        // 1366 x 768, the main window alone: right of it 1064..1366 x 0..768
        // (302 wide) holds the tall one's least 300 x 400; below it only 248
        // rows are free. So 302 x 600 on the right.
        QTest::newRow("1366x768 tall one right of the main window")
            << Ask({0, 0, 1366, 768}, kTall, kTallLeast, {kMain}) << QRect(1064, 0, 302, 600);
        // 1366 x 768, the main window alone, the wide one: no free rectangle
        // holds 640 x 420, so 640 x 420 where it covers least. Its top can
        // be at most 348: rows 348..510 of the main window (162), the least
        // there is. Its left at most 726: columns 726..1054 (328), again the
        // least. 53136 pixels covered; no side can grow without covering
        // more (the screen's edges right and below, the main window left and
        // above).
        QTest::newRow("1366x768 wide one, no room")
            << Ask({0, 0, 1366, 768}, kWide, kWideLeast, {kMain}) << QRect(726, 348, 640, 420);
        // As above with the tall one already right of the main window
        // (1064..1366 x 0..600). Top 348 again (rows 348..510 of the main
        // window). Left at 424 its right edge meets the tall one's left
        // (1064): columns 424..1054 of the main window, 630 x 162 = 102060.
        // Further left covers 640 columns of it, further right covers the
        // tall one's 252 rows (348..600) for each column gained while it gives
        // back only 162 of the main window's: 424 is the least.
        QTest::newRow("1366x768 wide one beside both, no room")
            << Ask({0, 0, 1366, 768}, kWide, kWideLeast, {kMain, QRect(1064, 0, 302, 600)})
            << QRect(424, 348, 640, 420);
        // 1366 x 768, the main window alone, a wide one whose least is
        // 640 x 250: below the main window 248 rows are free with the gap,
        // 258 without it (510..768). Edge to edge there, as wide as the
        // screen, rather than over the main window.
        QTest::newRow("1366x768 wide one edge to edge below")
            << Ask({0, 0, 1366, 768}, kWide, QSize(640, 250), {kMain}) << QRect(0, 510, 1366, 258);
        // 1000 x 800 with a window at 300..700 x 300..500 and one at
        // 880..1000 x 0..800. The least 800 x 600 covers the first whole
        // wherever it lies (left at most 200, top at most 200); with its left
        // at most 80 it misses the second: the topmost, leftmost is 0, 0. It
        // grows right until the second's gap (870), and down to the
        // preferred 700 rows: nothing lies below the first's 500 + 10 beyond
        // the rows it covers already.
        QTest::newRow("no room, grown where it covers nothing more")
            << Ask({0, 0, 1000, 800}, {900, 700}, {800, 600},
                   {QRect(300, 300, 400, 200), QRect(880, 0, 120, 800)})
            << QRect(0, 0, 870, 700);
        // A window over another counts once: 0..500 and 300..500 (the second
        // inside the first) and 700..1000, all full height; 300 x 300 fits
        // nowhere free (500..700 is 180 wide with the gaps). Columns covered
        // by its left edge x: 500 - x of the first while x < 500, and
        // x + 300 - 700 of the last while x > 400: 100 at best, for every x
        // in 400..500; the leftmost is 400. Counting the second again would
        // make 400..500 cost more and move it to 500.
        QTest::newRow("windows over each other count once")
            << Ask({0, 0, 1000, 1000}, {300, 300}, {300, 300},
                   {QRect(0, 0, 500, 1000), QRect(300, 0, 200, 1000), QRect(700, 0, 300, 1000)})
            << QRect(400, 0, 300, 300);
        // Windows off the screen (another monitor) do not count.
        QTest::newRow("windows off the screen")
            << Ask({0, 0, 1000, 800}, {500, 400}, {200, 100}, {QRect(-900, 0, 800, 600)})
            << QRect(0, 0, 500, 400);
    }

    void placed() {
        QFETCH(Request, request);
        QFETCH(QRect, expected);
        const QRect placed = PlaceWindow(request);
        QCOMPARE(placed, expected);
        QVERIFY(request.screen.contains(placed));
    }

    // A window shown for the first time is given sizes without its frame
    // and answers with one: it is framed as the main window is, with at
    // least a title bar's 40 rows even where the main window shows less.
    // `framed`: the frame it will be given, by which it must lie whole on
    // the screen and clear of the main window.
    void firstShow_data() {
        QTest::addColumn<FirstShow>("ask");
        QTest::addColumn<QSize>("framed");
        QTest::addColumn<QRect>("expected");

        // The station's main window (40 rows of frame), a dashboard-like
        // window: 1400 x 720 and 640 x 420 with the frame, as the row
        // "1920x1080 below the main window" above: its frame at 0, 520,
        // 1400 x 560, so 1400 x 520 inside it.
        QTest::newRow("framed as the main window")
            << First({0, 0, 1920, 1080}, kMain, {1053, 469}, {1400, 680}, {640, 380})
            << QSize(0, 40) << QRect(0, 520, 1400, 520);
        // A frame thicker than the allowance is taken as measured (8 x 48):
        // 1408 x 768, least 648 x 468. With the gap, right of the main window
        // 1072..1920 holds 848 x 768, below it 528..1080 holds 1408 x 552:
        // below, at 0, 528, 1408 x 552; 1400 x 504 inside.
        QTest::newRow("thick frame") << First({0, 0, 1920, 1080}, QRect(1, 1, 1061, 517),
                                              {1053, 469}, {1400, 720}, {640, 420})
                                     << QSize(8, 48) << QRect(0, 528, 1400, 504);
        // A main window with no frame to measure (its frame is its client
        // area): the 40 rows of the allowance still. 520 x 820 wanted, the
        // screen's 800 rows at most; right of the main window (410..1000)
        // holds 520 x 800, below it (310..800) 520 x 490: right, 520 x 760
        // inside. Taking no frame would give 520 x 780, and its title bar
        // would push the window 20 rows off the screen.
        QTest::newRow("main window without a frame")
            << First({0, 0, 1000, 800}, QRect(0, 0, 400, 300), {400, 300}, {520, 780}, {300, 400})
            << QSize(0, 40) << QRect(410, 0, 520, 760);
    }

    void firstShow() {
        QFETCH(FirstShow, ask);
        QFETCH(QSize, framed);
        QFETCH(QRect, expected);
        const QRect at = PlaceFirstShow(ask);
        QCOMPARE(at, expected);
        const QRect frame(at.topLeft(), at.size() + framed);
        QVERIFY(ask.screen.contains(frame));
        QVERIFY(!frame.intersects(ask.shown.front()));
    }
};

QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
