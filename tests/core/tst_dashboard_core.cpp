// The dashboard's Qt-free part: the robot's number format, the series ring
// (wrap, trimming by time), decimation against a brute-force grouping, the
// tap's subscriber (non-numbers skipped and counted, the fall alarm, the
// link status), the plot layout and the wide CSV.
#include "dashboard/dashboard_feed.h"
#include "dashboard/decimation.h"
#include "dashboard/field_label.h"
#include "dashboard/link_status.h"
#include "dashboard/plot_layout.h"
#include "dashboard/robot_number.h"
#include "dashboard/series.h"
#include "dashboard/wide_csv.h"
#include "session/session_tap.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

using namespace station::dashboard;
using station::session::SessionTap;
using station::session::TapEvent;

// Checks the path from robot text to plotted data: texts become numbers, a feed files them into
// series by key, series are reduced to buckets, and buckets yield points and statistics. The
// decimation and level cases compare each result with groups built by a separate, slower method
// from the same repeatable samples. Times are handed in as microseconds, except where a SessionTap
// delivers the events, so expected values can be worked out by hand. The metatype declaration lets
// a vector of samples be a column of a test table.
Q_DECLARE_METATYPE(std::vector<Sample>)

namespace {

// Deterministic samples for the decimation cases: `n` samples from time
// `start`, gaps drawn from [0, maxGap] (0 gives samples that share a time),
// values by `shape`.
std::vector<Sample> MakeSamples(int n, Micros start, Micros maxGap, int shape) {
    std::vector<Sample> out;
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::uint32_t x = 12345;
    auto next = [&x] {
        // Unsigned arithmetic wraps at 32 bits, which serves as the generator's modulus. The low
        // bits of such a generator repeat after short periods, so the shift drops them before the
        // callers take a remainder.
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    Micros t = start;
    for (int i = 0; i < n; ++i) {
        double v = 0;
        switch (shape) {
        case 0: // noise
            // The remainder runs from 0 to 2000, which gives values from -100.0 to 100.0 in steps
            // of a tenth.
            v = double(next() % 2001) / 10.0 - 100.0;
            break;
        case 1: // rising
            v = i * 0.5;
            break;
        case 2: // flat with rare spikes either way
            // Spikes up fall at 13, 110, 207 and so on, spikes down at 7, 96, 185. A bucket that
            // lost one would show a wrong extreme at once, since everything else is 3.
            v = (i % 97 == 13) ? 1e6 : (i % 89 == 7) ? -1e6 : 3.0;
            break;
        default: // one value repeated
            v = 42;
        }
        // The sample is stored before the gap is added, so the first one lies exactly at `start`.
        out.push_back({t, v});
        // The added one makes `maxGap` itself a possible gap.
        t += maxGap == 0 ? 0 : Micros(next() % std::uint32_t(maxGap + 1));
    }
    return out;
}

// Copies the samples into a series that cannot drop any: the history is far longer than the data
// and the count bound is one above the number of samples. A dropped sample would make the
// comparisons with Grouped fail for a reason unrelated to decimation.
Series SeriesOf(const std::vector<Sample>& samples) {
    Series s(Micros{1} << 60, samples.size() + 1);
    for (const Sample& p : samples)
        s.Add(p.t, p.v);
    return s;
}

// One bucket's samples in the order they came, so front and back are its first and last.
struct Group {
    std::vector<Sample> samples;
};

// Brute force: every sample into the bucket floor(t / width), by a
// division done in floating point and corrected, independently of
// BucketIndex.
std::map<std::int64_t, Group> Grouped(const std::vector<Sample>& samples, Micros width,
                                      Micros from) {
    // The map keeps its indexes ascending, the order in which CompareWithBruteForce walks the
    // buckets.
    std::map<std::int64_t, Group> g;
    const auto index = [width](Micros t) {
        // The quotient may be rounded to the wrong side of a boundary. The two loops then move i
        // until i * width <= t < (i + 1) * width. Floor also matters below zero: at width 1000 the
        // time -1 belongs to bucket -1, while integer division would give 0.
        auto i = static_cast<std::int64_t>(std::floor(double(t) / double(width)));
        while (i * width > t)
            --i;
        while ((i + 1) * width <= t)
            ++i;
        return i;
    };
    // Indexes are compared, not times, so the bucket that contains `from` is kept whole. With
    // `from` 23456 and width 1000, samples from 23000 on are in.
    for (const Sample& s : samples)
        if (index(s.t) >= index(from))
            g[index(s.t)].samples.push_back(s);
    return g;
}

// Walks buckets and groups side by side, so the order of the buckets is checked as well as their
// content. It is a template because the callers pass different containers, among them a level's
// vector. A time span without samples has no group, so it must have no bucket either.
template <class Buckets>
void CompareWithBruteForce(const Buckets& buckets, const std::map<std::int64_t, Group>& expected) {
    // The sizes come first: on a mismatch QCOMPARE returns from this helper, and `b` cannot run
    // past the end in the loop.
    QCOMPARE(std::size_t(buckets.size()), expected.size());
    auto b = buckets.begin();
    for (const auto& [index, group] : expected) {
        QCOMPARE(b->index, index);
        QCOMPARE(b->count, std::uint32_t(group.samples.size()));
        QCOMPARE(b->first, group.samples.front());
        QCOMPARE(b->last, group.samples.back());
        double lo = group.samples.front().v, hi = lo, sum = 0;
        for (const Sample& s : group.samples) {
            lo = std::min(lo, s.v);
            hi = std::max(hi, s.v);
            sum += s.v;
        }
        QCOMPARE(b->min.v, lo);
        QCOMPARE(b->max.v, hi);
        const double n = double(group.samples.size());
        // Means reached by adding or merging in another order differ in their last bits, so the
        // sums may differ by a billionth of their size. The floor of 1.0 keeps a sum near zero, as
        // noise can give, from demanding an exact match.
        QVERIFY(std::abs(b->mean * n - sum) <= 1e-9 * std::max(1.0, std::abs(sum)));
        // The extremes are samples of the bucket, not made-up points.
        QVERIFY(std::find(group.samples.begin(), group.samples.end(), b->min) !=
                group.samples.end());
        QVERIFY(std::find(group.samples.begin(), group.samples.end(), b->max) !=
                group.samples.end());
        ++b;
    }
}

} // namespace

class TestDashboardCore : public QObject {
    Q_OBJECT

private slots:
    void robotNumbers_data();
    void robotNumbers();
    void outOfRangeNumbers_data();
    void outOfRangeNumbers();
    void ringWrapsAtItsBound();
    void trimmedByTime();
    void valueAtAndLowerBound();
    void decimation_data();
    void decimation();
    void levels_data() { decimation_data(); }
    void levels();
    void levelsOfExtremeTimes_data();
    void levelsOfExtremeTimes();
    void powerOfTwoWidth_data();
    void powerOfTwoWidth();
    void bucketPointsCoverTheBucket();
    void rangeStats();
    void feedSkipsAndCountsNonNumbers();
    void feedFallAlarm();
    void feedLinkStatusAndMarkers();
    void markersFollowTheHistory_data();
    void markersFollowTheHistory();
    void feedOnTheTap();
    void framesPerSecond();
    void plotLayout();
    void plotLayoutText();
    void wideCsv();
    void fieldLabels_data();
    void fieldLabels();
};

// The whole text must be a number: no surrounding spaces, no rest such as the commas of a sample
// list, no names for infinity. Where `ok` is false the value column is only a filler.
void TestDashboardCore::robotNumbers_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << QByteArray("28") << true << 28.0;
    QTest::newRow("fraction") << QByteArray("12.25") << true << 12.25;
    QTest::newRow("negative") << QByteArray("-0.5") << true << -0.5;
    QTest::newRow("plus") << QByteArray("+4") << true << 4.0;
    QTest::newRow("zero") << QByteArray("0") << true << 0.0;
    QTest::newRow("large exponent form") << QByteArray("1E15") << true << 1e15;
    QTest::newRow("small exponent form") << QByteArray("5E-5") << true << 5e-5;
    QTest::newRow("exponent with sign") << QByteArray("-1.5E+20") << true << -1.5e20;
    QTest::newRow("lower-case exponent") << QByteArray("2e3") << true << 2000.0;
    QTest::newRow("fifteen digits") << QByteArray("123456789012345") << true << 123456789012345.0;
    QTest::newRow("sixteen digits") << QByteArray("1234567890123456") << true << 1234567890123456.0;
    QTest::newRow("fifteen fraction digits") << QByteArray("0.000000000000001") << true << 1e-15;
    // These digits are the start of the exact value of the double nearest to 0.1, so they must
    // lead back to that double.
    QTest::newRow("rounding of a long fraction")
        << QByteArray("0.1000000000000000055511151231257827") << true << 0.1;
    QTest::newRow("negative zero") << QByteArray("-0") << true << -0.0;
    QTest::newRow("point last") << QByteArray("5.") << true << 5.0;
    QTest::newRow("point first") << QByteArray(".5") << true << 0.5;
    QTest::newRow("empty") << QByteArray("") << false << 0.0;
    QTest::newRow("comma separator") << QByteArray("1,5") << false << 0.0;
    QTest::newRow("sample list") << QByteArray("12,13,") << false << 0.0;
    QTest::newRow("leading space") << QByteArray(" 5") << false << 0.0;
    QTest::newRow("trailing space") << QByteArray("5 ") << false << 0.0;
    QTest::newRow("INF") << QByteArray("INF") << false << 0.0;
    QTest::newRow("-INF") << QByteArray("-INF") << false << 0.0;
    QTest::newRow("NAN") << QByteArray("NAN") << false << 0.0;
    QTest::newRow("inf") << QByteArray("inf") << false << 0.0;
    QTest::newRow("hexadecimal") << QByteArray("0x10") << false << 0.0;
    // A parser that steps over a leading plus and then accepts any signed number would read this
    // as -5.
    QTest::newRow("two signs") << QByteArray("+-5") << false << 0.0;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0.0;
    QTest::newRow("exponent without digits") << QByteArray("1e") << false << 0.0;
    QTest::newRow("two points") << QByteArray("5.5.5") << false << 0.0;
    QTest::newRow("out of range") << QByteArray("1e999") << false << 0.0;
    QTest::newRow("word") << QByteArray("abc") << false << 0.0;
}

