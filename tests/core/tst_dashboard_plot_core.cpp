// What the plot rows compute without drawing: where a line breaks (link
// closes and silences), where the marker labels go, the caption numbers,
// the y range for any finite values, and means that do not overflow. The
// expected answers are worked out by hand in the tables.
#include "dashboard/decimation.h"
#include "dashboard/gaps.h"
#include "dashboard/marker_labels.h"
#include "dashboard/plot_numbers.h"
#include "dashboard/series.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <vector>

using namespace station::dashboard;

// Feeds hand-built samples, link outages and label positions to the plot helpers and compares
// their answers with fixed tables. Each `_data` slot fills a table, and Qt Test then runs the slot
// of the same name once per row, where QFETCH reads the columns back by name and type. The vector
// types are registered as metatypes so that they can be columns. No state passes from row to row:
// each run builds its own series, outages or decimation. Times are in microseconds, while most
// tables are in milliseconds and scaled by kMs.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

constexpr Micros kMs = 1000;

// A series with samples at t = 0 and then after each of `intervals`.
Series SeriesWithIntervals(const std::vector<int>& intervalsMs) {
    Series s;
    Micros t = 0;
    s.Add(t, 0);
    for (int dt : intervalsMs) {
        t += dt * kMs;
        s.Add(t, 0);
    }
    return s;
}

std::vector<int> Repeat(int value, int times) {
    // Parentheses pick the count-and-value constructor; braces would ask for a list of two
    // elements.
    return std::vector<int>(static_cast<std::size_t>(times), value);
}

} // namespace

class TestDashboardPlotCore : public QObject {
    Q_OBJECT

private slots:
    void silenceLimit_data() {
        QTest::addColumn<std::vector<int>>("intervalsMs");
        // The rows spell out qint64 because the type streamed in has to match the column's type.
        QTest::addColumn<qint64>("limitMs");
        QTest::newRow("one sample") << std::vector<int>{} << qint64(1000);
        // Ten intervals of 10 ms are only 100 ms, so the floor of 1000 ms decides.
        QTest::newRow("100 Hz: one second floor") << Repeat(10, 50) << qint64(1000);
        QTest::newRow("2 Hz: ten intervals") << Repeat(500, 20) << qint64(5000);
        std::vector<int> withGap = Repeat(250, 30);
        withGap[10] = 20000; // one long gap does not move the median
        QTest::newRow("4 Hz with a gap") << withGap << qint64(2500);
        // Over all 600 intervals the median would be 10 ms and the limit the 1 s floor. Among the
        // newest 255, the 200 long ones outnumber the 55 short ones, so the median is 300 ms and
        // the limit 3000 ms.
        std::vector<int> slowedDown = Repeat(10, 400);
        slowedDown.insert(slowedDown.end(), 200, 300);
        // Only the newest 255 intervals count: 200 at 300 ms, 55 at 10 ms.
        QTest::newRow("the newest rhythm") << slowedDown << qint64(3000);
    }
    void silenceLimit() {
        QFETCH(std::vector<int>, intervalsMs);
        QFETCH(qint64, limitMs);
        QCOMPARE(SilenceLimit(SeriesWithIntervals(intervalsMs)), limitMs * kMs);
    }

