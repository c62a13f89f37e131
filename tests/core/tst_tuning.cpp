// Response measures against closed forms: second-order and first-order step
// responses in noise, sines in noise (uniform and jittered sampling), windows
// that cannot be measured (a gap, too few samples), a window cut by the next
// marker, why a measure was not taken in English and through a translate
// function, the Responses table of a small recording, and windows measured
// one after another and on two threads at once (the spectrum's and the
// smoothing's buffers are kept between windows, per thread).
#include "reproducible_noise.h"
#include "tuning/measures.h"
#include "tuning/responses.h"

#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>

using namespace station::tuning;

Q_DECLARE_METATYPE(station::tuning::Reason)
Q_DECLARE_METATYPE(station::tuning::Micros)

namespace {

constexpr double kPi = std::numbers::pi;
constexpr Micros kT0 = 10'000'000;

using Noise = ReproducibleNoise;

// f(t) sampled every `period` from kT0 - before to kT0 + after, t in seconds
// after kT0, plus Gaussian noise of deviation `sigma`.
std::vector<Sample> Sampled(const std::function<double(double)>& f, Micros period, Micros before,
                            Micros after, double sigma, std::uint32_t seed) {
    Noise noise(seed);
    std::vector<Sample> s;
    for (Micros t = kT0 - before; t <= kT0 + after; t += period)
        s.push_back({t, f(static_cast<double>(t - kT0) * 1e-6) + sigma * noise()});
    return s;
}

double SecondOrder(double t, double zeta, double wn) {
    if (t < 0)
        return 0;
    const double wd = wn * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * wn * t) *
                   (std::cos(wd * t) + zeta / std::sqrt(1 - zeta * zeta) * std::sin(wd * t));
}

// Rise 10-90 % and the 2 % settling time of a step response from 0, by
// walking the noise-free closed form on a 10 us grid; the final value is
// the mean of the window's last 20 %, as the measures define it.
struct Reference {
    double rise, settling;
};
Reference DenseReference(const std::function<double(double)>& f, double window) {
    constexpr double dt = 1e-5;
    double sum = 0;
    int count = 0;
    for (double t = 0.8 * window; t <= window; t += dt, ++count)
        sum += f(t);
    const double yf = sum / count;
    double t10 = -1, t90 = -1, lastOut = 0;
    for (double t = 0; t <= window; t += dt) {
        const double u = f(t) / yf;
        if (t10 < 0 && u >= 0.1)
            t10 = t;
        if (t90 < 0 && u >= 0.9)
            t90 = t;
        if (std::fabs(u - 1) > 0.02)
            lastOut = t;
    }
    return {t90 - t10, lastOut};
}

// A stand-in translation of the context the measures mark their texts in:
// each text bracketed, and one pattern with its arguments swapped, so that a
// test sees which arguments land where, and the brackets of a detail
// changed. Other contexts are left as they are.
std::string Bracketed(const char* context, const char* text) {
    if (std::strcmp(context, "Measures") != 0)
        return text;
    if (std::strcmp(text, "%1 samples, at least %2 needed") == 0)
        return "need %2, have %1";
    if (std::strcmp(text, "%1 (%2)") == 0)
        return "%1 [%2]";
    return std::string("<") + text + ">";
}

std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted) {
            cells.push_back(cell);
            cell.clear();
        } else
            cell += c;
    }
    cells.push_back(cell);
    return cells;
}

} // namespace

class TestTuning : public QObject {
    Q_OBJECT

private slots:
    void secondOrderStep_data();
    void secondOrderStep();
    void firstOrderStep();
    void stepAfterStep();
    void sineInNoise_data();
    void sineInNoise();
    void notMeasurable_data();
    void notMeasurable();
    void roundingIsNoOscillation_data();
    void roundingIsNoOscillation();
    void spectrumOfSines_data();
    void spectrumOfSines();
    void spectrumOfTooLittle();
    void cutByNextMarker();
    void windowsAfterOthers();
    void twoThreadsAtOnce();
    void whyTranslated_data();
    void whyTranslated();
    void windowOutOfRange();
    void steadyStateError();
    void responsesTable();
    void responsesStreamedAsTheWholeTable_data();
    void responsesStreamedAsTheWholeTable();
    void responsesStreamedInBoundedMemory();
};

// How far a level crossing moves in noise of deviation sigma: sigma over
// the response's slope there (closed form, central difference), plus the
// two samples of interpolation the measures are allowed.
double CrossingTolerance(const std::function<double(double)>& f, double t, double sigma,
                         double sample) {
    const double slope = std::fabs(f(t + 1e-5) - f(t - 1e-5)) / 2e-5;
    return 2 * sample + sigma / slope;
}

void TestTuning::secondOrderStep_data() {
    QTest::addColumn<double>("zeta");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<std::uint32_t>("seed");
    // The 4.6 % lobe of zeta 0.7 is flat: it stays within 1 % noise of its
    // top for +/- 66 ms, so its peak time gets two samples in noise.
    QTest::addColumn<int>("peakSamples");
    // Below zero: the second peak drowns in the noise, so no decrement.
    QTest::addColumn<double>("decrementTolerance");
    QTest::newRow("zeta 0.2") << 0.2 << 0.01 << 11u << 1 << 0.03;
    QTest::newRow("zeta 0.5") << 0.5 << 0.01 << 12u << 1 << 0.08;
    QTest::newRow("zeta 0.7") << 0.7 << 0.01 << 13u << 2 << -1.0;
    QTest::newRow("zeta 0.2 noise-free") << 0.2 << 0.0 << 0u << 1 << 0.005;
    QTest::newRow("zeta 0.5 noise-free") << 0.5 << 0.0 << 0u << 1 << 0.005;
    QTest::newRow("zeta 0.7 noise-free") << 0.7 << 0.0 << 0u << 1 << -1.0;
}

