// Response shapes against closed forms, at the robot's 20 samples a second
// and at 200, in noise: a second-order step, a band-pass transient that
// returns to its baseline, a growing swing, a 0.4 Hz swing in a 3 s window
// and a step of half the noise; the noise taken from roughness, not from a
// slow swing's spread; times no finer than the samples; and windows of
// extreme values, whose every measure is a finite number or a reason.
#include "reproducible_noise.h"
#include "tuning/measures.h"
#include "tuning/responses.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace station::tuning;

Q_DECLARE_METATYPE(station::tuning::Shape)

namespace {

constexpr double kPi = std::numbers::pi;
constexpr Micros kT0 = 20'000'000;

using Noise = ReproducibleNoise;

using Curve = std::function<double(double)>;

// f(t) at `rateHz` from kT0 - window to kT0 + window (t in seconds after
// kT0), plus Gaussian noise of deviation `sigma`.
std::vector<Sample> Sampled(const Curve& f, double rateHz, Micros window, double sigma,
                            std::uint32_t seed) {
    Noise noise(seed);
    const Micros period = static_cast<Micros>(1e6 / rateHz);
    std::vector<Sample> s;
    for (Micros t = kT0 - window; t <= kT0 + window; t += period)
        s.push_back({t, f(static_cast<double>(t - kT0) * 1e-6) + sigma * noise()});
    return s;
}

// The closed forms, t in seconds after the marker.
double SecondOrderStep(double t, double zeta, double wn) {
    if (t < 0)
        return 0;
    const double r = std::sqrt(1 - zeta * zeta), wd = wn * r;
    return 1 - std::exp(-zeta * wn * t) * (std::cos(wd * t) + zeta / r * std::sin(wd * t));
}
// The impulse response of a second-order band-pass: up and back to 0.
double BandPass(double t, double amp, double zeta, double wn) {
    if (t < 0)
        return 0;
    const double wd = wn * std::sqrt(1 - zeta * zeta);
    return amp * std::exp(-zeta * wn * t) * std::sin(wd * t);
}

// The last time (s) the closed form is outside `band` of 0, on a dense grid.
double LastOutside(const Curve& f, double band, double until) {
    double last = 0;
    for (double t = 0; t <= until; t += 1e-5)
        if (std::fabs(f(t)) > band)
            last = t;
    return last;
}

QString Show(const Value& v) {
    return v.Ok() ? QString::number(*v.value, 'g', 6) : QString::fromStdString(v.Why());
}

#define CHECK_NEAR(measure, truth, tolerance)                                                      \
    do {                                                                                           \
        const Value& v_ = (measure);                                                               \
        QVERIFY2(v_.Ok(), qPrintable(QStringLiteral(#measure ": ") + Show(v_)));                   \
        QVERIFY2(std::fabs(*v_.value - (truth)) <= (tolerance),                                    \
                 qPrintable(QStringLiteral(#measure " %1, truth %2 +/- %3")                        \
                                .arg(*v_.value)                                                    \
                                .arg(truth)                                                        \
                                .arg(tolerance)));                                                 \
    } while (false)

// Every measure of a response, for the checks that hold for all of them.
std::vector<const Value*> AllValues(const Response& r) {
    std::vector<const Value*> out;
    for (const WindowStats* w : {&r.before, &r.after})
        for (const Value* v : {&w->mean, &w->rms, &w->peakToPeak, &w->frequencyHz, &w->amplitude})
            out.push_back(v);
    for (const Value* v : {&r.ratio.mean, &r.ratio.rms, &r.ratio.peakToPeak, &r.ratio.frequencyHz,
                           &r.ratio.amplitude})
        out.push_back(v);
    for (const Value* v :
         {&r.shape.why, &r.shape.noise, &r.shape.peakExcursion, &r.shape.timeToPeak,
          &r.shape.returnTime, &r.shape.decayRatio, &r.shape.swingHz, &r.shape.growthPerCycle})
        out.push_back(v);
    for (const Value* v :
         {&r.step.y0, &r.step.yf, &r.step.riseTime, &r.step.overshootPercent, &r.step.peakTime,
          &r.step.settlingTime, &r.step.dampingFromOvershoot, &r.step.dampingFromDecrement})
        out.push_back(v);
    return out;
}

} // namespace

class TestResponseShapes : public QObject {
    Q_OBJECT

private slots:
    void secondOrderStep_data();
    void secondOrderStep();
    void bandPassTransient_data();
    void bandPassTransient();
    void growingSwing_data();
    void growingSwing();
    void slowSwingInShortWindow_data();
    void slowSwingInShortWindow();
    void stepOfHalfTheNoise_data();
    void stepOfHalfTheNoise();
    void windowFollowsTheResponse_data();
    void windowFollowsTheResponse();
    void timesNoFinerThanTheData();
    void ratioOfNoise();
    void extremeValues_data();
    void extremeValues();
};

void TestResponseShapes::secondOrderStep_data() {
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<double>("sigma"); // of a step of 1
    QTest::newRow("20 Hz") << 20.0 << 0.01;
    QTest::newRow("200 Hz") << 200.0 << 0.02;
}

void TestResponseShapes::secondOrderStep() {
    QFETCH(double, rateHz);
    QFETCH(double, sigma);
    // zeta 0.3 at 1 Hz natural: slow enough for 20 samples a second.
    const double zeta = 0.3, wn = 2 * kPi, dt = 1 / rateHz;
    const Curve f = [&](double t) { return 2 + 3 * SecondOrderStep(t, zeta, wn); };
    const Response r =
        Measure(Sampled(f, rateHz, 4'000'000, 3 * sigma, 7), {kT0, 4'000'000, std::nullopt});
    QCOMPARE(r.shape.shape, Shape::Step);
    const double overshoot = 100 * std::exp(-kPi * zeta / std::sqrt(1 - zeta * zeta));
    const double wd = wn * std::sqrt(1 - zeta * zeta);
    CHECK_NEAR(r.step.overshootPercent, overshoot, 2.0);
    CHECK_NEAR(r.step.peakTime, kPi / wd, 1.5 * dt);
    CHECK_NEAR(r.step.dampingFromOvershoot, zeta, 0.03);
    CHECK_NEAR(r.step.y0, 2.0, 0.05);
    CHECK_NEAR(r.step.yf, 5.0, 0.05);
    // The rise 10-90 % of the closed form, on a dense grid.
    double t10 = -1, t90 = -1;
    for (double t = 0; t90 < 0; t += 1e-5) {
        const double u = SecondOrderStep(t, zeta, wn);
        if (t10 < 0 && u >= 0.1)
            t10 = t;
        if (u >= 0.9)
            t90 = t;
    }
    CHECK_NEAR(r.step.riseTime, t90 - t10, 2 * dt);
    // Times carry the sample interval as their resolution.
    QCOMPARE(r.step.riseTime.resolution, dt);
    QCOMPARE(r.step.peakTime.resolution, dt);
    // The noise from the before-window's roughness.
    CHECK_NEAR(r.shape.noise, 3 * sigma, 0.3 * 3 * sigma);
}

void TestResponseShapes::bandPassTransient_data() {
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<double>("amp");    // signed: a dip is a transient too
    QTest::addColumn<double>("offset"); // where it settles, from the baseline
    QTest::newRow("20 Hz, up") << 20.0 << 6.0 << 0.0;
    QTest::newRow("200 Hz, down") << 200.0 << -6.0 << 0.0;
    // Settling a little off its baseline (a tenth of the peak, well out of
    // the noise): a transient still, not a step of 1000 % overshoot.
    QTest::newRow("20 Hz, up, settling 0.45 higher") << 20.0 << 6.0 << 0.45;
}

void TestResponseShapes::bandPassTransient() {
    QFETCH(double, rateHz);
    QFETCH(double, amp);
    QFETCH(double, offset);
    const double zeta = 0.2, wn = 2 * kPi * 0.8, dt = 1 / rateHz, sigma = 0.02;
    const double s = zeta * wn, wd = wn * std::sqrt(1 - zeta * zeta);
    const Curve f = [&](double t) {
        return 1.5 + BandPass(t, amp, zeta, wn) + (t < 0 ? 0 : offset * (1 - std::exp(-t / 0.5)));
    };
    const Micros window = 5'000'000;
    const Response r = Measure(Sampled(f, rateHz, window, sigma, 11), {kT0, window, std::nullopt});
    QCOMPARE(r.shape.shape, Shape::Transient);
    QCOMPARE(r.step.overshootPercent.reason, Reason::NoStep);
    if (offset != 0) {
        // The largest excursion of the closed form, on a dense grid.
        double peak = 0, tp = 0;
        for (double t = 0; t <= 5; t += 1e-5)
            if (std::fabs(f(t) - 1.5) > std::fabs(peak)) {
                peak = f(t) - 1.5;
                tp = t;
            }
        CHECK_NEAR(r.shape.peakExcursion, peak, 0.03 * std::fabs(peak) + 2 * sigma);
        CHECK_NEAR(r.shape.timeToPeak, tp, 1.5 * dt);
        return;
    }
    // Peak where tan(wd t) = wd / s.
    const double tp = std::atan2(wd, s) / wd;
    const double peak = amp * std::exp(-s * tp) * std::sin(wd * tp);
    CHECK_NEAR(r.shape.peakExcursion, peak, 0.03 * std::fabs(peak) + 2 * sigma);
    QVERIFY((*r.shape.peakExcursion.value > 0) == (amp > 0));
    CHECK_NEAR(r.shape.timeToPeak, tp, 1.5 * dt);
    // Successive peaks of one sign are a period apart: exp(-2 pi s / wd).
    CHECK_NEAR(r.shape.decayRatio, std::exp(-2 * kPi * s / wd), 0.06);
    CHECK_NEAR(r.shape.swingHz, wd / (2 * kPi), 0.04 * wd / (2 * kPi));
    // Back within 5 % of the peak: the dense closed form's last exit, to
    // two samples and half a period (the last exit is at a lobe's top, and
    // noise can make it the next lobe's).
    const double back = LastOutside([&](double t) { return BandPass(t, amp, zeta, wn); },
                                    0.05 * std::fabs(peak), 5.0);
    CHECK_NEAR(r.shape.returnTime, back, 2 * dt + kPi / wd);
    // No step, no overshoot of thousands of percent: the step measures say
    // what the response is instead.
    QVERIFY(QString::fromStdString(r.step.overshootPercent.Why()).contains("transient"));
    QVERIFY(!r.step.dampingFromOvershoot.Ok());
}

void TestResponseShapes::growingSwing_data() {
    QTest::addColumn<double>("rateHz");
    QTest::newRow("20 Hz") << 20.0;
    QTest::newRow("200 Hz") << 200.0;
}

void TestResponseShapes::growingSwing() {
    QFETCH(double, rateHz);
    // 1.2 Hz, growing by 1.4 a cycle from 0.5, after a quiet level.
    const double hz = 1.2, growth = 1.4, sigma = 0.03;
    const double g = std::log(growth) * hz;
    const Curve f = [&](double t) {
        return t < 0 ? 0.0 : 0.5 * std::exp(g * t) * std::sin(2 * kPi * hz * t);
    };
    const Response r =
        Measure(Sampled(f, rateHz, kDefaultWindow, sigma, 13), {kT0, kDefaultWindow, std::nullopt});
    QCOMPARE(r.shape.shape, Shape::Swing);
    CHECK_NEAR(r.shape.swingHz, hz, 0.05 * hz);
    CHECK_NEAR(r.shape.growthPerCycle, growth, 0.1);
    // A growing swing has no damping ratio, least of all a negative one.
    for (const Value* v : {&r.step.dampingFromOvershoot, &r.step.dampingFromDecrement})
        QVERIFY2(!v->Ok(), qPrintable(Show(*v)));
}

void TestResponseShapes::slowSwingInShortWindow_data() {
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<double>("sigma");
    QTest::newRow("20 Hz") << 20.0 << 0.15;
    QTest::newRow("200 Hz") << 200.0 << 0.15;
}

void TestResponseShapes::slowSwingInShortWindow() {
    QFETCH(double, rateHz);
    QFETCH(double, sigma);
    // A +/- 6 swing at 0.4 Hz, there before and after the marker: a 3 s
    // window holds 1.2 of its periods.
    const Curve f = [](double t) { return 6 * std::sin(2 * kPi * 0.4 * t + 0.9); };
    const Response r =
        Measure(Sampled(f, rateHz, kDefaultWindow, sigma, 17), {kT0, kDefaultWindow, std::nullopt});
    for (const Value* v : {&r.before.frequencyHz, &r.after.frequencyHz, &r.shape.why}) {
        QVERIFY(!v->Ok());
        QCOMPARE(v->reason, Reason::WindowShort);
        // "window shorter than two periods of the ~X Hz swing", X near 0.4.
        const QString why = QString::fromStdString(v->Why());
        QVERIFY2(why.startsWith("window shorter than two periods of the ~") &&
                     why.endsWith(" Hz swing"),
                 qPrintable(why));
        QCOMPARE(v->source.args.size(), std::size_t(1));
        QVERIFY2(std::fabs(std::stod(v->source.args[0]) - 0.4) <= 0.04, qPrintable(why));
    }
    QCOMPARE(r.shape.shape, Shape::NotSettled);
    // The noise is the noise, not the swing's spread of 4.2.
    CHECK_NEAR(r.shape.noise, sigma, 0.3 * sigma);
    // No overshoot nor damping taken from half a swing.
    for (const Value* v :
         {&r.step.overshootPercent, &r.step.dampingFromOvershoot, &r.step.dampingFromDecrement})
        QVERIFY2(!v->Ok(), qPrintable(Show(*v)));
}

void TestResponseShapes::stepOfHalfTheNoise_data() {
    QTest::addColumn<double>("rateHz");
    QTest::newRow("20 Hz") << 20.0;
    QTest::newRow("200 Hz") << 200.0;
}

void TestResponseShapes::stepOfHalfTheNoise() {
    QFETCH(double, rateHz);
    const double sigma = 0.2;
    const Curve f = [&](double t) { return t < 0.1 ? 0.0 : 0.5 * sigma; };
    const Response r =
        Measure(Sampled(f, rateHz, kDefaultWindow, sigma, 19), {kT0, kDefaultWindow, std::nullopt});
    QCOMPARE(r.shape.shape, Shape::Flat);
    for (const Value* v : {&r.step.riseTime, &r.step.overshootPercent, &r.step.settlingTime}) {
        QCOMPARE(v->reason, Reason::NoStep);
        // Both numbers: the change and the noise it is measured against.
        QCOMPARE(v->source.args.size(), std::size_t(2));
        const double change = std::stod(v->source.args[0]), noise = std::stod(v->source.args[1]);
        QVERIFY2(std::fabs(noise - sigma) <= 0.3 * sigma, v->source.args[1].c_str());
        QVERIFY(std::fabs(change) < kNoiseMultiple * noise);
    }
}

void TestResponseShapes::windowFollowsTheResponse_data() {
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<Micros>("recorded");    // after the marker
    QTest::addColumn<Micros>("next");        // the next marker of the key; 0: none
    QTest::addColumn<Micros>("command");     // the next command of any key; 0: none
    QTest::addColumn<Micros>("responseEnd"); // where the measures end
    QTest::addColumn<bool>("settled");
    QTest::newRow("20 Hz, 15 s recorded")
        << 20.0 << Micros(15'000'000) << Micros(0) << Micros(0) << Micros(12'000'000) << true;
    QTest::newRow("200 Hz, 40 s recorded")
        << 200.0 << Micros(40'000'000) << Micros(0) << Micros(0) << Micros(12'000'000) << true;
    QTest::newRow("next marker at 4 s") << 20.0 << Micros(15'000'000) << Micros(4'000'000)
                                        << Micros(0) << Micros(4'000'000) << false;
    QTest::newRow("another command at 5 s") << 20.0 << Micros(15'000'000) << Micros(0)
                                            << Micros(5'000'000) << Micros(5'000'000) << false;
    QTest::newRow("nothing recorded beyond the window")
        << 20.0 << kDefaultWindow << Micros(0) << Micros(0) << kDefaultWindow << false;
}

void TestResponseShapes::windowFollowsTheResponse() {
    QFETCH(double, rateHz);
    QFETCH(Micros, recorded);
    QFETCH(Micros, next);
    QFETCH(Micros, command);
    QFETCH(Micros, responseEnd);
    QFETCH(bool, settled);
    // A first-order step of 1.8 s: its 2 % settling, tau ln 50 = 7.0 s,
    // needs a window of more than 6 s (the last 20 % of 6 s still drifts by
    // 3 %): 3 s doubled twice, 12 s.
    const double tau = 1.8, sigma = 0.01;
    const Curve f = [&](double t) { return t < 0 ? 0.0 : 1 - std::exp(-t / tau); };
    Noise noise(23);
    std::vector<Sample> s;
    const Micros period = static_cast<Micros>(1e6 / rateHz);
    for (Micros t = kT0 - kDefaultWindow; t <= kT0 + recorded; t += period)
        s.push_back({t, f(static_cast<double>(t - kT0) * 1e-6) + sigma * noise()});
    MarkerWindow marker{kT0, kDefaultWindow, std::nullopt};
    if (next > 0)
        marker.nextMarker = kT0 + next;
    const Response r =
        Measure(s, marker, command > 0 ? std::optional<Micros>(kT0 + command) : std::nullopt);
    QCOMPARE(r.responseEnd, kT0 + responseEnd);
    // The statistics keep the operator's window.
    QCOMPARE(r.afterEnd, kT0 + kDefaultWindow);
    QVERIFY(!r.cut);
    if (!settled) {
        QCOMPARE(r.step.settlingTime.reason, Reason::NotSettled);
        return;
    }
    QCOMPARE(r.shape.shape, Shape::Step);
    // The last 20 % of 12 s lies 0.3 % below 1: the final value.
    CHECK_NEAR(r.step.yf, 1.0, 0.01);
    const double settling = tau * std::log(50.0);
    const double slope = std::exp(-settling / tau) / tau;
    CHECK_NEAR(r.step.settlingTime, settling, 2 / rateHz + 4 * sigma / slope);
}

void TestResponseShapes::timesNoFinerThanTheData() {
    // A jump between two samples at 20 Hz: its rise from 10 % to 90 % is
    // 40 ms by interpolation, finer than the data can say.
    const Curve f = [](double t) { return t < 0.525 ? 0.0 : 5.37; };
    const Response r =
        Measure(Sampled(f, 20.0, kDefaultWindow, 0, 1), {kT0, kDefaultWindow, std::nullopt});
    QCOMPARE(r.shape.shape, Shape::Step);
    QCOMPARE(r.step.riseTime.reason, Reason::UnderOneSample);
    QCOMPARE(QString::fromStdString(r.step.riseTime.Why()),
             QString("under one sample interval (50 ms)"));
    CHECK_NEAR(r.step.settlingTime, 0.55, 0.051);
    QCOMPARE(r.step.settlingTime.resolution, 0.05);
}

void TestResponseShapes::ratioOfNoise() {
    // A robot lying fallen: its pitch the same rounded value before the
    // marker (but for the last bits a conversion leaves), a digit away
    // after. The ratios of a before-value within the noise give that
    // reason, not 1e14.
    std::vector<Sample> s;
    for (Micros t = kT0 - kDefaultWindow; t <= kT0 + kDefaultWindow; t += 50'000)
        s.push_back({t, t < kT0            ? -45.37 + 1e-14 * static_cast<double>((t / 50'000) % 3)
                        : (t / 50'000) % 2 ? -45.36
                                           : -45.38});
    const Response r = Measure(s, {kT0, kDefaultWindow, std::nullopt});
    for (const Value* v : {&r.ratio.rms, &r.ratio.peakToPeak}) {
        QVERIFY2(!v->Ok(), qPrintable(Show(*v)));
        QCOMPARE(v->reason, Reason::WithinNoise);
    }
    // A level far from zero divides well.
    CHECK_NEAR(r.ratio.mean, 1.0, 1e-3);
}

void TestResponseShapes::extremeValues_data() {
    // Samples at 20 Hz: `even` at even samples and `odd` at odd ones before
    // the marker; `after` times that pattern, plus `offset`, after it.
    QTest::addColumn<double>("even");
    QTest::addColumn<double>("odd");
    QTest::addColumn<double>("after");
    QTest::addColumn<double>("offset"); // added after the marker
    QTest::addColumn<double>("mean");   // of the before-window, in closed form
    QTest::addColumn<double>("deviation");
    const double big = 1e308, top = DBL_MAX, tiny = std::numeric_limits<double>::denorm_min();
    QTest::newRow("alternating +/- 1e308") << big << -big << 1.0 << 0.0 << 0.0 << big;
    QTest::newRow("alternating, flipped after") << big << -big << -1.0 << 0.0 << 0.0 << big;
    QTest::newRow("constant at the top") << top << top << 1.0 << 0.0 << top << 0.0;
    QTest::newRow("constant at the bottom") << -top << -top << 1.0 << 0.0 << -top << 0.0;
    QTest::newRow("top, then its negative") << top << top << -1.0 << 0.0 << top << 0.0;
    QTest::newRow("denormals alternating") << tiny << -tiny << 1.0 << 0.0 << 0.0 << tiny;
    QTest::newRow("denormal, then 1e308 times it") << tiny << tiny << 1e308 << 0.0 << tiny << 0.0;
    // A step near the top in noise near it: its averages overflow unless
    // taken scaled.
    QTest::newRow("a step of 1.5e308 in noise of 1e307")
        << 1e307 << -1e307 << 1.0 << 1.5e308 << 0.0 << 1e307;
    QTest::newRow("1e308 and a denormal") << big << tiny << 1.0 << 0.0 << big / 2 << big / 2;
}

void TestResponseShapes::extremeValues() {
    QFETCH(double, even);
    QFETCH(double, odd);
    QFETCH(double, after);
    QFETCH(double, offset);
    QFETCH(double, mean);
    QFETCH(double, deviation);
    std::vector<Sample> s;
    int i = 0;
    for (Micros t = kT0 - kDefaultWindow; t <= kT0 + kDefaultWindow; t += 50'000, ++i) {
        const double v = i % 2 == 0 ? even : odd;
        s.push_back({t, t < kT0 ? v : v * after + offset});
    }
    const Response r = Measure(s, {kT0, kDefaultWindow, std::nullopt});
    for (const Value* v : AllValues(r)) {
        if (v->Ok())
            QVERIFY2(std::isfinite(*v->value), qPrintable(Show(*v)));
        else
            QVERIFY(!v->Why().empty());
    }
    CHECK_NEAR(r.before.mean, mean, std::fabs(mean) * 1e-12 + 1e-300);
    CHECK_NEAR(r.before.rms, deviation, deviation * 1e-12 + 1e-300);
    // A peak-to-peak of 2e308 is no double.
    if (even == -odd && std::fabs(even) >= 1e308)
        QCOMPARE(r.before.peakToPeak.reason, Reason::BeyondRange);
    if (offset != 0) {
        QCOMPARE(r.shape.shape, Shape::Step);
        CHECK_NEAR(r.step.yf, offset, 0.1 * offset);
        // A jump that stays: measured, not lost to an overflow.
        CHECK_NEAR(r.step.overshootPercent, 0.0, 1.0);
    }
    // The table of them holds no inf nor nan.
    using station::session::Direction;
    using station::session::RowStatus;
    std::vector<station::session::SessionRow> rows;
    char text[64];
    for (const Sample& x : s) {
        if (x.time == kT0)
            rows.push_back({x.time, Direction::Tx, RowStatus::Ok, "A1", "2"});
        std::snprintf(text, sizeof text, "%.17g", x.value);
        rows.push_back({x.time, Direction::Rx, RowStatus::Ok, "02", text});
    }
    const QString csv = QString::fromStdString(ResponsesCsv(rows, {kDefaultWindow, {"02"}}));
    QVERIFY2(!csv.contains("inf", Qt::CaseInsensitive) && !csv.contains("nan", Qt::CaseInsensitive),
             qPrintable(csv.left(2000)));
}

QTEST_APPLESS_MAIN(TestResponseShapes)
#include "tst_response_shapes.moc"