void TestDashboardCore::robotNumbers() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto v = ParseRobotNumber(std::string_view(text.constData(), std::size_t(text.size())));
    // On a mismatch QCOMPARE leaves the function, so the value below is read only when there is
    // one.
    QCOMPARE(v.has_value(), ok);
    if (ok)
        QCOMPARE(*v, value);
}

// A text counts as out of range when it has the form of a number but its size does not fit a
// double. Wrong form comes first: "1e999x" is malformed, not out of range.
void TestDashboardCore::outOfRangeNumbers_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("outOfRange");
    QTest::newRow("over the largest") << QByteArray("1.8e308") << true;
    QTest::newRow("under the most negative") << QByteArray("-1.8e308") << true;
    QTest::newRow("plus sign") << QByteArray("+1e999") << true;
    // Too small counts as well: the nearest double would be zero, which is not what the text says.
    QTest::newRow("under the smallest") << QByteArray("1e-400") << true;
    // This row and the next are the largest finite double and the smallest one above zero; both
    // can be held and so are in range.
    QTest::newRow("the largest") << QByteArray("1.7976931348623157e308") << false;
    QTest::newRow("the smallest") << QByteArray("5e-324") << false;
    QTest::newRow("ordinary") << QByteArray("1.5") << false;
    QTest::newRow("inf") << QByteArray("inf") << false;
    QTest::newRow("trailing text") << QByteArray("1e999x") << false;
    QTest::newRow("two signs") << QByteArray("+-1e999") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestDashboardCore::outOfRangeNumbers() {
    QFETCH(QByteArray, text);
    QFETCH(bool, outOfRange);
    const std::string_view view(text.constData(), std::size_t(text.size()));
    QCOMPARE(IsOutOfRangeNumber(view), outOfRange);
    // Such a text is no value to plot.
    if (outOfRange)
        QVERIFY(!ParseRobotNumber(view));
}

