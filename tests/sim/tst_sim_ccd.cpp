// The line camera's signal chain: exposure, binarisation, glitch removal and
// line finding.
#include "ccd_camera.h"

#include <QtTest>

#include <numeric>

using namespace robotsim;

namespace {

// "1111001111" style pattern, padded with `pad` to 128 pixels.
CcdLine Pattern(const QString& head, int pad = 1) {
    // Ten characters leave 118 padding pixels, so a head ending in 1 ends in a long bright run
    // that no filter limit here touches. The head must not be longer than the line, since the copy
    // below has no bound of its own.
    CcdLine line;
    line.fill(pad);
    for (int i = 0; i < head.size(); ++i)
        line[i] = head[i] == '1' ? 1 : 0;
    return line;
}

// Raw scan of bright floor with a dark line over pixels [first, last] (0-based).
CcdLine Scan(int first, int last, int floor = 3000, int dark = 400) {
    CcdLine raw;
    for (int i = 0; i < kCcdPixels; ++i)
        raw[i] = (i >= first && i <= last) ? dark : floor;
    return raw;
}

} // namespace

// Tests the camera chain from the inside out: the glitch filter on hand-written bit patterns, then
// whole scans through ProcessScan, then the levels Expose produces. ProcessScan also takes the
// previous result, which is where the edges come from when no line is seen; tests that need no
// history pass an empty one.
class TestSimCcd : public QObject {
    Q_OBJECT

private slots:
    void deglitch_data();
    void deglitch();
    void findsTheLine_data();
    void findsTheLine();
    void lostLineKeepsLastEdges();
    void exposureScalesLevels();
};

void TestSimCcd::deglitch_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<int>("minRun");
    QTest::addColumn<QString>("out");
    QTest::newRow("dark speck removed") << "1111101111" << 3 << "1111111111";
    // The single 1 between two dark runs is flipped. The leading 11 is also shorter than 3 but
    // stays, because the first run has no earlier one to merge into.
    QTest::newRow("bright speck in line removed") << "1100010001" << 3 << "1100000001";
    // The limit is exclusive: a run of exactly 3 stays, only shorter ones go.
    QTest::newRow("run at the limit kept") << "1110001111" << 3 << "1110001111";
    QTest::newRow("two short runs each removed") << "1101111011" << 2 << "1111111111";
    QTest::newRow("short run at the start kept") << "0111111111" << 3 << "0111111111";
    QTest::newRow("filter off") << "1101011111" << 0 << "1101011111";
}

void TestSimCcd::deglitch() {
    QFETCH(QString, in);
    QFETCH(int, minRun);
    QFETCH(QString, out);
    CcdLine line = Pattern(in);
    Deglitch(line, minRun);
    QCOMPARE(line, Pattern(out));
}

void TestSimCcd::findsTheLine_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("edgePixels");
    QTest::addColumn<bool>("seen");
    QTest::newRow("centred") << 60 << 67 << 4 << true;
    QTest::newRow("left") << 10 << 20 << 4 << true;
    QTest::newRow("right") << 110 << 117 << 4 << true;
    // With a margin of 4, pixels 0 to 3 and 124 to 127 are left out of the search, so a line
    // wholly inside either is not seen.
    QTest::newRow("inside the left margin") << 0 << 3 << 4 << false;
    QTest::newRow("inside the right margin") << 124 << 127 << 4 << false;
    // The line runs to the last pixel with no bright floor after it, and its end must still be
    // found, as 128.
    QTest::newRow("no margin") << 124 << 127 << 0 << true;
}

void TestSimCcd::findsTheLine() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, edgePixels);
    QFETCH(bool, seen);
    CcdSettings settings;
    settings.edgePixels = edgePixels;
    CcdLine raw = Scan(first, last);
    // Pixel 90 lies outside the line in every row, so the speck is a dark run of its own.
    raw[90] = 50; // dust speck, gone after deglitching
    const CcdResult r = ProcessScan(raw, settings, CcdResult{});
    // The adaptive threshold is midway between the darkest and brightest pixel. The speck sets the
    // low end: 1525 rather than the 1700 the line's 400 would give, and 400 is still below it.
    QCOMPARE(r.threshold, (50 + 3000) / 2);
    QCOMPARE(r.binary[90], 0);
    QCOMPARE(r.deglitched[90], 1);
    QCOMPARE(r.lineSeen, seen);
    if (seen) {
        // Edges are counted from 1 while Scan counts from 0. A line over 60 to 67 gives falling
        // 61, rising 68 and centre 129 / 2 = 64, rounded down.
        QCOMPARE(r.falling, first + 1);
        QCOMPARE(r.rising, last + 1);
        QCOMPARE(r.centre, (first + last + 2) / 2);
        QCOMPARE(r.Deviation(), r.centre - kCcdCentre);
    }
}

void TestSimCcd::lostLineKeepsLastEdges() {
    CcdSettings settings;
    const CcdResult seen = ProcessScan(Scan(30, 40), settings, CcdResult{});
    QVERIFY(seen.lineSeen);
    // A flat, noisy view: no contrast, so no line and no invented edges.
    CcdLine flat;
    // Levels run from 2000 to 2040. A threshold midway between them would turn this ripple into
    // stripes, so low contrast has to be caught before edges are looked for.
    for (int i = 0; i < kCcdPixels; ++i)
        flat[i] = 2000 + (i % 5) * 10;
    const CcdResult lost = ProcessScan(flat, settings, seen);
    QVERIFY(!lost.lineSeen);
    // Passing the earlier result as the last argument is what makes this hold: its centre, (31 +
    // 41) / 2 = 36, is handed on while lineSeen turns false.
    QCOMPARE(lost.centre, seen.centre);
    QCOMPARE(lost.falling, seen.falling);
    // Pixels are 0 or 1, so a sum equal to the pixel count means that all of them are bright.
    QCOMPARE(std::accumulate(lost.deglitched.begin(), lost.deglitched.end(), 0), kCcdPixels);
    // The fixed mid-scale threshold judges by level alone: this dim view is dark.
    settings.adaptive = false;
    QCOMPARE(ProcessScan(flat, settings, seen).binary, Pattern("", 0));
}

void TestSimCcd::exposureScalesLevels() {
    std::array<double, kCcdPixels> floor;
    floor.fill(0.8);
    // A fixed seed makes the noise repeatable. The three exposures draw from the same generator in
    // turn, so reordering them changes their noise.
    Rng rng(1);
    const auto mean = [](const CcdLine& l) {
        // The 0.0 makes the sum a double; an int start would truncate the mean.
        return std::accumulate(l.begin(), l.end(), 0.0) / kCcdPixels;
    };
    const double shortExposure = mean(Expose(floor, 2, rng));
    const double longExposure = mean(Expose(floor, 8, rng));
    // Four times the exposure should give about four times the level; asking for three leaves room
    // for noise.
    QVERIFY(longExposure > 3 * shortExposure);
    const CcdLine saturated = Expose(floor, 1000, rng);
    // Equality checks both sides of the clamp: full scale is reached and no pixel goes beyond it.
    QCOMPARE(*std::max_element(saturated.begin(), saturated.end()), kCcdMaxLevel);
}

QTEST_GUILESS_MAIN(TestSimCcd)
#include "tst_sim_ccd.moc"
