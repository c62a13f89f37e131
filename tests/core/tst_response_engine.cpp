// The live response engine: a marker is measured once its window closes (by
// time, by the next marker of the same key, by Advance or Finish) and not
// before; the result carries the marker, every chosen key's measures and the
// tracking error; memory stays bounded without markers.
#include "tuning/response_engine.h"

#include <QTest>

#include "reproducible_noise.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <tuple>
#include <vector>

using namespace station::tuning;
using namespace std::chrono_literals;

namespace {

constexpr Micros kT0 = 3'000'000;
constexpr double kTau = 0.25;

// The measured speed following a setpoint of 14 to 12 from kT0 on.
double Speed(Micros t) {
    const double s = static_cast<double>(t - kT0) * 1e-6;
    return s < 0 ? 0.0 : 12 * (1 - std::exp(-s / kTau));
}

void Feed(ResponseEngine& engine, Micros from, Micros to) {
    for (Micros t = from; t <= to; t += 5000)
        engine.AddSample("24", t, Speed(t));
}

} // namespace

class TestResponseEngine : public QObject {
    Q_OBJECT

private slots:
    void measuredOnceTheWindowCloses() {
        std::atomic<int> told = 0;
        ResponseEngine engine({"24", "02"}, kDefaultWindow, [&] { ++told; });
        Feed(engine, 0, kT0 - 5000);
        engine.AddMarker("A2/14", kT0);
        Feed(engine, kT0, kT0 + kDefaultWindow - 5000);
        QVERIFY(!engine.WaitForResults(1, 200ms));
        QVERIFY(engine.TakeResults().empty());

        engine.AddSample("24", kT0 + kDefaultWindow, Speed(kT0 + kDefaultWindow));
        QVERIFY(engine.WaitForResults(1, 10s));
        const std::vector<MarkerResult> results = engine.TakeResults();
        QCOMPARE(results.size(), std::size_t(1));
        const MarkerResult& m = results[0];
        QCOMPARE(m.t0, kT0);
        QCOMPARE(m.key, std::string("A2"));
        QCOMPARE(m.payload, std::string("A2/14"));
        QCOMPARE(m.series.size(), std::size_t(2));
        QCOMPARE(m.series[0].key, std::string("24"));
        const Response& r = m.series[0].response;
        QVERIFY(!r.cut);
        QVERIFY2(r.step.riseTime.Ok(), r.step.riseTime.Why().c_str());
        QVERIFY(std::fabs(*r.step.riseTime.value - kTau * std::log(9.0)) <= 0.01);
        QVERIFY(m.series[0].steadyError.has_value());
        QVERIFY(std::fabs(*m.series[0].steadyError->value - 2.0) < 0.05);
        // 02 was never fed: nothing to measure, and it does not track A2.
        QCOMPARE(m.series[1].response.after.mean.reason, Reason::TooFewSamples);
        QVERIFY(!m.series[1].steadyError.has_value());
        QTRY_COMPARE_WITH_TIMEOUT(told.load(), 1, 10000);
        QVERIFY(engine.TakeResults().empty());
    }

    // A turn step (A3) sets the turn rate: its steady error is read on the
    // yaw rate (06), never on the speed (24), which a turn leaves alone.
    void turnStepTrackedOnTheYawRate() {
        ResponseEngine engine({"06", "24"}, kDefaultWindow);
        const auto yaw = [](Micros t) {
            const double s = static_cast<double>(t - kT0) * 1e-6;
            return s < 0 ? 0.0 : 27 * (1 - std::exp(-s / 0.2));
        };
        for (Micros t = 0; t < kT0; t += 5000) {
            engine.AddSample("06", t, yaw(t));
            engine.AddSample("24", t, 5.0);
        }
        engine.AddMarker("A3/30", kT0);
        for (Micros t = kT0; t <= kT0 + kDefaultWindow + 5000; t += 5000) {
            engine.AddSample("06", t, yaw(t));
            engine.AddSample("24", t, 5.0);
        }
        QVERIFY(engine.WaitForResults(1, 10s));
        const std::vector<MarkerResult> results = engine.TakeResults();
        QCOMPARE(results.size(), std::size_t(1));
        const SeriesResponse& turn = results[0].series[0];
        QCOMPARE(turn.key, std::string("06"));
        QVERIFY(turn.steadyError.has_value());
        QVERIFY2(turn.steadyError->Ok(), turn.steadyError->Why().c_str());
        // 30 set, 27 (1 - e^-12) reached over the last 20 % of the window.
        QVERIFY(std::fabs(*turn.steadyError->value - 3.0) < 1e-3);
        QVERIFY(!results[0].series[1].steadyError.has_value());
    }