void TestDashboardCore::ringWrapsAtItsBound() {
    // A ring of five samples, a long history: the count bound drops the
    // oldest and counts them; order and sequence numbers survive the wrap.
    Series s(Micros{1} << 40, 5);
    for (int i = 0; i < 12; ++i)
        s.Add(i * 10, i);
    QCOMPARE(s.Size(), std::size_t(5));
    // Twelve samples went in and five fit, so those numbered 7 to 11 remain, at times 70 to 110.
    // Index 0 is the oldest one kept.
    for (std::size_t i = 0; i < 5; ++i)
        QCOMPARE(s[i], (Sample{Micros(70 + 10 * i), double(7 + i)}));
    // Sequence numbers count from the first sample ever added, and EndSeq is one past the newest.
    // After the seven drops, AtSeq(9) is therefore the sample at index 2.
    QCOMPARE(s.DroppedEarly(), std::uint64_t(7));
    QCOMPARE(s.FirstSeq(), std::uint64_t(7));
    QCOMPARE(s.EndSeq(), std::uint64_t(12));
    QCOMPARE(s.AtSeq(9).v, 9.0);
    QCOMPARE(s.Newest().v, 11.0);
}

void TestDashboardCore::trimmedByTime() {
    Series s(1000);
    for (int i = 0; i <= 30; ++i)
        s.Add(i * 100, i);
    // The newest is at 3000: what is older than 2000 is gone, 2000 is kept.
    QCOMPARE(s.Size(), std::size_t(11));
    QCOMPARE(s[0].t, Micros(2000));
    // Samples that leave because of their age are not counted as dropped early; that count is for
    // the size bound.
    QCOMPARE(s.DroppedEarly(), std::uint64_t(0));
    QCOMPARE(s.EndSeq(), std::uint64_t(31));
    // A shorter history applies at once.
    s.SetHistory(250);
    // With the newest at 3000 the limit is now 2750, which leaves 2800, 2900 and 3000.
    QCOMPARE(s.Size(), std::size_t(3));
    QCOMPARE(s[0].t, Micros(2800));
    // A time that goes back is held at the newest, so the ring stays sorted.
    s.Add(100, -1);
    // The late sample keeps its value but takes the time 3000. LowerBound and ValueAt need times
    // that never fall.
    QCOMPARE(s.Newest(), (Sample{3000, -1.0}));
    QCOMPARE(s.Size(), std::size_t(4));
}

void TestDashboardCore::valueAtAndLowerBound() {
    // Size is read before each sample goes in, so the values are 10.0, 20.1, 20.2 and 30.3: the
    // tenths tell which of the two samples at time 20 was found.
    Series s;
    for (Micros t : {10, 20, 20, 30})
        s.Add(t, double(t) + double(s.Size()) / 10);
    // LowerBound gives the first index whose time is not before the one asked for: 20 finds the
    // earlier of the two equal times, 21 skips both, and 31 gives the size, as nothing is that
    // late.
    QCOMPARE(s.LowerBound(0), std::size_t(0));
    QCOMPARE(s.LowerBound(20), std::size_t(1));
    QCOMPARE(s.LowerBound(21), std::size_t(3));
    QCOMPARE(s.LowerBound(31), std::size_t(4));
    // Before the first sample there is no value; after the last one its value still stands, as at
    // 1000 below.
    QVERIFY(!s.ValueAt(9));
    QCOMPARE(s.ValueAt(10)->v, 10.0);
    QCOMPARE(s.ValueAt(25)->v, 20.2); // the later of two at one time
    QCOMPARE(s.ValueAt(1000)->v, 30.3);
}

// The rows vary how gaps relate to bucket width. The average gap is half of maxGap, so 20 against
// 1000 puts about a hundred samples in a bucket, while 5000 against 700 leaves many spans empty.
void TestDashboardCore::decimation_data() {
    QTest::addColumn<std::vector<Sample>>("samples");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("lo");
    QTest::newRow("noise, many per bucket")
        << MakeSamples(5000, 0, 20, 0) << qint64(1000) << qint64(0);
    QTest::newRow("noise, about one per bucket")
        << MakeSamples(3000, 17, 300, 0) << qint64(250) << qint64(0);
    QTest::newRow("gaps wider than a bucket")
        << MakeSamples(500, 0, 5000, 0) << qint64(700) << qint64(0);
    QTest::newRow("rising") << MakeSamples(4000, 0, 30, 1) << qint64(999) << qint64(0);
    QTest::newRow("spikes either way") << MakeSamples(6000, 0, 10, 2) << qint64(400) << qint64(0);
    QTest::newRow("one value repeated") << MakeSamples(2000, 0, 10, 3) << qint64(128) << qint64(0);
    QTest::newRow("samples sharing times") << MakeSamples(3000, 0, 1, 0) << qint64(3) << qint64(0);
    QTest::newRow("width of one microsecond")
        << MakeSamples(1000, 0, 3, 0) << qint64(1) << qint64(0);
    // Times start at -40000 and climb by about 15 a sample, so the buckets cross zero, where
    // rounding toward zero instead of down would merge two of them.
    QTest::newRow("negative times")
        << MakeSamples(3000, -40000, 30, 0) << qint64(1000) << qint64(-40000);
    // 23456 lies inside bucket 23, which must still hold its samples from 23000 on.
    QTest::newRow("view from the middle, off a boundary")
        << MakeSamples(5000, 0, 20, 0) << qint64(1000) << qint64(23456);
    QTest::newRow("one sample") << MakeSamples(1, 500, 0, 0) << qint64(1000) << qint64(0);
}