void TestTuning::secondOrderStep() {
    QFETCH(double, zeta);
    QFETCH(double, sigma);
    QFETCH(std::uint32_t, seed);
    QFETCH(int, peakSamples);
    QFETCH(double, decrementTolerance);
    const double wn = 10, wd = wn * std::sqrt(1 - zeta * zeta), sample = 0.005;
    const auto f = [&](double t) { return SecondOrder(t, zeta, wn); };
    const std::vector<Sample> s = Sampled(f, 5000, 3'000'000, 3'000'000, sigma, seed);
    const Response r = Measure(s, {kT0, kDefaultWindow, std::nullopt});

    QVERIFY(!r.cut);
    QVERIFY2(r.step.overshootPercent.Ok(), r.step.overshootPercent.Why().c_str());
    const double overshoot = 100 * std::exp(-kPi * zeta / std::sqrt(1 - zeta * zeta));
    QVERIFY2(std::fabs(*r.step.overshootPercent.value - overshoot) <= 1.0,
             qPrintable(QString::number(*r.step.overshootPercent.value)));
    QVERIFY2(r.step.peakTime.Ok(), r.step.peakTime.Why().c_str());
    QVERIFY2(std::fabs(*r.step.peakTime.value - kPi / wd) <= peakSamples * sample,
             qPrintable(QString::number(*r.step.peakTime.value)));

    const Reference ref = DenseReference(f, 3.0);
    QVERIFY2(r.step.riseTime.Ok(), r.step.riseTime.Why().c_str());
    QVERIFY2(std::fabs(*r.step.riseTime.value - ref.rise) <= 2 * sample,
             qPrintable(QString("%1 vs %2").arg(*r.step.riseTime.value).arg(ref.rise)));
    QVERIFY2(r.step.settlingTime.Ok(), r.step.settlingTime.Why().c_str());
    QVERIFY2(std::fabs(*r.step.settlingTime.value - ref.settling) <=
                 CrossingTolerance(f, ref.settling, sigma, sample),
             qPrintable(QString("%1 vs %2").arg(*r.step.settlingTime.value).arg(ref.settling)));

    QVERIFY(r.step.dampingFromOvershoot.Ok());
    QVERIFY2(std::fabs(*r.step.dampingFromOvershoot.value - zeta) <= 0.03,
             qPrintable(QString::number(*r.step.dampingFromOvershoot.value)));
    if (decrementTolerance > 0) {
        QVERIFY2(r.step.dampingFromDecrement.Ok(), r.step.dampingFromDecrement.Why().c_str());
        QVERIFY2(std::fabs(*r.step.dampingFromDecrement.value - zeta) <= decrementTolerance,
                 qPrintable(QString::number(*r.step.dampingFromDecrement.value)));
    } else {
        QVERIFY(!r.step.dampingFromDecrement.Ok());
        QCOMPARE(r.step.dampingFromDecrement.reason, Reason::NoOscillation);
    }
    QVERIFY(std::fabs(*r.step.y0.value) < 0.01);
    QVERIFY(std::fabs(*r.step.yf.value - 1) < 0.01);
}

void TestTuning::firstOrderStep() {
    // y = 1 - exp(-t / tau): rise tau ln 9, 2 % settling tau ln 50, no peak.
    const double tau = 0.3, sample = 0.005;
    const auto f = [&](double t) { return t < 0 ? 0.0 : 1 - std::exp(-t / tau); };
    const std::vector<Sample> s = Sampled(f, 5000, 3'000'000, 3'000'000, 0.01, 21);
    const Response r = Measure(s, {kT0, kDefaultWindow, std::nullopt});
    QVERIFY(r.step.overshootPercent.Ok());
    QCOMPARE(*r.step.overshootPercent.value, 0.0);
    QCOMPARE(r.step.peakTime.reason, Reason::NoOvershoot);
    QCOMPARE(r.step.dampingFromOvershoot.reason, Reason::NoOvershoot);
    QVERIFY2(r.step.riseTime.Ok(), r.step.riseTime.Why().c_str());
    QVERIFY2(std::fabs(*r.step.riseTime.value - tau * std::log(9.0)) <=
                 CrossingTolerance(f, tau * std::log(10.0), 0.01, sample),
             qPrintable(QString::number(*r.step.riseTime.value)));
    QVERIFY(r.step.settlingTime.Ok());
    QVERIFY2(std::fabs(*r.step.settlingTime.value - tau * std::log(50.0)) <=
                 CrossingTolerance(f, tau * std::log(50.0), 0.01, sample),
             qPrintable(QString::number(*r.step.settlingTime.value)));
}