    // A marker that reaches the engine 0.5 s after the samples of its time
    // (the poll tick hands samples on before the send that raced them) still
    // finds its whole before-window: a ramp v = t (s) sampled every 5 ms in
    // [6.5 s, 9.5 s) (the marker's own sample is the after-window's) has
    // the mean (6.5 + 9.495) / 2 there, 8.2475 if its first half-second
    // were dropped.
    void markerBehindItsSamplesGetsAWholeBeforeWindow() {
        ResponseEngine engine({"24"}, kDefaultWindow);
        const auto ramp = [](Micros t) { return static_cast<double>(t) * 1e-6; };
        constexpr Micros kMarker = 9'500'000;
        for (Micros t = 0; t <= kMarker + 500'000; t += 5000)
            engine.AddSample("24", t, ramp(t));
        engine.AddMarker("A2/14", kMarker);
        for (Micros t = kMarker + 505'000; t <= kMarker + kDefaultWindow + 5000; t += 5000)
            engine.AddSample("24", t, ramp(t));
        QVERIFY(engine.WaitForResults(1, 10s));
        const std::vector<MarkerResult> results = engine.TakeResults();
        QCOMPARE(results.size(), std::size_t(1));
        const WindowStats& before = results[0].series[0].response.before;
        QVERIFY2(before.mean.Ok(), before.mean.Why().c_str());
        QVERIFY2(std::fabs(*before.mean.value - (6.5 + 9.495) / 2) < 1e-9,
                 std::to_string(*before.mean.value).c_str());
        QCOMPARE(before.samples, std::size_t(600));
    }

    void nextMarker_data() {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("cuts");
        QTest::newRow("same key cuts") << "A2/28" << true;
        QTest::newRow("other key does not") << "B1/40" << false;
        QTest::newRow("console text does not") << "hello" << false;
    }
    void nextMarker() {
        QFETCH(QString, second);
        QFETCH(bool, cuts);
        ResponseEngine engine({"24"});
        Feed(engine, 0, kT0 + 1'000'000);
        engine.AddMarker("A2/14", kT0);
        engine.AddMarker(second.toStdString(), kT0 + 1'000'000);
        QCOMPARE(engine.WaitForResults(1, cuts ? 10s : 200ms), cuts);
        if (!cuts)
            return;
        const std::vector<MarkerResult> results = engine.TakeResults();
        QCOMPARE(results.size(), std::size_t(1));
        QCOMPARE(results[0].payload, std::string("A2/14"));
        const Response& r = results[0].series[0].response;
        QVERIFY(r.cut);
        QCOMPARE(r.afterEnd, kT0 + 1'000'000);
        QCOMPARE(r.step.settlingTime.reason, Reason::CutByNextMarker);
        QCOMPARE(results[0].series[0].steadyError->reason, Reason::CutByNextMarker);
    }

    void closedByAdvanceAndFinish() {
        ResponseEngine engine({"24"});
        Feed(engine, 0, kT0 + 500'000);
        engine.AddMarker("A2/14", kT0);
        engine.AddMarker("A3/30", kT0 + 100'000);
        // The link went quiet half a second after the marker.
        engine.Advance(kT0 + kDefaultWindow);
        QVERIFY(engine.WaitForResults(1, 10s));
        std::vector<MarkerResult> results = engine.TakeResults();
        QCOMPARE(results.size(), std::size_t(1));
        QCOMPARE(results[0].payload, std::string("A2/14"));
        QCOMPARE(results[0].series[0].response.after.mean.reason, Reason::Gap);
        // The second window is still open until the end.
        QVERIFY(!engine.WaitForResults(1, 200ms));
        engine.Finish();
        QVERIFY(engine.WaitForResults(1, 10s));
        results = engine.TakeResults();
        QCOMPARE(results.size(), std::size_t(1));
        QCOMPARE(results[0].payload, std::string("A3/30"));
    }

    void boundedWithoutMarkers() {
        // A minute at 1 kHz of a chosen key and of one that is not chosen:
        // only the window and its slack are held.
        ResponseEngine engine({"02"});
        for (Micros t = 0; t <= 60'000'000; t += 1000) {
            engine.AddSample("02", t, std::sin(static_cast<double>(t) * 1e-6));
            engine.AddSample("99", t, 1.0);
        }
        QVERIFY2(engine.Buffered() <= 4'000 + 2, qPrintable(QString::number(engine.Buffered())));
        QVERIFY(engine.Buffered() >= 3'000);
    }

    // Batches of several keys: one key's batch reaching past the window's
    // end closes nothing, so the other key's samples of that window are
    // still measured when they come after it.
    void batchesCloseNothing() {
        ResponseEngine engine({"24", "02"}, kDefaultWindow);
        engine.AddMarker("A2/14", kT0);
        std::vector<Sample> speed, pitch;
        for (Micros t = 0; t <= kT0 + kDefaultWindow + 100'000; t += 5000) {
            speed.push_back({t, Speed(t)});
            pitch.push_back({t + 1000, 1.5});
        }
        engine.AddSamples("24", speed);
        QVERIFY(!engine.WaitForResults(1, 100ms));
        engine.AddSamples("02", pitch);
        engine.Advance(kT0 + kDefaultWindow + 100'000);
        QVERIFY(engine.WaitForResults(1, 10s));
        const std::vector<MarkerResult> results = engine.TakeResults();
        QCOMPARE(results.size(), std::size_t(1));
        // Both keys' after-windows are whole: 3 s of samples every 5 ms.
        QCOMPARE(results[0].series[0].response.after.samples, std::size_t(601));
        QCOMPARE(results[0].series[1].response.after.samples, std::size_t(600));
        QCOMPARE(*results[0].series[1].response.after.mean.value, 1.5);
    }

    // A before-window that reaches back before the first sample fed starts
    // before the session; one whose samples stop for a while inside a
    // session has a gap. The engine keeps the sample before each window so
    // that the two are told apart.
    void startOrGap() {
        ResponseEngine engine({"24"}, kDefaultWindow);
        Feed(engine, 1'000'000, kT0 - 5000); // 2 s of the 3 s before the marker
        engine.AddMarker("A2/14", kT0);
        // None from 5.9 s to 6.5 s after it: the next before-window opens
        // on that gap.
        Feed(engine, kT0, kT0 + 5'900'000);
        Feed(engine, kT0 + 6'500'000, kT0 + 9'000'000 - 5000);
        engine.AddMarker("A2/14", kT0 + 9'000'000);
        Feed(engine, kT0 + 9'000'000, kT0 + 12'500'000);
        engine.Finish();
        QVERIFY(engine.WaitForResults(2, 10s));
        const std::vector<MarkerResult> results = engine.TakeResults();
        QCOMPARE(results.size(), std::size_t(2));
        QCOMPARE(results[0].series[0].response.before.mean.reason, Reason::BeforeRecording);
        QCOMPARE(results[1].series[0].response.before.mean.reason, Reason::Gap);
    }

    // Whatever the rate, the windows are measured on exactly their samples:
    // at a flood's rate a window spans many of the engine's storage blocks
    // (the oldest trimmed part-way through one, the newest still filling),
    // and the before- and after-windows' counts, means, deviations and
    // peak-to-peak are those of the samples the test generated (a slow
    // swing with noise and a step at the marker), summed here.
    void windowsAtAnyRate_data() {
        QTest::addColumn<int>("hz");
        QTest::addColumn<bool>("batches");
        QTest::newRow("20 Hz") << 20 << false;
        QTest::newRow("200 Hz") << 200 << false;
        QTest::newRow("200 Hz, batches") << 200 << true;
        QTest::newRow("5 kHz") << 5000 << false;
        QTest::newRow("13 kHz, batches") << 13000 << true;
    }
    void windowsAtAnyRate() {
        QFETCH(int, hz);
        QFETCH(bool, batches);
        constexpr Micros kMarker = 11'000'000; // past the slack: the store is trimmed
        const Micros window = kDefaultWindow;
        ReproducibleNoise noise(static_cast<std::uint32_t>(hz));
        std::vector<Sample> all;
        for (std::int64_t i = 0;; ++i) {
            const Micros t = i * 1'000'000 / hz;
            if (t > kMarker + window + 200'000)
                break;
            const double s = static_cast<double>(t) * 1e-6;
            all.push_back({t, 40 * std::sin(s * 0.7) + (t >= kMarker ? 25.0 : 0.0) + noise()});
        }
        ResponseEngine engine({"24"}, window);
        const auto feed = [&](std::size_t from, std::size_t to) {
            if (batches) {
                for (std::size_t i = from; i < to; i += 997) {
                    const std::size_t end = std::min(to, i + 997);
                    engine.AddSamples("24", std::span(all).subspan(i, end - i));
                    engine.Advance(all[end - 1].time);
                }
            } else {
                for (std::size_t i = from; i < to; ++i)
                    engine.AddSample("24", all[i].time, all[i].value);
            }
        };
        const auto marker = static_cast<std::size_t>(
            std::lower_bound(all.begin(), all.end(), kMarker,
                             [](const Sample& a, Micros t) { return a.time < t; }) -
            all.begin());
        feed(0, marker);
        engine.AddMarker("A2/14", kMarker);
        feed(marker, all.size());
        QVERIFY(engine.WaitForResults(1, 10s));
        const std::vector<MarkerResult> results = engine.TakeResults();
        QCOMPARE(results.size(), std::size_t(1));
        const Response& r = results[0].series[0].response;

        // The truth: the samples of [t0 - T, t0) and [t0, t0 + T].
        const auto stats = [&](Micros lo, Micros hi) {
            std::size_t n = 0;
            double sum = 0, lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
            for (const Sample& a : all)
                if (a.time >= lo && a.time < hi) {
                    ++n;
                    sum += a.value;
                    lowest = std::min(lowest, a.value);
                    highest = std::max(highest, a.value);
                }
            const double mean = sum / static_cast<double>(n);
            double squares = 0;
            for (const Sample& a : all)
                if (a.time >= lo && a.time < hi)
                    squares += (a.value - mean) * (a.value - mean);
            return std::tuple{n, mean, std::sqrt(squares / static_cast<double>(n)),
                              highest - lowest};
        };
        const auto check = [](const WindowStats& w,
                              std::tuple<std::size_t, double, double, double> truth) {
            const auto [n, mean, rms, p2p] = truth;
            QCOMPARE(w.samples, n);
            QVERIFY2(w.mean.Ok(), w.mean.Why().c_str());
            QVERIFY2(std::fabs(*w.mean.value - mean) <= 1e-9 * (1 + std::fabs(mean)),
                     std::to_string(*w.mean.value - mean).c_str());
            QVERIFY2(w.rms.Ok(), w.rms.Why().c_str());
            QVERIFY2(std::fabs(*w.rms.value - rms) <= 1e-6 * rms,
                     std::to_string(*w.rms.value - rms).c_str());
            QVERIFY2(w.peakToPeak.Ok(), w.peakToPeak.Why().c_str());
            QCOMPARE(*w.peakToPeak.value, p2p);
        };
        check(r.before, stats(kMarker - window, kMarker));
        check(r.after, stats(kMarker, kMarker + window + 1));
    }

    void windowOutOfRange() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ResponseEngine({"02"}, kMinWindow - 1));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ResponseEngine({"02"}, kMaxWindow + 1));
    }
};

QTEST_APPLESS_MAIN(TestResponseEngine)
#include "tst_response_engine.moc"
#include <limits>