void TestDashboardCore::decimation() {
    QFETCH(std::vector<Sample>, samples);
    QFETCH(qint64, width);
    QFETCH(qint64, lo);
    const auto expected = Grouped(samples, width, lo);
    const Series all = SeriesOf(samples);

    // All at once.
    CompareWithBruteForce(
        Decimate(all, all.LowerBound(BucketIndex(lo, width) * width), all.Size(), width), expected);

    // As the plots see it: samples arriving in chunks, synced after each.
    Series growing(Micros{1} << 60, samples.size() + 1);
    Decimation live;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        growing.Add(samples[i].t, samples[i].v);
        if (i % 97 == 0 || i + 1 == samples.size())
            live.Sync(growing, lo, width);
    }
    CompareWithBruteForce(live.Buckets(), expected);

    // Sliced: a few samples a call, called until caught up, whether the
    // buckets start over (a new width) or follow a growing series; the
    // buckets are then exactly those of the whole.
    for (const std::size_t budget : {std::size_t{1}, std::size_t{37}, samples.size() / 3 + 1}) {
        Decimation sliced;
        sliced.Sync(all, lo, width * 2);
        int calls = 0;
        do {
            sliced.Sync(all, lo, width, std::numeric_limits<Micros>::max(), budget);
            QVERIFY(++calls <= int(samples.size() / budget) + 2);
        } while (!sliced.CaughtUp());
        CompareWithBruteForce(sliced.Buckets(), expected);
        Series slow(Micros{1} << 60, samples.size() + 1);
        Decimation behind;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            slow.Add(samples[i].t, samples[i].v);
            if (i % 101 == 0)
                behind.Sync(slow, lo, width, std::numeric_limits<Micros>::max(), budget);
        }
        while (behind.Sync(slow, lo, width, std::numeric_limits<Micros>::max(), budget),
               !behind.CaughtUp()) {
        }
        CompareWithBruteForce(behind.Buckets(), expected);
    }

    // A view that starts to the right and then moves left to `lo`.
    Decimation moved;
    const Micros right = samples.back().t - (samples.back().t - lo) / 3;
    moved.Sync(all, right, width);
    CompareWithBruteForce(moved.Buckets(), Grouped(samples, width, right));
    moved.Sync(all, lo, width);
    CompareWithBruteForce(moved.Buckets(), expected);
    // And back to the right: the buckets left of the view go.
    moved.Sync(all, right, width);
    CompareWithBruteForce(moved.Buckets(), Grouped(samples, width, right));

    // A new width starts over.
    moved.Sync(all, lo, width * 3);
    CompareWithBruteForce(moved.Buckets(), Grouped(samples, width * 3, lo));

    // A view with an end (a recording reviewed): the buckets up to the one
    // of its end; moved right, those it reaches; jumped past, only its own.
    const auto upTo = [width](std::map<std::int64_t, Group> g, Micros hi) {
        std::erase_if(g, [&](const auto& kv) { return kv.first > BucketIndex(hi, width); });
        return g;
    };
    const Micros end = samples.back().t;
    const Micros mid = lo + (end - lo) / 2;
    Decimation bounded;
    bounded.Sync(all, lo, width, mid);
    CompareWithBruteForce(bounded.Buckets(), upTo(expected, mid));
    bounded.Sync(all, lo + (mid - lo) / 2, width, end);
    CompareWithBruteForce(bounded.Buckets(), Grouped(samples, width, lo + (mid - lo) / 2));
    Decimation jumped;
    jumped.Sync(all, lo, width, lo + (end - lo) / 4);
    jumped.Sync(all, mid, width, end);
    CompareWithBruteForce(jumped.Buckets(), Grouped(samples, width, mid));
}

// Each level of a whole series holds the buckets that decimating its
// samples at that width gives, however the pairs merged.
void TestDashboardCore::levels() {
    QFETCH(std::vector<Sample>, samples);
    const Series all = SeriesOf(samples);
    const Levels levels(all);
    // The series decides the finest width, so the checks ask only for its rules and derive the
    // other widths from it.
    const Micros finest = levels.Finest();
    QVERIFY(finest >= Levels::kMinWidth);
    // Subtracting one flips the lowest set bit and all below it: 1024 & 1023 is 0, while 1000 &
    // 999 leaves 992.
    QCOMPARE(finest & (finest - 1), Micros(0)); // a power of two
    // The widest is ten doublings above the finest, so an error in merging pairs has room to add
    // up.
    for (const Micros w : {finest, finest * 2, finest * 8, finest * 1024}) {
        const std::vector<Bucket>* level = levels.At(w);
        QVERIFY(level != nullptr);
        CompareWithBruteForce(*level, Grouped(samples, w, samples.front().t));
    }
    // Only doublings of the finest width have a level. One more than it is no doubling and half of
    // it is too fine, so both give null.
    QVERIFY(levels.At(finest + 1) == nullptr);
    QVERIFY(levels.At(finest / 2) == nullptr);

    // A view copied from a level: its buckets in view, and the statistics.
    Decimation d;
    const Micros w = finest * 2,
                 lo = samples.front().t + (samples.back().t - samples.front().t) / 3;
    // SyncLevels tells whether the view changed: true on this first copy, false when the same view
    // is asked for again. Its end is the newest sample, so the expected groups need no upper
    // limit.
    QVERIFY(d.SyncLevels(levels, lo, w, samples.back().t));
    CompareWithBruteForce(d.Buckets(), Grouped(samples, w, lo));
    QVERIFY(!d.SyncLevels(levels, lo, w, samples.back().t)); // nothing new
}