    void lineBreaks_data() {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<bool>("breaks");
        // Limit 1 s; the link closed at 10 s and came back at 12 s, closed
        // again at 20 s and is still down.
        QTest::newRow("close in between") << qint64(9900) << qint64(12100) << true;
        // The samples are only 100 ms apart, so the silence rule cannot cause this break; the
        // close does. A close counts when it falls after the earlier sample and up to and
        // including the later one, which is why the next row, with the close exactly at its
        // earlier sample, does not break.
        QTest::newRow("close at the later sample") << qint64(9900) << qint64(10000) << true;
        QTest::newRow("close at the earlier sample") << qint64(10000) << qint64(10500) << false;
        QTest::newRow("after the reconnect") << qint64(12100) << qint64(12200) << false;
        // 1001 ms breaks the line and exactly 1000 ms, in the next row, does not: the limit itself
        // is still allowed.
        QTest::newRow("silence just over") << qint64(13000) << qint64(14001) << true;
        QTest::newRow("silence at the limit") << qint64(13000) << qint64(14000) << false;
        QTest::newRow("the outage under way") << qint64(19990) << qint64(30000) << true;
    }
    void lineBreaks() {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(bool, breaks);
        Outages outages;
        outages.Down(10000 * kMs);
        outages.Down(11000 * kMs); // still the same outage
        outages.Up(12000 * kMs);
        outages.Up(13000 * kMs); // no outage under way: nothing
        outages.Down(20000 * kMs);
        // Four calls that could each have made an entry leave two: a repeated Down keeps the first
        // start, and an Up with nothing open adds nothing.
        QCOMPARE(outages.Size(), std::size_t(2));
        QCOMPARE(outages[0].from, 10000 * kMs);
        QCOMPARE(outages[0].to, 12000 * kMs);
        QVERIFY(outages.IsDown());
        QCOMPARE(LineBreaks(a * kMs, b * kMs, 1000 * kMs, outages), breaks);
    }

    // Trimming at 3 ms drops the outage of 1 to 2 ms, which has ended by then, and keeps the one
    // that began at 5 ms.
    void outagesTrimmed() {
        Outages outages;
        outages.Down(1 * kMs);
        outages.Up(2 * kMs);
        outages.Down(5 * kMs);
        outages.TrimBefore(3 * kMs);
        QCOMPARE(outages.Size(), std::size_t(1));
        QCOMPARE(outages[0].from, 5 * kMs);
        // The one under way never ends before anything.
        outages.TrimBefore(1'000'000 * kMs);
        QCOMPARE(outages.Size(), std::size_t(1));
        // Each turn closes the open outage and starts another 1 ms later: up at 10, down at 11, up
        // at 12 and so on. Without a cap the list would reach kMaxOutages + 6 entries, counting
        // the one left from above.
        for (std::size_t i = 0; i < Outages::kMaxOutages + 5; ++i) {
            outages.Up(Micros(10 + 2 * i) * kMs);
            outages.Down(Micros(11 + 2 * i) * kMs);
        }
        QCOMPARE(outages.Size(), Outages::kMaxOutages);
    }

    void stackLabels_data() {
        // Every label 30 px wide, 4 px apart at least; a merged one 50 px.
        QTest::addColumn<std::vector<int>>("xs");
        QTest::addColumn<int>("lanes");
        QTest::addColumn<QStringList>("placed"); // first+count@lane
        QTest::newRow("none") << std::vector<int>{} << 3 << QStringList{};
        QTest::newRow("apart") << std::vector<int>{0, 40, 80} << 3
                               << QStringList{"0+1@0", "1+1@0", "2+1@0"};
        // A 30 px label at 0 plus the 4 px gap keeps its lane taken until 34, so a label at 33 has
        // to go one lane down.
        QTest::newRow("just too close")
            << std::vector<int>{0, 33} << 3 << QStringList{"0+1@0", "1+1@1"};
        QTest::newRow("three at once stack")
            << std::vector<int>{100, 100, 100} << 3 << QStringList{"0+1@0", "1+1@1", "2+1@2"};
        // The third box opens the last lane, and the boxes at 101, 102 and 103 find no free lane,
        // so they join it: first index 2, count 4.
        QTest::newRow("more than lanes merge into the last")
            << std::vector<int>{100, 100, 100, 101, 102, 103} << 3
            << QStringList{"0+1@0", "1+1@1", "2+4@2"};
        QTest::newRow("one lane") << std::vector<int>{0, 10, 20, 100} << 1
                                  << QStringList{"0+3@0", "3+1@0"};
        // The merged label is wider: the next one keeps clear of it.
        QTest::newRow("clear of a merged label")
            << std::vector<int>{0, 10, 40, 60} << 1 << QStringList{"0+3@0", "3+1@0"};
        // The label at 34 fits lane 0 exactly, as 0 + 30 + 4 = 34. The lowest free lane is taken
        // again, although lane 1 was used last.
        QTest::newRow("a lane frees up")
            << std::vector<int>{0, 20, 34} << 2 << QStringList{"0+1@0", "1+1@1", "2+1@0"};
    }
    void stackLabels() {
        QFETCH(std::vector<int>, xs);
        QFETCH(int, lanes);
        QFETCH(QStringList, placed);
        std::vector<LabelBox> boxes;
        for (int x : xs)
            boxes.push_back({x, 30});
        QStringList got;
        std::size_t covered = 0;
        // The arguments after the lanes are the 4 px gap and the 50 px width of a merged label.
        // With that width a merged label at 0 blocks its lane until 54, so in the "clear of a
        // merged label" row the box at 40 joins it and the one at 60 starts anew.
        for (const PlacedLabel& p : StackLabels(boxes, lanes, 4, 50)) {
            QCOMPARE(p.first, covered); // every box once, in order
            covered += p.count;
            got << QString("%1+%2@%3").arg(p.first).arg(p.count).arg(p.lane);
        }
        // The check in the loop finds gaps and overlaps between labels; this one finds boxes left
        // off at the end.
        QCOMPARE(covered, boxes.size());
        QCOMPARE(got, placed);
    }

