// The two cursors' readout against closed forms: a ramp (its mean is its
// middle value, its ends its extremes), the robot's alternating noise on it,
// a slow swing over a whole period, at 20 and at 200 samples a second, with
// the cursors on samples, between them, reversed, or before the first.
#include "dashboard/cursor_readout.h"

#include <QTest>

#include <cmath>
#include <numbers>

using station::dashboard::Micros;
using station::dashboard::Series;

namespace {

bool Near(double got, double want) {
    return std::abs(got - want) <= 1e-9 * std::max(1.0, std::abs(want));
}

} // namespace

class TestCursorReadout : public QObject {
    Q_OBJECT

private slots:
    void twoCursors_data() {
        QTest::addColumn<int>("rate");      // samples a second, from t = 0 for 5 s
        QTest::addColumn<double>("offset"); // v = offset + slope t
        QTest::addColumn<double>("slope");  //   + noise (-1)^i
        QTest::addColumn<double>("noise");  //   + swing sin(2 pi t / 4 s)
        QTest::addColumn<double>("swing");
        QTest::addColumn<double>("from"); // the cursors, seconds
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("dt");
        QTest::addColumn<double>("dv"); // NaN: none
        const double none = std::nan("");
        // Samples 20..40 of 1 + 2t: the middle value 4, the ends 3 and 5.
        QTest::newRow("20 Hz ramp, cursors on samples")
            << 20 << 1.0 << 2.0 << 0.0 << 0.0 << 1.0 << 2.0 << 21 << 4.0 << 3.0 << 5.0 << 1.0
            << 2.0;
        // Samples 200..600 of -5 + 0.5t +-0.1: 201 with +0.1, 200 with -0.1;
        // the least at sample 201 (-4.4975 - 0.1), the most at 600.
        QTest::newRow("200 Hz noisy ramp, cursors reversed")
            << 200 << -5.0 << 0.5 << 0.1 << 0.0 << 3.0 << 1.0 << 401 << -4.0 + 0.1 / 401 << -4.5975
            << -3.4 << 2.0 << 1.0;
        // Samples at 1.05 .. 1.45; the value shown at 1.01 is 1.0's.
        QTest::newRow("20 Hz, cursors between samples")
            << 20 << 0.0 << 1.0 << 0.0 << 0.0 << 1.01 << 1.49 << 9 << 1.25 << 1.05 << 1.45 << 0.48
            << 0.45;
        QTest::newRow("no sample between the cursors")
            << 20 << 0.0 << 1.0 << 0.0 << 0.0 << 1.01 << 1.04 << 0 << 0.0 << 0.0 << 0.0 << 0.03
            << 0.0;
        QTest::newRow("a cursor before the first sample")
            << 20 << 0.0 << 1.0 << 0.0 << 0.0 << -0.5 << 0.1 << 3 << 0.05 << 0.0 << 0.1 << 0.6
            << none;
        // A whole period of the swing: the samples' sines sum to 0, the
        // extremes at 1 s and 3 s.
        QTest::newRow("20 Hz slow swing, one period")
            << 20 << 0.0 << 0.0 << 0.0 << 1.0 << 0.0 << 4.0 << 81 << 0.0 << -1.0 << 1.0 << 4.0
            << 0.0;
        // The most at 1 s (sample 200, +0.25); the least beside 3 s, where
        // the noise is -0.25 (samples 599 and 601, 5 ms off the trough).
        QTest::newRow("200 Hz noisy swing, one period")
            << 200 << 10.0 << 0.0 << 0.25 << 3.0 << 0.0 << 4.0 << 801 << 10.0 + 0.25 / 801
            << 9.75 - 3 * std::cos(2 * std::numbers::pi * 0.005 / 4) << 13.25 << 4.0 << 0.0;
    }
    void twoCursors() {
        QFETCH(int, rate);
        QFETCH(double, offset);
        QFETCH(double, slope);
        QFETCH(double, noise);
        QFETCH(double, swing);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, count);
        QFETCH(double, mean);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, dt);
        QFETCH(double, dv);
        Series s;
        const Micros step = 1'000'000 / rate;
        for (int i = 0; i <= 5 * rate; ++i) {
            const double t = double(i) / rate;
            s.Add(i * step, offset + slope * t + (i % 2 == 0 ? noise : -noise) +
                                swing * std::sin(2 * std::numbers::pi * t / 4));
        }
        const auto micros = [](double seconds) { return Micros(std::llround(seconds * 1e6)); };
        const station::dashboard::TwoCursorReading r =
            station::dashboard::ReadTwoCursors(s, micros(from), micros(to));
        QCOMPARE(r.dt, micros(dt));
        QCOMPARE(r.dv.has_value(), !std::isnan(dv));
        if (r.dv)
            QVERIFY2(Near(*r.dv, dv), qPrintable(QString::number(*r.dv, 'g', 17)));
        QCOMPARE(r.between.count, std::size_t(count));
        QVERIFY2(Near(r.between.mean, mean), qPrintable(QString::number(r.between.mean, 'g', 17)));
        QVERIFY2(Near(r.between.min, min), qPrintable(QString::number(r.between.min, 'g', 17)));
        QVERIFY2(Near(r.between.max, max), qPrintable(QString::number(r.between.max, 'g', 17)));
    }
};

QTEST_APPLESS_MAIN(TestCursorReadout)
#include "tst_cursor_readout.moc"