// Times of any spacing, up to the type's range, give levels in finite time
// whose finest holds the buckets a brute-force grouping gives.
void TestDashboardCore::levelsOfExtremeTimes_data() {
    QTest::addColumn<std::vector<Sample>>("samples");
    QTest::newRow("two rows 2e11 s apart")
        << std::vector<Sample>{{0, 1}, {200'000'000'000'000'000, 2}};
    QTest::newRow("two rows 1e12 s apart")
        << std::vector<Sample>{{0, 1}, {999'999'999'999'000'000, 2}};
    std::vector<Sample> burst;
    for (Micros t = 0; t < 100; ++t)
        burst.push_back({t * 5000, double(t % 3)});
    burst.push_back({Micros{4'000'000'000'000'000'000}, 7});
    QTest::newRow("a burst, then one at 4e12 s") << burst;
    // (The brute force needs its bucket's end to fit too.)
    QTest::newRow("near the type's end") << std::vector<Sample>{
        {0, -1}, {std::numeric_limits<Micros>::max() - (Micros{1} << 41), 1}};
}

void TestDashboardCore::levelsOfExtremeTimes() {
    QFETCH(std::vector<Sample>, samples);
    Series all(std::numeric_limits<Micros>::max(), samples.size() + 1); // keeps them all
    for (const Sample& p : samples)
        all.Add(p.t, p.v);
    const Levels levels(all);
    const Micros finest = levels.Finest();
    QVERIFY(finest >= Levels::kMinWidth && finest <= Levels::kMaxWidth);
    QCOMPARE(finest & (finest - 1), Micros(0));
    const std::vector<Bucket>* level = levels.At(finest);
    QVERIFY(level != nullptr);
    QCOMPARE(level->size(), Grouped(samples, finest, 0).size());
    std::size_t i = 0;
    for (const auto& [index, group] : Grouped(samples, finest, 0)) {
        QCOMPARE((*level)[i].index, index);
        QCOMPARE((*level)[i].count, std::uint32_t(group.samples.size()));
        ++i;
    }
}

void TestDashboardCore::powerOfTwoWidth_data() {
    QTest::addColumn<Micros>("width");
    QTest::addColumn<Micros>("power");
    const Micros top = Micros{1} << 62;
    QTest::newRow("zero") << Micros{0} << Micros{1};
    QTest::newRow("negative") << Micros{-5} << Micros{1};
    QTest::newRow("three") << Micros{3} << Micros{4};
    QTest::newRow("a power") << Micros{1024} << Micros{1024};
    QTest::newRow("under the top") << top - 1 << top;
    QTest::newRow("past the top") << top + 1 << top;
    QTest::newRow("the type's end") << std::numeric_limits<Micros>::max() << top;
}

void TestDashboardCore::powerOfTwoWidth() {
    QFETCH(Micros, width);
    QFETCH(Micros, power);
    QCOMPARE(PowerOfTwoWidth(width), power);
}

void TestDashboardCore::bucketPointsCoverTheBucket() {
    const std::vector<Sample> samples = MakeSamples(20000, 0, 7, 0);
    const Series s = SeriesOf(samples);
    // The average gap is 3.5, so a bucket of 333 holds about 95 samples and its first, last,
    // lowest and highest are mostly different ones.
    for (const Bucket& b : Decimate(s, 0, s.Size(), 333)) {
        // Four places are enough for the first, last, lowest and highest sample; the count
        // returned is smaller when some of these coincide.
        Sample p[4];
        const int n = BucketPoints(b, p);
        QVERIFY(n >= 1 && n <= 4);
        // Starting at the first sample and ending at the last makes the stroke between
        // neighbouring buckets join two real samples.
        QCOMPARE(p[0], b.first);
        QCOMPARE(p[n - 1], b.last);
        double lo = p[0].v, hi = p[0].v;
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                QVERIFY(p[i - 1].t <= p[i].t);
            lo = std::min(lo, p[i].v);
            hi = std::max(hi, p[i].v);
        }
        // The polyline reaches the bucket's extremes.
        QCOMPARE(lo, b.min.v);
        QCOMPARE(hi, b.max.v);
    }
}

void TestDashboardCore::rangeStats() {
    std::vector<Sample> samples;
    // 101 is prime, so 37 * i modulo 101 runs through all of 0 to 100 before it repeats, and the
    // values cover -50 to 50 out of order.
    for (int i = 0; i < 1000; ++i)
        samples.push_back({Micros(i * 10), double((i * 37) % 101) - 50.0});
    const Series s = SeriesOf(samples);
    Decimation d;
    d.Sync(s, 0, 100);
    // A range on bucket boundaries: exactly the samples in it.
    const RangeStats r = d.Stats(2000, 5999);
    // The starting bounds lie far outside -50 to 50, so the first sample in range replaces both.
    double lo = 1e9, hi = -1e9, sum = 0;
    int n = 0;
    for (const Sample& p : samples)
        if (p.t >= 2000 && p.t <= 5999) {
            lo = std::min(lo, p.v);
            hi = std::max(hi, p.v);
            sum += p.v;
            ++n;
        }
    QCOMPARE(r.count, std::uint64_t(n));
    QCOMPARE(r.min, lo);
    QCOMPARE(r.max, hi);
    QVERIFY(std::abs(r.mean - sum / n) < 1e-12);
    // The last sample is at 9990; a range beyond it is empty and reports a count of zero.
    QCOMPARE(d.Stats(20000, 30000).count, std::uint64_t(0));
}

void TestDashboardCore::feedSkipsAndCountsNonNumbers() {
    Feed feed;
    // Keep says whether the key was newly taken on: a second time it was not, and "IP" is not a
    // key that can be plotted.
    QVERIFY(feed.Keep("02"));
    QVERIFY(!feed.Keep("02"));
    QVERIFY(!feed.Keep("IP"));
    auto received = [&feed](Micros t, std::string_view key, std::string_view value) {
        feed.OnTapEvent({TapEvent::Kind::Received, t, key, value, {}});
    };
    received(10, "02", "1.5");
    received(20, "02", "abc");
    received(30, "02", "");
    received(40, "02", "2,3,");
    received(50, "02", "-3");
    received(55, "02", "1.8e308");
    received(56, "02", "-1.8e308");
    received(60, "01", "7"); // not plotted: not kept
    const Series* s = feed.Find("02");
    QVERIFY(s != nullptr);
    // Of the seven texts for "02" two are stored, three are no numbers ("abc", the empty one and
    // the list) and two exceed a double. Each text falls under exactly one of these.
    QCOMPARE(s->Size(), std::size_t(2));
    QCOMPARE((*s)[0], (Sample{10, 1.5}));
    QCOMPARE((*s)[1], (Sample{50, -3.0}));
    QCOMPARE(s->NonNumbers(), std::uint64_t(3));
    QCOMPARE(s->OutOfRange(), std::uint64_t(2));
    QVERIFY(feed.Find("01") == nullptr);
    // The link counts every received frame, the one for the unplotted "01" included: eight in all.
    QCOMPARE(feed.Link().Frames(), std::uint64_t(8));
    // Forgetting drops the history; keeping again starts afresh.
    QVERIFY(feed.Forget("02"));
    QVERIFY(feed.Find("02") == nullptr);
    QVERIFY(feed.Keep("02"));
    QCOMPARE(feed.Find("02")->Size(), std::size_t(0));
}

void TestDashboardCore::feedFallAlarm() {
    Feed feed; // field 81 is watched whether plotted or not
    // Feeds one report of the fall field and returns the alarm after it. The calls build on each
    // other: a number other than zero raises the alarm, zero clears it, and a text that is no
    // number leaves it.
    auto fall = [&feed](std::string_view value) {
        feed.OnTapEvent({TapEvent::Kind::Received, 1, kFallKey, value, {}});
        return feed.Fallen();
    };
    QVERIFY(!feed.Fallen());
    QVERIFY(fall("1"));
    QVERIFY(fall("abc")); // no number: as it was
    QVERIFY(fall("2"));
    QVERIFY(!fall("0"));
    // The alarm is already off here and stays off.
    QVERIFY(!fall(""));
    QVERIFY(fall("-1"));
    // Zero is judged as a number, so "0.0" clears the alarm as "0" does.
    QVERIFY(!fall("0.0"));
}

void TestDashboardCore::feedLinkStatusAndMarkers() {
    Feed feed;
    bool reconnecting = false;
    // The query is a plain function with a context pointer, so the lambda captures nothing and
    // reaches the flag through the pointer. Setting the flag later changes the answer without
    // registering again.
    feed.SetReconnectQuery([](void* flag) { return *static_cast<bool*>(flag); }, &reconnecting);
    const std::uint64_t before = feed.Changes();
    feed.OnTapEvent({TapEvent::Kind::Connected, 0, {}, {}, "127.0.0.1:8090"});
    QCOMPARE(feed.Link().Current(), LinkStatus::State::Connected);
    QVERIFY(feed.Link().Text(0).starts_with("connected to 127.0.0.1:8090"));
    feed.OnTapEvent({TapEvent::Kind::Sent, 5, {}, {}, "B1/1.5"});
    feed.OnTapEvent({TapEvent::Kind::Sent, 9, {}, {}, "A2/28"});
    QCOMPARE(feed.Markers().Size(), std::size_t(2));
    QCOMPARE(feed.Markers()[1].text, std::string("A2/28"));
    // The frames were sent at 5 and 9, so the first marker not before 6 is the second.
    QCOMPARE(feed.Markers().LowerBound(6), std::size_t(1));
    feed.OnTapEvent({TapEvent::Kind::Rejected, 10, {}, {}, "garbage"});
    feed.OnTapEvent({TapEvent::Kind::Rejected, 11, {}, {}, "garbage"});
    // Two equal lines count as two.
    QCOMPARE(feed.Link().RejectedLines(), std::uint64_t(2));
    QVERIFY(feed.Link().Text(20).ends_with("2 rejected lines"));
    feed.OnTapEvent({TapEvent::Kind::Closed, 30, {}, {}, "closed by robot"});
    QCOMPARE(feed.Link().Current(), LinkStatus::State::Disconnected);
    QVERIFY(feed.Link().Text(30).starts_with("disconnected (closed by robot)"));
    feed.OnTapEvent({TapEvent::Kind::Connected, 40, {}, {}, "127.0.0.1:8091"});
    // With the query now true, the same kind of event that gave Disconnected above gives
    // Connecting, with the address taken from the latest Connected event.
    reconnecting = true;
    feed.OnTapEvent({TapEvent::Kind::Closed, 50, {}, {}, "connection reset"});
    QCOMPARE(feed.Link().Current(), LinkStatus::State::Connecting);
    QVERIFY(feed.Link().Text(50).starts_with("connecting to 127.0.0.1:8091"));
    QVERIFY(feed.Changes() > before);
    // Translated, every word goes through the translation, and its
    // arguments land where the translation puts them.
    const std::string shown = feed.Link().Text(50, [](const char* context, const char* text) {
        if (std::string_view(context) != "LinkStatus")
            return std::string("wrong context");
        // The translation swaps the two arguments, so filling them in by order of appearance would
        // fail. Other texts come back in braces, which shows in the result which parts went
        // through the translation.
        if (std::string_view(text) == "connecting to %1 (link lost: %2)")
            return std::string("<%2|%1>");
        return "{" + std::string(text) + "}";
    });
    // Sent and rejected lines are not received frames, hence "no frame yet". The two rejected
    // lines date from the first connection and are still counted in the second.
    QCOMPARE(QString::fromStdString(shown),
             QString("<connection reset|127.0.0.1:8091> \u00B7 {0 frames/s} \u00B7 {no frame yet} "
                     "\u00B7 {2 rejected lines}"));
}

// The markers are trimmed by the history length the feed is given, as the
// series are: a shorter one drops old frames sooner, a longer one than the
// default keeps them. Times in seconds; what stays worked out by hand.
void TestDashboardCore::markersFollowTheHistory_data() {
    QTest::addColumn<int>("historySeconds");
    QTest::addColumn<QList<int>>("sentAt");
    QTest::addColumn<QList<int>>("kept");
    // With the newest at 20 the limit is 10, so 0 and 5 go. In the next row 0 is exactly ten
    // seconds old and stays.
    QTest::newRow("ten seconds") << 10 << QList<int>{0, 5, 12, 20} << QList<int>{12, 20};
    QTest::newRow("just inside") << 10 << QList<int>{0, 10} << QList<int>{0, 10};
    // Beyond the default ten minutes.
    QTest::newRow("twenty minutes")
        << 20 * 60 << QList<int>{0, 300, 900} << QList<int>{0, 300, 900};
}

void TestDashboardCore::markersFollowTheHistory() {
    QFETCH(int, historySeconds);
    QFETCH(QList<int>, sentAt);
    QFETCH(QList<int>, kept);
    Feed feed;
    feed.Keep("13");
    feed.SetHistory(Micros{historySeconds} * kMicrosPerSecond);
    // Each time gets one sent and one received frame, so the markers and the series have the same
    // times and a single expected list serves for both.
    for (const int t : sentAt) {
        const Micros at = Micros{t} * kMicrosPerSecond;
        feed.OnTapEvent({TapEvent::Kind::Sent, at, {}, {}, "A0/0"});
        feed.OnTapEvent({TapEvent::Kind::Received, at, "13", "1", {}});
    }
    QList<int> markers;
    for (std::size_t i = 0; i < feed.Markers().Size(); ++i)
        markers << int(feed.Markers()[i].t / kMicrosPerSecond);
    QCOMPARE(markers, kept);
    QList<int> samples;
    for (std::size_t i = 0; i < feed.Find("13")->Size(); ++i)
        samples << int((*feed.Find("13"))[i].t / kMicrosPerSecond);
    QCOMPARE(samples, kept);
}

void TestDashboardCore::feedOnTheTap() {
    // The tap is declared outside the block, so it outlives the feed and can be asked afterwards
    // whether anyone still listens.
    SessionTap tap;
    {
        Feed feed;
        feed.Keep("13");
        feed.Attach(tap);
        feed.Attach(tap); // once only
        tap.Received("13", "250");
        tap.Received("13", "251");
        tap.Sent("A0/0");
        // A second subscription would have delivered each event twice and given four samples.
        QCOMPARE(feed.Find("13")->Size(), std::size_t(2));
        QCOMPARE(feed.Markers().Size(), std::size_t(1));
        QVERIFY(tap.Active());
    }
    // The feed left the tap as it went.
    QVERIFY(!tap.Active());
}

void TestDashboardCore::framesPerSecond() {
    LinkStatus link;
    // The first call sets the base of zero frames at time zero, against which the next call
    // measures.
    link.SampleRate(0);
    for (int i = 0; i < 500; ++i)
        link.Frame(i * 1000);
    // 500 frames in half a second make 1000 a second.
    link.SampleRate(500'000);
    QCOMPARE(link.FramesPerSecond(), 1000.0);
    // A call within 100 ms of the last count changes nothing.
    for (int i = 0; i < 100; ++i)
        link.Frame(500'000 + i);
    link.SampleRate(550'000);
    QCOMPARE(link.FramesPerSecond(), 1000.0);
    // Counts older than a second are no base while a newer one is.
    for (Micros t = 600'000; t <= 3'000'000; t += 200'000)
        link.SampleRate(t);
    // No frame came within the last second, so the rate falls to zero. The last frame was at
    // 500,099, which is 2.8 s back after rounding.
    link.SampleRate(3'300'000);
    QCOMPARE(link.FramesPerSecond(), 0.0);
    QVERIFY(link.Text(3'300'000).find("last frame 2.8 s ago") != std::string::npos);
}

void TestDashboardCore::plotLayout() {
    PlotLayout l;
    QVERIFY(l.Add("01"));
    QVERIFY(l.Add("02"));
    QVERIFY(l.Add("13"));
    QVERIFY(!l.Add("02"));
    QCOMPARE(l.ToText(), std::string("01,02,13"));
    // In the text form a comma separates rows and a plus joins keys in one row. Overlay gathers
    // the later keys into the row of the first; 99 is not in the layout and is passed over.
    QVERIFY(l.Overlay({"13", "01", "99"}));
    QCOMPARE(l.ToText(), std::string("02,13+01"));
    // One key alone leaves nothing to join, so no change is reported.
    QVERIFY(!l.Overlay({"02"}));
    QVERIFY(l.Overlay({"02", "13"})); // 13 leaves its row, 01 stays there
    QCOMPARE(l.ToText(), std::string("02+13,01"));
    // The separated key gets a row right after the one it left, not at the end.
    QVERIFY(l.Separate("13"));
    QCOMPARE(l.ToText(), std::string("02,13,01"));
    QVERIFY(!l.Separate("13"));
    // The layout is now 13,01+02. Removing 01 leaves 02 in that row, and a row whose last key goes
    // disappears with it.
    QVERIFY(l.Overlay({"01", "02"}));
    QVERIFY(l.Remove("01"));
    QCOMPARE(l.ToText(), std::string("13,02"));
    QVERIFY(!l.Remove("01"));
    QVERIFY(l.Remove("02"));
    QVERIFY(l.Remove("13"));
    QVERIFY(l.Empty());
}

void TestDashboardCore::plotLayoutText() {
    auto valid = [](std::string_view k) { return k.size() == 2 && k != "19"; };
    // The refused 19 leaves no empty row behind, 13 is taken once, abc fails the length test, and
    // the second 02 is dropped in favour of its first place.
    const PlotLayout l = PlotLayout::FromText("01+02,19,13+13+abc,,02,81", valid);
    QCOMPARE(l.ToText(), std::string("01+02,13,81"));
    QCOMPARE(l.Keys(), (std::vector<std::string>{"01", "02", "13", "81"}));
    QVERIFY(PlotLayout::FromText("", valid).Empty());
}

void TestDashboardCore::wideCsv() {
    Series a, b, c;
    a.Add(1250, 2.5);
    a.Add(1'500'000, -7.25);
    b.Add(2000, 3);
    // Two samples of one key at one time stay two lines; keys at one time
    // share a line.
    c.Add(2000, 0.1);
    c.Add(2000, 1e-5);
    c.Add(9'000'000, 1);
    const std::string csv = WideCsv({{"21", &a}, {"02", &b}, {"13", &c}}, 0, 2'000'000);
    QCOMPARE(QByteArray::fromStdString(csv), QByteArray("time_s,02,13,21\n"
                                                        "0.001250,,,2.5\n"
                                                        "0.002000,3,0.1,\n"
                                                        "0.002000,,1e-05,\n"
                                                        "1.500000,,,-7.25\n"));
    // Both ends of the range are in it.
    QCOMPARE(QByteArray::fromStdString(WideCsv({{"21", &a}}, 1250, 1'500'000)),
             QByteArray("time_s,21\n0.001250,2.5\n1.500000,-7.25\n"));
    QCOMPARE(QByteArray::fromStdString(WideCsv({{"21", &a}}, 1251, 1'499'999)),
             QByteArray("time_s,21\n"));
    // With fill, each key's last value stands in every later line.
    QCOMPARE(QByteArray::fromStdString(WideCsv({{"21", &a}, {"02", &b}}, 0, 2'000'000, {true})),
             QByteArray("time_s,02,21\n"
                        "0.001250,,2.5\n"
                        "0.002000,3,2.5\n"
                        "1.500000,3,-7.25\n"));
    // A second run laid on the first's axis: its times plus the shift, the
    // range taken on the shifted times, lines merged where times meet.
    Series runB;
    runB.Add(1'001'250, 9); // on A's axis: 1250
    runB.Add(2'000'000, 8); // 1'000'000
    runB.Add(2'600'000, 7); // 1'600'000: past the range
    QCOMPARE(QByteArray::fromStdString(
                 WideCsv({{"A:21", &a}, {"B:21", &runB, {}, -1'000'000}}, 0, 1'500'000, {true})),
             QByteArray("time_s,A:21,B:21\n"
                        "0.001250,2.5,9\n"
                        "1.000000,2.5,8\n"
                        "1.500000,-7.25,8\n"));
}

void TestDashboardCore::fieldLabels_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("label");
    QTest::newRow("reading") << QByteArray("02") << false << QString::fromUtf8("02 Y轴角度");
    QTest::newRow("grid, first column")
        << QByteArray("31") << false << QString::fromUtf8("31 角度环 比例系数P");
    QTest::newRow("grid, last column")
        << QByteArray("66") << false << QString::fromUtf8("66 循迹环 动态比例");
    // Field 24, the measured speed, has no caption of its own in the main
    // window; the features name it apart from the setpoint 22 beside it.
    QTest::newRow("no caption of its own")
        << QByteArray("24") << false << QString::fromUtf8("24 实测速度");
    QTest::newRow("the speed setpoint")
        << QByteArray("22") << false << QString::fromUtf8("22 移动速度");
    QTest::newRow("beside the grid")
        << QByteArray("67") << false << QString::fromUtf8("67 循迹参数");
    QTest::newRow("emergency stop")
        << QByteArray("81") << false << QString::fromUtf8("81 急停状态");
    QTest::newRow("no field") << QByteArray("19") << false << QString("19");
    // The English captions lose their ASCII colon as the Chinese lose theirs.
    QTest::newRow("English reading") << QByteArray("02") << true << QString("02 Y angle");
    QTest::newRow("English grid, first column")
        << QByteArray("31") << true << QString("31 Angle loop P gain");
    QTest::newRow("English grid, last column")
        << QByteArray("66") << true << QString("66 Track loop Dynamic k");
    QTest::newRow("English, no caption of its own")
        << QByteArray("24") << true << QString("24 Measured speed");
    QTest::newRow("English, the speed setpoint")
        << QByteArray("22") << true << QString("22 Speed setpoint");
    QTest::newRow("English, no field") << QByteArray("19") << true << QString("19");
}

void TestDashboardCore::fieldLabels() {
    QFETCH(QByteArray, key);
    QFETCH(bool, english);
    QFETCH(QString, label);
    using station::dashboard::Captions;
    QCOMPARE(QString::fromStdString(
                 FieldLabel(key.toStdString(), english ? Captions::English : Captions::Chinese)),
             label);
}

// Runs the slots without an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestDashboardCore)
#include "tst_dashboard_core.moc"