    void significantText_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<QString>("text");
        QTest::newRow("small") << 0.009828123 << "0.009828";
        QTest::newRow("tiny") << 1.5421e-18 << "1.542e-18";
        QTest::newRow("integer") << 41.0 << "41";
        QTest::newRow("negative") << -7.0 << "-7";
        QTest::newRow("rounded") << 3.14159 << "3.142";
        // With four significant digits, a number with six digits before the point switches to
        // exponent form.
        QTest::newRow("large") << 123456.0 << "1.235e+05";
        // 5e-324 is stored as the smallest subnormal, about 4.941e-324, and the text shows that
        // stored value.
        QTest::newRow("smallest") << 5e-324 << "4.941e-324";
        QTest::newRow("largest") << DBL_MAX << "1.798e+308";
        QTest::newRow("zero") << 0.0 << "0";
    }
    void significantText() {
        QFETCH(double, v);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(SignificantText(v, 4)), text);
    }

    void shownMean_data() {
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("shown");
        QTest::newRow("rounding noise") << 1.542e-18 << -0.15 << 0.15 << 0.0;
        QTest::newRow("a real mean") << 0.009828 << 0.0 << 0.02 << 0.009828;
        QTest::newRow("under a millionth") << 9e-7 << 0.0 << 1.0 << 0.0;
        QTest::newRow("over a millionth") << 2e-6 << 0.0 << 1.0 << 2e-6;
        // max - min overflows to infinity here, so a threshold taken from the plain difference
        // would be infinite and would also wipe out the mean of the next row, which must survive.
        QTest::newRow("widest range") << 1e300 << -DBL_MAX << DBL_MAX << 0.0;
        QTest::newRow("at the edge of the widest") << -DBL_MAX << -DBL_MAX << DBL_MAX << -DBL_MAX;
        // The spread is zero, and the mean must still be shown as it is.
        QTest::newRow("flat row") << 5.0 << 5.0 << 5.0 << 5.0;
    }
    void shownMean() {
        QFETCH(double, mean);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, shown);
        // QCOMPARE on doubles is approximate and relative, so a row that expects 0.0 passes only
        // for an exact zero, not for a tiny remainder.
        QCOMPARE(ShownMean(mean, min, max), shown);
    }

    void fitAxis_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("flat");
        QTest::newRow("angle") << -0.15 << 0.15 << false;
        QTest::newRow("offset") << 1000.0 << 1000.5 << false;
        QTest::newRow("one value") << 1.0 << 1.0 << true;
        QTest::newRow("zero") << 0.0 << 0.0 << true;
        QTest::newRow("alternating 1e308") << -1e308 << 1e308 << false;
        QTest::newRow("the whole double range") << -DBL_MAX << DBL_MAX << false;
        QTest::newRow("huge, one sign") << 1e300 << 1.7e308 << false;
        QTest::newRow("0 and the smallest") << 0.0 << 5e-324 << false;
        QTest::newRow("tiny both signs") << -1e-250 << 1e-250 << false;
        // The two ends differ by only a few steps of double precision, so the row counts as flat
        // although max is greater than min.
        QTest::newRow("lost in rounding") << 1.0 << 1.0 + 1e-15 << true;
    }
    void fitAxis() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(bool, flat);
        const AxisFit fit = FitAxis(min, max);
        QVERIFY(std::isfinite(fit.lo) && std::isfinite(fit.hi));
        QVERIFY(std::isfinite(fit.scale) && fit.scale > 0);
        // The fit's ends are in units of fit.scale, so the values are divided by it before they
        // are compared. For DBL_MAX to stay under the 1e200 bound below, the scale has to exceed
        // about 1e108.
        const double lo = min / fit.scale, hi = max / fit.scale;
        // There must be room below the lowest value; a flat row need only have the axis start
        // below its upper value.
        QVERIFY2(fit.lo < lo || (flat && fit.lo < hi), qPrintable(QString::number(fit.lo)));
        QVERIFY(fit.lo <= lo && hi <= fit.hi);
        // Within what a plot library draws: no huge ends, no vanishing span.
        QVERIFY(std::abs(fit.lo) < 1e200 && std::abs(fit.hi) < 1e200);
        QVERIFY(fit.hi - fit.lo > 1e-200);
        // For -0.15 to 0.15 the axis may span at most 0.3 / 0.7, about 0.43. Flat rows are exempt
        // because their values have next to no height to fill.
        if (!flat) // the values fill most of the height
            QVERIFY2(hi - lo >= 0.7 * (fit.hi - fit.lo),
                     qPrintable(QString("%1 %2").arg(fit.lo).arg(fit.hi)));
    }

    void statsWithoutOverflow_data() {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("tolerance");
        // The true mean is 0, but stepping from 1e308 to -1e308 is a difference of 2e308, beyond
        // the double range, so a running mean built on plain differences would overflow.
        std::vector<double> alternating;
        for (int i = 0; i < 100; ++i)
            alternating.push_back(i % 2 == 0 ? 1e308 : -1e308);
        QTest::newRow("alternating 1e308") << alternating << 0.0 << 1e296;
        // A plain sum overflows at the second value already.
        QTest::newRow("all the largest")
            << std::vector<double>(64, DBL_MAX) << DBL_MAX << DBL_MAX * 1e-14;
        // The exact mean is half the smallest subnormal, which no double can hold, so the
        // tolerance accepts either neighbour, 0 or 5e-324.
        QTest::newRow("0 and the smallest")
            << std::vector<double>{0, 5e-324, 0, 5e-324} << 0.0 << 5e-324;
        QTest::newRow("ordinary") << std::vector<double>{1, 2, 3, 4, 10} << 4.0 << 1e-12;
    }
    void statsWithoutOverflow() {
        QFETCH(std::vector<double>, values);
        QFETCH(double, mean);
        QFETCH(double, tolerance);
        // One bucket for everything, and one bucket per sample.
        for (const Micros width : {Micros(1'000'000'000), Micros(1)}) {
            Series s;
            // Samples sit 1 µs apart, so a width of 1 gives each its own bucket and the mean comes
            // from combining buckets, while the wide one gathers them all in a single bucket.
            for (std::size_t i = 0; i < values.size(); ++i)
                s.Add(Micros(i), values[i]);
            Decimation d;
            // Sync hands the series to the decimation, so it has to come before Stats.
            d.Sync(s, 0, width);
            const RangeStats st = d.Stats(0, Micros(values.size()));
            QCOMPARE(st.count, std::uint64_t(values.size()));
            QVERIFY2(std::isfinite(st.mean), qPrintable(QString::number(width)));
            QVERIFY2(std::abs(st.mean - mean) <= tolerance,
                     qPrintable(QString("%1 (width %2)").arg(st.mean).arg(width)));
            QCOMPARE(st.min, *std::min_element(values.begin(), values.end()));
            QCOMPARE(st.max, *std::max_element(values.begin(), values.end()));
        }
    }
};

// The tests run without an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestDashboardPlotCore)
#include "tst_dashboard_plot_core.moc"