void TestTuning::stepAfterStep() {
    // A first step 1.5 s before the marker, still in its before-window, then
    // a second of the same size: the second is measured from its own
    // baseline.
    const double tau = 0.2, sample = 0.005;
    const auto rise = [&](double t) { return t < 0 ? 0.0 : 1 - std::exp(-t / tau); };
    const auto f = [&](double t) { return rise(t + 1.5) + rise(t); };
    const Response r = Measure(Sampled(f, 5000, 3'000'000, 3'000'000, 0.01, 51),
                               {kT0, kDefaultWindow, std::nullopt});
    QVERIFY2(r.step.y0.Ok() && std::fabs(*r.step.y0.value - 1) < 0.01, r.step.y0.Why().c_str());
    QVERIFY2(r.step.riseTime.Ok(), r.step.riseTime.Why().c_str());
    QVERIFY(std::fabs(*r.step.riseTime.value - tau * std::log(9.0)) <=
            CrossingTolerance(rise, tau * std::log(10.0), 0.01, sample));
    QCOMPARE(*r.step.overshootPercent.value, 0.0);

    // Rounded to one decimal as the robot reports it: a level that moves
    // by one digit is no step; one that moves by fifty-one is.
    const auto rounded = [](double level) {
        std::vector<Sample> s;
        for (Micros t = kT0 - 3'000'000; t <= kT0 + 3'000'000; t += 20'000)
            s.push_back({t, t < kT0 + 500'000 ? 3.0 : 3.0 + level});
        return s;
    };
    const Response digit = Measure(rounded(0.1), {kT0, kDefaultWindow, std::nullopt});
    QCOMPARE(digit.step.riseTime.reason, Reason::NoStep);
    const Response fifty = Measure(rounded(5.1), {kT0, kDefaultWindow, std::nullopt});
    QVERIFY2(fifty.step.settlingTime.Ok(), fifty.step.settlingTime.Why().c_str());
    QVERIFY(std::fabs(*fifty.step.settlingTime.value - 0.5) <= 0.02);
}

void TestTuning::sineInNoise_data() {
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<double>("jitter"); // of the sample times, fraction of a period
    QTest::addColumn<double>("hzBefore");
    QTest::addColumn<double>("ampBefore");
    QTest::addColumn<double>("hzAfter");
    QTest::addColumn<double>("ampAfter");
    QTest::addColumn<double>("sigma");
    // Resampling by straight lines between samples flattens a sine that has
    // only seven samples a cycle: its amplitude gets a looser bound there.
    QTest::addColumn<double>("ampTolerance");
    QTest::newRow("7 Hz at 200 Hz") << 200.0 << 0.0 << 7.0 << 1.0 << 7.0 << 1.0 << 0.3 << 0.05;
    QTest::newRow("7 Hz at 50 Hz, jittered")
        << 50.0 << 0.3 << 7.0 << 1.0 << 7.0 << 1.0 << 0.3 << 0.15;
    QTest::newRow("2.3 Hz to 7 Hz, 3x, 1 kHz")
        << 1000.0 << 0.0 << 2.3 << 0.5 << 7.0 << 1.5 << 0.2 << 0.05;
}

void TestTuning::sineInNoise() {
    QFETCH(double, rateHz);
    QFETCH(double, jitter);
    QFETCH(double, hzBefore);
    QFETCH(double, ampBefore);
    QFETCH(double, hzAfter);
    QFETCH(double, ampAfter);
    QFETCH(double, sigma);
    QFETCH(double, ampTolerance);
    const auto f = [&](double t) {
        return t < 0 ? ampBefore * std::sin(2 * kPi * hzBefore * t + 0.4)
                     : ampAfter * std::sin(2 * kPi * hzAfter * t + 1.1);
    };
    const Micros period = static_cast<Micros>(1e6 / rateHz);
    Noise noise(31), shake(32);
    std::vector<Sample> s;
    for (Micros t = kT0 - 3'000'000; t <= kT0 + 3'000'000; t += period) {
        const Micros at = t + static_cast<Micros>(jitter * period * (shake() / 3));
        const Micros clamped = std::clamp(at, t - period / 2 + 1, t + period / 2 - 1);
        s.push_back({clamped, f(static_cast<double>(clamped - kT0) * 1e-6) + sigma * noise()});
    }
    const Response r = Measure(s, {kT0, kDefaultWindow, std::nullopt});
    QVERIFY2(r.before.frequencyHz.Ok(), r.before.frequencyHz.Why().c_str());
    QVERIFY2(r.after.frequencyHz.Ok(), r.after.frequencyHz.Why().c_str());
    QVERIFY2(std::fabs(*r.before.frequencyHz.value - hzBefore) <= 0.1,
             qPrintable(QString::number(*r.before.frequencyHz.value)));
    QVERIFY2(std::fabs(*r.after.frequencyHz.value - hzAfter) <= 0.1,
             qPrintable(QString::number(*r.after.frequencyHz.value)));
    QVERIFY(std::fabs(*r.before.amplitude.value / ampBefore - 1) <= ampTolerance);
    QVERIFY(std::fabs(*r.after.amplitude.value / ampAfter - 1) <= ampTolerance);
    // RMS about the mean: A^2 / 2 of the sine plus the noise's sigma^2.
    const double rmsBefore = std::sqrt(ampBefore * ampBefore / 2 + sigma * sigma);
    const double rmsAfter = std::sqrt(ampAfter * ampAfter / 2 + sigma * sigma);
    QVERIFY(std::fabs(*r.ratio.rms.value / (rmsAfter / rmsBefore) - 1) <= 0.1);
    QVERIFY(std::fabs(*r.ratio.frequencyHz.value - hzAfter / hzBefore) <= 0.05);
    QVERIFY(std::fabs(*r.ratio.amplitude.value / (ampAfter / ampBefore) - 1) <= 2 * ampTolerance);
    QVERIFY(std::fabs(*r.after.mean.value) < 0.05);
    // An oscillation about a steady level is no step.
    QCOMPARE(r.step.riseTime.reason, Reason::NoStep);
    QCOMPARE(r.step.overshootPercent.reason, Reason::NoStep);
}

void TestTuning::notMeasurable_data() {
    QTest::addColumn<Micros>("period");
    QTest::addColumn<Micros>("window");
    QTest::addColumn<Micros>("holeFrom"); // relative to the marker; no samples in [from, to)
    QTest::addColumn<Micros>("holeTo");
    QTest::addColumn<Reason>("before");
    QTest::addColumn<Reason>("after");
    QTest::addColumn<Reason>("step");
    QTest::newRow("gap after") << Micros(10'000) << kDefaultWindow << Micros(1'000'000)
                               << Micros(1'400'000) << Reason::Measured << Reason::Gap
                               << Reason::Gap;
    QTest::newRow("gap before") << Micros(10'000) << kDefaultWindow << Micros(-2'000'000)
                                << Micros(-1'500'000) << Reason::Gap << Reason::Measured
                                << Reason::Measured;
    QTest::newRow("nothing since the marker")
        << Micros(10'000) << kDefaultWindow << Micros(0) << Micros(4'000'000) << Reason::Measured
        << Reason::TooFewSamples << Reason::TooFewSamples;
    QTest::newRow("10 Hz in 0.5 s")
        << Micros(100'000) << kMinWindow << Micros(0) << Micros(0) << Reason::TooFewSamples
        << Reason::TooFewSamples << Reason::TooFewSamples;
}

void TestTuning::notMeasurable() {
    QFETCH(Micros, period);
    QFETCH(Micros, window);
    QFETCH(Micros, holeFrom);
    QFETCH(Micros, holeTo);
    QFETCH(Reason, before);
    QFETCH(Reason, after);
    QFETCH(Reason, step);
    const auto f = [](double t) { return t < 0 ? 0.0 : 1 - std::exp(-t / 0.2); };
    std::vector<Sample> s;
    for (const Sample& x : Sampled(f, period, 3'000'000, 3'000'000, 0.01, 41))
        if (x.time - kT0 < holeFrom || x.time - kT0 >= holeTo)
            s.push_back(x);
    const Response r = Measure(s, {kT0, window, std::nullopt});
    const auto check = [](const Value& v, Reason expected) {
        if (expected == Reason::Measured) {
            QVERIFY2(v.Ok(), v.Why().c_str());
        } else {
            QVERIFY(!v.value.has_value());
            QCOMPARE(v.reason, expected);
            QVERIFY(!v.Why().empty());
        }
    };
    for (const Value* v : {&r.before.mean, &r.before.rms, &r.before.peakToPeak})
        check(*v, before);
    for (const Value* v : {&r.after.mean, &r.after.rms, &r.after.peakToPeak})
        check(*v, after);
    for (const Value* v : {&r.step.riseTime, &r.step.settlingTime, &r.step.overshootPercent})
        check(*v, step);
    // A ratio needs both windows.
    if (before != Reason::Measured || after != Reason::Measured)
        QVERIFY(!r.ratio.rms.Ok());
    if (after == Reason::Gap)
        QVERIFY(r.after.mean.detail.find("from") != std::string::npos);
}

void TestTuning::spectrumOfSines_data() {
    // Sines of known frequency and amplitude in Gaussian noise, three
    // seconds as the robot sends them: at 20 and at 200 samples a second.
    // The frequencies and amplitudes are listed strongest first.
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<QList<double>>("hz");
    QTest::addColumn<QList<double>>("amp");
    QTest::addColumn<double>("sigma");
    QTest::newRow("2 and 5.5 Hz at 20 Hz") << 20.0 << QList{2.0, 5.5} << QList{1.0, 0.5} << 0.05;
    QTest::newRow("1.3 and 7.1 Hz at 20 Hz") << 20.0 << QList{1.3, 7.1} << QList{0.8, 0.3} << 0.1;
    QTest::newRow("3, 40 and 71 Hz at 200 Hz")
        << 200.0 << QList{40.0, 3.0, 71.0} << QList{1.0, 0.6, 0.25} << 0.2;
    QTest::newRow("a 9 Hz wobble at 200 Hz, noise-free")
        << 200.0 << QList{9.0} << QList{2.0} << 0.0;
}

void TestTuning::spectrumOfSines() {
    QFETCH(double, rateHz);
    QFETCH(QList<double>, hz);
    QFETCH(QList<double>, amp);
    QFETCH(double, sigma);
    constexpr double kSeconds = 3;
    const Micros period = static_cast<Micros>(1e6 / rateHz);
    std::vector<Sample> s;
    Noise noise(53);
    for (Micros t = 0; t <= static_cast<Micros>(kSeconds * 1e6); t += period) {
        const double x = static_cast<double>(t) * 1e-6;
        double v = 0.2 * x + 3; // a slow drift on a level, which the detrending takes out
        for (qsizetype i = 0; i < hz.size(); ++i)
            v += amp[i] * std::sin(2 * kPi * hz[i] * x + 0.5 + i);
        s.push_back({kT0 + t, v + sigma * noise()});
    }
    const Spectrum sp = AmplitudeSpectrum(s);
    QVERIFY(!sp.why);
    // Bins from 0 to the Nyquist frequency.
    QVERIFY(std::fabs(sp.binHz * static_cast<double>(sp.amplitude.size() - 1) - rateHz / 2) <
            1e-9 * rateHz);
    QCOMPARE(sp.peaks.size(), static_cast<std::size_t>(hz.size()));
    // A Hann-windowed bin of Gaussian noise has a magnitude of about
    // 2 sigma sqrt(sum w^2) / sum w = 2 sigma sqrt(3 / 2 / m) in these
    // units; four of those bound it. The interpolated peak is within 2 %
    // of a noise-free sine's amplitude, and within a twentieth of the
    // unpadded resolution (1 / span) of its frequency.
    const double m = static_cast<double>(s.size());
    const double noiseBin = 2 * sigma * std::sqrt(1.5 / m);
    for (qsizetype i = 0; i < hz.size(); ++i) {
        const SpectrumPeak& p = sp.peaks[static_cast<std::size_t>(i)];
        QVERIFY2(std::fabs(p.frequencyHz - hz[i]) <= 0.05 / kSeconds + 2 * noiseBin / amp[i],
                 qPrintable(QStringLiteral("%1 Hz for %2").arg(p.frequencyHz).arg(hz[i])));
        QVERIFY2(std::fabs(p.amplitude - amp[i]) <= 0.02 * amp[i] + 4 * noiseBin,
                 qPrintable(QStringLiteral("%1 for %2").arg(p.amplitude).arg(amp[i])));
        // The bin nearest the peak shows it too (the plot draws the bins).
        const auto k = static_cast<std::size_t>(std::lround(hz[i] / sp.binHz));
        QVERIFY(sp.amplitude[k] > 0.8 * amp[i] - 4 * noiseBin);
    }
    // The strongest peak is the dominant oscillation.
    const Oscillation o = DominantOscillation(s);
    QCOMPARE(o.frequencyHz.value.value_or(-1), sp.peaks.front().frequencyHz);
    // Far from every sine, only the noise (and the window's skirt) is left.
    const auto far = static_cast<std::size_t>(std::lround((rateHz / 2 - 0.5) / sp.binHz));
    QVERIFY(sp.amplitude[far] < 4 * noiseBin + 0.01 * amp.front());
}

void TestTuning::spectrumOfTooLittle() {
    // Seven samples: no spectrum, and why.
    std::vector<Sample> few;
    for (int i = 0; i < 7; ++i)
        few.push_back({kT0 + i * 50'000, std::sin(i)});
    const Spectrum none = AmplitudeSpectrum(few);
    QCOMPARE(none.why, std::optional(Reason::TooFewSamples));
    QVERIFY(none.amplitude.empty());
    QVERIFY(none.peaks.empty());
    // A level held for three seconds has bins (all but nothing) and no peak.
    std::vector<Sample> level;
    for (int i = 0; i <= 60; ++i)
        level.push_back({kT0 + i * 50'000, 0.37});
    const Spectrum flat = AmplitudeSpectrum(level);
    QVERIFY(!flat.why);
    QVERIFY(!flat.amplitude.empty());
    QVERIFY(flat.peaks.empty());
    for (double a : flat.amplitude)
        QVERIFY(a < 1e-12);
}

void TestTuning::roundingIsNoOscillation_data() {
    // Samples at `rateHz` across the marker: `even` at even samples, `odd`
    // at odd ones, plus slope * t and a sine (t in seconds from the marker).
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<double>("even");
    QTest::addColumn<double>("odd");
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("sineAmp");
    QTest::addColumn<double>("sineHz"); // 0: no oscillation is there to find
    // Constants of decimals that binary does not hold exactly, of several
    // magnitudes: whatever their windows' spectra show is rounding.
    const double constants[] = {0.37, 1.1, 123.45, 1e-6 * 3.3, -2.5e5 + 0.1, 1e6, 1e-6, -7.77e12};
    for (const double rate : {200.0, 50.0})
        for (const double c : constants)
            QTest::addRow("constant %g at %g Hz", c, rate) << rate << c << c << 0.0 << 0.0 << 0.0;
    // One unit in the last place apart (0.3 and 0.1 * 3), sample by sample.
    QTest::newRow("0.3 and 0.1 x 3 alternating") << 200.0 << 0.3 << 0.1 * 3 << 0.0 << 0.0 << 0.0;
    // Straight lines of decimals: each value off the line by its rounding.
    QTest::newRow("0.37 + 1.1 t at 1 kHz") << 1000.0 << 0.37 << 0.37 << 1.1 << 0.0 << 0.0;
    QTest::newRow("123.45 - 0.01 t") << 200.0 << 123.45 << 123.45 << -0.01 << 0.0 << 0.0;
    // Real oscillations, small beside the level they ride on.
    QTest::newRow("1e-9 at 3.7 Hz on 1") << 200.0 << 1.0 << 1.0 << 0.0 << 1e-9 << 3.7;
    QTest::newRow("1e-9 at 3.7 Hz on 1, 1 kHz") << 1000.0 << 1.0 << 1.0 << 0.0 << 1e-9 << 3.7;
    QTest::newRow("1e-6 at 5.3 Hz on 1e6") << 200.0 << 1e6 << 1e6 << 0.0 << 1e-6 << 5.3;
    QTest::newRow("1e-9 at 2.1 Hz on 1 + 0.5 t") << 200.0 << 1.0 << 1.0 << 0.5 << 1e-9 << 2.1;
}

void TestTuning::roundingIsNoOscillation() {
    QFETCH(double, rateHz);
    QFETCH(double, even);
    QFETCH(double, odd);
    QFETCH(double, slope);
    QFETCH(double, sineAmp);
    QFETCH(double, sineHz);
    const Micros period = static_cast<Micros>(1e6 / rateHz);
    std::vector<Sample> s;
    int i = 0;
    for (Micros t = kT0 - kDefaultWindow; t <= kT0 + kDefaultWindow; t += period, ++i) {
        const double x = static_cast<double>(t - kT0) * 1e-6;
        double v = i % 2 == 0 ? even : odd;
        if (slope != 0)
            v += slope * x;
        if (sineAmp != 0)
            v += sineAmp * std::sin(2 * kPi * sineHz * x + 0.7);
        s.push_back({t, v});
    }
    const Response r = Measure(s, {kT0, kDefaultWindow, std::nullopt});
    for (const WindowStats* w : {&r.before, &r.after}) {
        QVERIFY2(w->mean.Ok(), w->mean.Why().c_str());
        if (sineHz == 0) {
            QVERIFY2(!w->frequencyHz.Ok(), qPrintable(QString("%1 Hz of amplitude %2")
                                                          .arg(*w->frequencyHz.value)
                                                          .arg(w->amplitude.value.value_or(0))));
            QCOMPARE(w->frequencyHz.reason, Reason::NoOscillation);
            QCOMPARE(w->amplitude.reason, Reason::NoOscillation);
        } else {
            QVERIFY2(w->frequencyHz.Ok(), w->frequencyHz.Why().c_str());
            QVERIFY2(std::fabs(*w->frequencyHz.value - sineHz) <= 0.1,
                     qPrintable(QString::number(*w->frequencyHz.value)));
            QVERIFY2(std::fabs(*w->amplitude.value / sineAmp - 1) <= 0.05,
                     qPrintable(QString::number(*w->amplitude.value)));
        }
    }
    // Neither window has an oscillation to compare.
    if (sineHz == 0)
        QVERIFY(!r.ratio.frequencyHz.Ok());
}

void TestTuning::cutByNextMarker() {
    // 0 before the marker, 2 until the next marker of the key one second
    // later, 5 after it: the after-window holds only the 2s.
    std::vector<Sample> s;
    for (Micros t = kT0 - 3'000'000; t <= kT0 + 3'000'000; t += 10'000)
        s.push_back({t, t < kT0 ? 0.0 : t < kT0 + 1'000'000 ? 2.0 : 5.0});
    const Response r = Measure(s, {kT0, kDefaultWindow, kT0 + 1'000'000});
    QVERIFY(r.cut);
    QCOMPARE(r.afterEnd, kT0 + 1'000'000);
    QCOMPARE(r.after.samples, std::size_t(100));
    QCOMPARE(*r.after.mean.value, 2.0);
    QCOMPARE(*r.after.peakToPeak.value, 0.0);
    for (const Value* v : {&r.step.yf, &r.step.riseTime, &r.step.settlingTime,
                           &r.step.overshootPercent, &r.step.peakTime})
        QCOMPARE(v->reason, Reason::CutByNextMarker);
    QVERIFY(r.step.y0.Ok());
    QVERIFY(!SteadyStateError(r, 2.0).Ok());

    // A next marker beyond the window does not cut it.
    const Response whole = Measure(s, {kT0, kMinWindow, kT0 + 1'000'000});
    QVERIFY(!whole.cut);
    QCOMPARE(whole.afterEnd, kT0 + kMinWindow);
    QCOMPARE(*whole.step.yf.value, 2.0);
}

namespace {

// A sine of `hz` and amplitude `amp` sampled every `period` for `seconds`,
// with Gaussian noise of deviation `sigma`.
std::vector<Sample> Sine(double hz, double amp, Micros period, double seconds, double sigma,
                         std::uint32_t seed) {
    Noise noise(seed);
    std::vector<Sample> s;
    for (Micros t = 0; t <= static_cast<Micros>(seconds * 1e6); t += period)
        s.push_back({t, amp * std::sin(2 * kPi * hz * static_cast<double>(t) * 1e-6 + 0.3) +
                            sigma * noise()});
    return s;
}

} // namespace

void TestTuning::windowsAfterOthers() {
    // A loud 7 Hz window of 3001 points, then a quiet 2.3 Hz one of 2101
    // that takes the same FFT length (4096), then one of another length:
    // each is measured as if it came first (what one window leaves in the
    // padding or the buffers must not reach the next).
    struct Case {
        double hz, amp;
        Micros period;
        double seconds;
    };
    const Case cases[] = {{7.0, 10.0, 1000, 3.0},
                          {2.3, 1.0, 1000, 2.1},
                          {7.0, 1.0, 5000, 3.0},
                          {2.3, 1.0, 1000, 2.1}};
    for (const Case& c : cases) {
        const Oscillation o = DominantOscillation(Sine(c.hz, c.amp, c.period, c.seconds, 0.2, 41));
        QVERIFY2(o.frequencyHz.Ok(), o.frequencyHz.Why().c_str());
        QVERIFY2(std::fabs(*o.frequencyHz.value - c.hz) <= 0.1,
                 qPrintable(QString("%1 Hz for %2").arg(*o.frequencyHz.value).arg(c.hz)));
        QVERIFY2(std::fabs(*o.amplitude.value / c.amp - 1) <= 0.05,
                 qPrintable(QString("amplitude %1 for %2").arg(*o.amplitude.value).arg(c.amp)));
    }
    // Steps of two smoothing widths (1 % and 3 % noise) and lengths, one
    // after the other: each overshoot within a point of the closed form.
    for (const double sigma : {0.03, 0.01, 0.03}) {
        for (const Micros window : {kDefaultWindow, Micros(2'000'000)}) {
            const double zeta = 0.3;
            const auto f = [&](double t) { return SecondOrder(t, zeta, 10); };
            const Response r =
                Measure(Sampled(f, 5000, window, window, sigma, 17), {kT0, window, std::nullopt});
            const double overshoot = 100 * std::exp(-kPi * zeta / std::sqrt(1 - zeta * zeta));
            QVERIFY2(r.step.overshootPercent.Ok(), r.step.overshootPercent.Why().c_str());
            QVERIFY2(std::fabs(*r.step.overshootPercent.value - overshoot) <= 1.0,
                     qPrintable(QString::number(*r.step.overshootPercent.value)));
        }
    }
}

void TestTuning::twoThreadsAtOnce() {
    // The live engine measures on a worker thread while a review loads on
    // another: two threads measure at once, each its own step response with
    // an FFT length of its own (first used here, so both make plans at
    // once) and a smoothing width of its own, many times over. Each result
    // is its known answer, and the same every time.
    struct Run {
        double zeta, sigma;
        Micros period, window;
        std::vector<Sample> samples;
        std::vector<Response> results;
    };
    Run runs[] = {{0.2, 0.01, 667, 3'000'000, {}, {}},   // 4498 points: 8192
                  {0.4, 0.02, 4000, 5'000'000, {}, {}}}; // 1251 points: 2048, wider smoothing
    for (Run& run : runs) {
        const auto f = [&](double t) { return SecondOrder(t, run.zeta, 10); };
        run.samples = Sampled(f, run.period, run.window, run.window, run.sigma, 45);
    }
    constexpr int kTimes = 100;
    {
        std::vector<std::jthread> threads;
        for (Run& run : runs)
            threads.emplace_back([&run] {
                for (int i = 0; i < kTimes; ++i)
                    run.results.push_back(Measure(run.samples, {kT0, run.window, std::nullopt}));
            });
    }
    for (const Run& run : runs) {
        QCOMPARE(run.results.size(), std::size_t(kTimes));
        const Response& first = run.results.front();
        const double overshoot =
            100 * std::exp(-kPi * run.zeta / std::sqrt(1 - run.zeta * run.zeta));
        QVERIFY2(first.step.overshootPercent.Ok(), first.step.overshootPercent.Why().c_str());
        QVERIFY2(std::fabs(*first.step.overshootPercent.value - overshoot) <= 1.0,
                 qPrintable(QString::number(*first.step.overshootPercent.value)));
        QVERIFY2(first.after.frequencyHz.Ok(), first.after.frequencyHz.Why().c_str());
        for (const Response& r : run.results) {
            QCOMPARE(r.step.overshootPercent.value, first.step.overshootPercent.value);
            QCOMPARE(r.step.settlingTime.value, first.step.settlingTime.value);
            QCOMPARE(r.after.frequencyHz.value, first.after.frequencyHz.value);
            QCOMPARE(r.before.rms.value, first.before.rms.value);
        }
    }
}

void TestTuning::whyTranslated_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("translated");
    // The sample at the marker and two after it: the after-window's mean.
    QTest::newRow("two arguments") << 0 << "too few samples (3 samples, at least 8 needed)"
                                   << "<too few samples> [need 8, have 3]";
    // The next marker 1 s after this one: the rise time.
    QTest::newRow("one argument") << 1 << "window cut by the next marker (after 1.000 s)"
                                  << "<window cut by the next marker> [<after 1.000 s>]";
    // The tracking error of a command whose text is no number.
    QTest::newRow("no detail") << 2 << "the setpoint is not a number"
                               << "<the setpoint is not a number>";
}

void TestTuning::whyTranslated() {
    QFETCH(int, which);
    QFETCH(QString, english);
    QFETCH(QString, translated);
    const auto f = [](double t) { return t < 0 ? 0.0 : 1.0; };
    Value v;
    if (which == 0) {
        std::vector<Sample> s = Sampled(f, 10'000, 2'000'000, 0, 0, 1);
        for (Micros t : {100'000, 200'000})
            s.push_back({kT0 + t, 1.0});
        v = Measure(s, {kT0, 500'000, std::nullopt}).after.mean;
    } else if (which == 1) {
        const auto s = Sampled(f, 10'000, 3'000'000, 3'000'000, 0, 1);
        v = Measure(s, {kT0, kDefaultWindow, kT0 + 1'000'000}).step.riseTime;
    } else {
        const auto s = Sampled(f, 10'000, 3'000'000, 3'000'000, 0, 1);
        const std::optional<Value> e =
            TrackingErrorFor("A2", "fast", "24", Measure(s, {kT0, kDefaultWindow, std::nullopt}));
        QVERIFY(e.has_value());
        v = *e;
    }
    QVERIFY(!v.Ok());
    QCOMPARE(QString::fromStdString(v.Why()), english);
    QCOMPARE(QString::fromStdString(v.Why(Bracketed)), translated);
}

void TestTuning::windowOutOfRange() {
    const std::vector<Sample> s = {{0, 1}, {1, 2}};
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Measure(s, {kT0, kMinWindow - 1, {}}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Measure(s, {kT0, kMaxWindow + 1, {}}));
}

void TestTuning::steadyStateError() {
    // A first-order response settling at 0.9 of a setpoint of 1.
    const auto f = [](double t) { return t < 0 ? 0.0 : 0.9 * (1 - std::exp(-t / 0.2)); };
    const Response r = Measure(Sampled(f, 10'000, 3'000'000, 3'000'000, 0.0, 1),
                               {kT0, kDefaultWindow, std::nullopt});
    const Value e = SteadyStateError(r, 1.0);
    QVERIFY(e.Ok());
    QVERIFY(std::fabs(*e.value - 0.1) < 1e-3);
}

void TestTuning::responsesTable() {
    // Forward at 3 s (A2/14) and the measured speed (24) following it to 12
    // with tau 0.25 s; a CCD list key (71) that carries no numbers; the
    // setpoint echo (22); a console line at 8 s, once the speed is steady,
    // that is a marker without a key.
    using station::session::Direction;
    using station::session::RowStatus;
    using station::session::SessionRow;
    std::vector<SessionRow> rows;
    for (Micros t = 0; t <= 12'000'000; t += 20'000) {
        const double s = static_cast<double>(t - 3'000'000) * 1e-6;
        const double speed = s < 0 ? 0.0 : 12 * (1 - std::exp(-s / 0.25));
        if (t == 3'000'000)
            rows.push_back({t, Direction::Tx, RowStatus::Ok, "A2", "14"});
        if (t == 8'000'000)
            rows.push_back({t, Direction::Tx, RowStatus::Ok, "", "hello"});
        rows.push_back({t, Direction::Rx, RowStatus::Ok, "24", std::to_string(speed)});
        rows.push_back({t, Direction::Rx, RowStatus::Ok, "22", s < 0 ? "0" : "14"});
        rows.push_back({t, Direction::Rx, RowStatus::Ok, "71", "1,2,3"});
    }
    QCOMPARE(NumericKeys(rows), (std::vector<std::string>{"22", "24"}));

    const std::string csv = ResponsesCsv(rows, {kDefaultWindow, {"24"}});
    std::istringstream in(csv);
    std::string line;
    std::vector<std::vector<std::string>> table;
    while (std::getline(in, line))
        table.push_back(SplitCsvLine(line));
    QCOMPARE(table.size(), std::size_t(3)); // header and two markers
    const std::vector<std::string>& header = table[0];
    QCOMPARE(header.size(), 2 + MeasureColumns().size() + 1);
    QCOMPARE(header[0], std::string("time_s"));
    QCOMPARE(header[1], std::string("payload"));
    QCOMPARE(header.back(), std::string("24_notes"));
    const auto cell = [&](std::size_t row, const std::string& name) {
        const auto it = std::find(header.begin(), header.end(), name);
        if (it == header.end() || table[row].size() != header.size())
            return std::string("<missing>");
        return table[row][static_cast<std::size_t>(it - header.begin())];
    };
    QCOMPARE(cell(1, "time_s"), std::string("3.000000"));
    QCOMPARE(cell(1, "payload"), std::string("A2/14"));
    QVERIFY(std::fabs(std::stod(cell(1, "24_steady_error")) - 2.0) < 0.05);
    QVERIFY(std::fabs(std::stod(cell(1, "24_rise_s")) - 0.25 * std::log(9.0)) <= 0.04);
    QCOMPARE(cell(1, "24_overshoot_pct"), std::string("0"));
    QCOMPARE(cell(1, "24_peak_s"), std::string(""));
    QVERIFY(cell(1, "24_notes").find("peak_s: no overshoot") != std::string::npos);
    // The console line is no setpoint: no steady error, and its window is
    // not cut by the keyed marker before it.
    QCOMPARE(cell(2, "payload"), std::string("hello"));
    QCOMPARE(cell(2, "24_steady_error"), std::string(""));
    QVERIFY(cell(2, "24_notes").find("cut") == std::string::npos);
    QCOMPARE(cell(2, "24_rise_s"), std::string(""));
    QVERIFY(cell(2, "24_notes").find("rise_s: no step") != std::string::npos);

    // Every numeric key when none is chosen.
    const std::string all = ResponsesCsv(rows, {});
    QVERIFY(all.find("22_mean_before") != std::string::npos);
    QVERIFY(all.find("24_mean_before") != std::string::npos);
    QVERIFY(all.find("71_") == std::string::npos);
}

namespace {

// A robot-like recording: the speed (24) and yaw rate (06) with noise at
// `rate` samples a second, the setpoint echo (22), and frames sent at odd
// times: Forward and Turn steps close together (cutting each other's
// windows), two at one time, one exactly a window after another of its
// code, a parameter write and console lines.
std::vector<station::session::SessionRow> BusyRecording(int rate, std::uint32_t seed) {
    using station::session::Direction;
    using station::session::RowStatus;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 0.3);
    std::vector<Micros> sent = {1'000'000, 1'800'000, 1'800'000, 2'300'000,  4'800'000,
                                5'300'000, 9'000'000, 9'050'000, 12'000'000, 15'000'000};
    const std::vector<std::string> codes = {"A2", "A3", "A2", "B1", "A2", "", "A3", "A3", "A2", ""};
    std::vector<station::session::SessionRow> rows;
    std::size_t next = 0;
    double speed = 0, yaw = 0, target = 0, turn = 0;
    const Micros step = 1'000'000 / rate;
    for (Micros t = 0; t <= 20'000'000; t += step) {
        while (next < sent.size() && sent[next] <= t) {
            const std::string& code = codes[next];
            const std::string value = std::to_string(int(next) * 7 - 20);
            if (code == "A2")
                target = double(next) * 7 - 20;
            if (code == "A3")
                turn = double(next) * 7 - 20;
            rows.push_back({sent[next], Direction::Tx, RowStatus::Ok, code,
                            code.empty() ? "hello " + value : value});
            ++next;
        }
        speed += (target - speed) * double(step) / 250'000.0;
        yaw += (turn - yaw) * double(step) / 150'000.0;
        rows.push_back(
            {t, Direction::Rx, RowStatus::Ok, "24", std::to_string(speed + noise(random))});
        rows.push_back(
            {t, Direction::Rx, RowStatus::Ok, "06", std::to_string(yaw + noise(random))});
        rows.push_back({t, Direction::Rx, RowStatus::Ok, "22", std::to_string(target)});
    }
    return rows;
}

std::string Streamed(const std::vector<station::session::SessionRow>& rows,
                     std::vector<std::string> keys, Micros window) {
    ResponsesTable table(std::move(keys), window);
    std::string out;
    table.Header(out);
    for (const auto& row : rows)
        table.Add(row, out);
    table.Finish(out);
    return out;
}

} // namespace

// The table written as the rows come is the table of the whole recording,
// line for line: the same cuts, the same windows, the same notes.
void TestTuning::responsesStreamedAsTheWholeTable_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<qlonglong>("window");
    QTest::newRow("200 per second, 3 s") << 200 << qlonglong(kDefaultWindow);
    QTest::newRow("20 per second, 3 s") << 20 << qlonglong(kDefaultWindow);
    QTest::newRow("200 per second, 0.5 s") << 200 << qlonglong(kMinWindow);
    QTest::newRow("20 per second, 30 s") << 20 << qlonglong(kMaxWindow);
}

void TestTuning::responsesStreamedAsTheWholeTable() {
    QFETCH(int, rate);
    QFETCH(qlonglong, window);
    const auto rows = BusyRecording(rate, 35);
    const std::vector<std::string> keys = {"24", "06", "22"};
    const std::string whole = ResponsesCsv(rows, {Micros(window), keys});
    QCOMPARE(std::count(whole.begin(), whole.end(), '\n'), std::ptrdiff_t(11));
    const std::string streamed = Streamed(rows, keys, Micros(window));
    if (streamed != whole) {
        std::istringstream a(whole), b(streamed);
        std::string la, lb;
        for (int n = 0; std::getline(a, la) && std::getline(b, lb); ++n)
            QVERIFY2(la == lb, (std::to_string(n) + "\n" + la + "\n" + lb).c_str());
    }
    QCOMPARE(streamed.size(), whole.size());
}

// A long recording with a frame sent every 0.1 s: what the table holds
// stays at what a window reaches, and each line is out long before the end.
void TestTuning::responsesStreamedInBoundedMemory() {
    using station::session::Direction;
    using station::session::RowStatus;
    ResponsesTable table({"24"}, kDefaultWindow);
    std::string out;
    std::size_t held = 0, lines = 0;
    const int rate = 200;
    for (Micros t = 0; t < 2'000'000'000; t += 1'000'000 / rate) {
        if (t % 100'000 == 0)
            table.Add({t, Direction::Tx, RowStatus::Ok, t % 200'000 ? "A2" : "A3", "1"}, out);
        table.Add({t, Direction::Rx, RowStatus::Ok, "24", "1.5"}, out);
        table.Add({t, Direction::Rx, RowStatus::Ok, "99", "2"}, out); // not measured
        held = std::max(held, table.Held());
        lines += std::size_t(std::count(out.begin(), out.end(), '\n'));
        out.clear();
    }
    table.Finish(out);
    lines += std::size_t(std::count(out.begin(), out.end(), '\n'));
    QCOMPARE(lines, std::size_t(20'000));
    // Two windows of samples (before and after), the markers of one window,
    // and a few to spare.
    const std::size_t bound = 2 * 3 * rate + 3 * 10 + 10;
    QVERIFY2(held <= bound, std::to_string(held).c_str());
}

QTEST_APPLESS_MAIN(TestTuning)
#include "tst_tuning.moc"
