// The response feed between a plot source and the engine: fed step by step
// as a live source grows, every sample and marker reaches the engine once
// (markers of one time included), a window closes by the source's clock,
// and results are kept only for the markers the source still holds.
#include "dashboard/markers.h"
#include "dashboard/plot_source.h"
#include "dashboard/response_feed.h"

#include <QTest>

using namespace station::dashboard;
using namespace std::chrono_literals;

namespace {

// A live source the test grows by hand: the speed (24) as a ramp from 0 to
// 10 over 0.5 s after each marker, sampled every 10 ms.
class GrowingSource : public PlotSource {
public:
    const Series* Find(std::string_view key) const override {
        return key == "24" ? &speed : nullptr;
    }
    const MarkerLog& Markers() const override { return markers; }
    const Outages& LinkOutages() const override { return outages; }
    std::uint64_t Changes() const override { return 0; }
    TimeAxis Axis() const override { return TimeAxis::SecondsBeforeNow; }
    Micros Now() const override { return now; }
    Micros Origin() const override { return 0; }

    Series speed;
    MarkerLog markers;
    Outages outages;
    Micros now = 0;
};

constexpr Micros kWindow = 500'000;

} // namespace

class TestResponseFeed : public QObject {
    Q_OBJECT

private slots:
    // Stepped every 20 ms through 3 s: markers at 1 s (two of them at the
    // same microsecond, of different commands) and at 2 s.
    void everyMarkerOnceWhileTheSourceGrows() {
        GrowingSource source;
        ResponseFeed feed(source, {"24"}, kWindow);
        std::size_t copied = 0;
        for (Micros t = 0; t <= 3'000'000; t += 10'000) {
            if (t == 1'000'000) {
                source.markers.Add(t, "A2/14");
                source.markers.Add(t, "B1/40");
            }
            if (t == 2'000'000)
                source.markers.Add(t, "A2/20");
            const double ramp =
                t < 1'000'000 ? 0 : std::min(10.0, double(t - 1'000'000) / 50'000.0);
            source.speed.Add(t, ramp);
            source.now = t;
            if (t % 20'000 == 0)
                copied += feed.Step();
        }
        QCOMPARE(copied, std::size_t(301));
        QCOMPARE(feed.MarkersFed(), std::uint64_t(3));
        QVERIFY(feed.WaitForResults(3, 10s));
        feed.Collect();
        const auto& results = feed.Results();
        QCOMPARE(results.size(), std::size_t(3));
        QVERIFY(feed.Find(1'000'000, "A2/14") != nullptr);
        QVERIFY(feed.Find(1'000'000, "B1/40") != nullptr);
        QVERIFY(feed.Find(2'000'000, "A2/20") != nullptr);
        QVERIFY(feed.Find(2'000'000, "A2/14") == nullptr);
        // The first window whole (51 samples over [1, 1.5] s), not cut.
        const auto* a = feed.Find(1'000'000, "A2/14");
        QCOMPARE(a->series.at(0).response.after.samples, std::size_t(51));
        QVERIFY(!a->series.at(0).response.cut);
    }

    // A window closes once the source's clock passes its end, with no
    // sample after it; not before.
    void closedByTheClock() {
        GrowingSource source;
        ResponseFeed feed(source, {"24"}, kWindow);
        for (Micros t = 0; t <= 1'200'000; t += 10'000)
            source.speed.Add(t, t < 1'000'000 ? 0.0 : 5.0);
        source.markers.Add(1'000'000, "A2/14");
        source.now = 1'400'000;
        feed.Step();
        QVERIFY(!feed.WaitForResults(1, 100ms));
        source.now = 1'500'000;
        feed.Step();
        QVERIFY(feed.WaitForResults(1, 10s));
        QCOMPARE(feed.Collect().size(), std::size_t(1));
    }

    // Results of markers the source has dropped (its history) go too.
    void resultsFollowTheSourcesMarkers() {
        GrowingSource source;
        source.markers.SetHistory(1'000'000);
        ResponseFeed feed(source, {"24"}, kWindow);
        for (Micros t = 0; t <= 3'000'000; t += 10'000) {
            if (t == 500'000 || t == 2'500'000)
                source.markers.Add(t, "B1/40");
            source.speed.Add(t, 1.0);
            source.now = t;
            feed.Step();
        }
        source.now = 3'100'000;
        feed.Step();
        QVERIFY(feed.WaitForResults(2, 10s));
        feed.Collect();
        // The first marker fell out of the source's second of history.
        QCOMPARE(source.markers.Size(), std::size_t(1));
        QCOMPARE(feed.Results().size(), std::size_t(1));
        QCOMPARE(feed.Results()[0].t0, Micros(2'500'000));
    }
};

QTEST_APPLESS_MAIN(TestResponseFeed)
#include "tst_response_feed.moc"
