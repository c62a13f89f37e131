// A sweep of robot-sim's angle loop through the balance angle (A1), sent by
// the station's automatic sender and answered by the simulated robot stepped
// in process at its 5 ms period, reporting pitch (02) and the balance PWM
// (11) every period: at the default gains the sweep completes upright and
// its phase margin agrees with the linear model of the angle loop at small
// angles (sim/README.md); lowering the angle loop's D gain lowers the
// measured margin.
#include "parameters.h"
#include "robot.h"
#include "sweep/auto_sender.h"
#include "sweep/frequency_response.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <utility>

using namespace station;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Run {
    sweep::FrequencyResponse response;
    double worstPitch = 0;
    bool fell = false;
    std::optional<sweep::EndReason> end;
};

Run SweepAngleLoop(double angleD, double amplitude) {
    robotsim::Robot robot(5);
    robot.Params().Set(robotsim::Param::AngleD, angleD);
    // Settle first: the sweep starts from rest.
    for (int k = 0; k < 400; ++k)
        robot.Step();
    sweep::AutoSender sender;
    sweep::SenderPlan plan;
    plan.loop = sweep::Loop::Angle;
    plan.heldText = "0";
    sweep::SweepSeries series;
    series.loop = sweep::Loop::Angle;
    const auto apply = [&](sweep::Effects& fx, std::int64_t now) {
        for (const std::string& payload : fx.sends) {
            const double v = std::stod(payload.substr(3));
            robot.Params().Set(robotsim::Param::BalanceAngle, v);
            series.sent.push_back({now, v});
        }
        fx.Clear();
    };
    sweep::Effects fx;
    std::int64_t now = 0;
    sweep::ChirpPlan chirp;
    chirp.amplitude = amplitude;
    sender.Start(std::make_unique<sweep::ChirpSchedule>(chirp), plan, true, now, fx);
    apply(fx, now);
    Run run;
    for (int tail = 0; tail < 400;) {
        robot.Step();
        now += 5000;
        const robotsim::Readings& r = robot.Current();
        char pitch[32], pwm[32];
        std::snprintf(pitch, sizeof pitch, "%.4f", r.angleDeg[1]);
        std::snprintf(pwm, sizeof pwm, "%.3f", r.pwm);
        sender.Received("02", pitch, now, fx);
        sender.Received("11", pwm, now, fx);
        sender.Received("81", r.emergencyStop ? "1" : "0", now, fx);
        series.tracked.push_back({now, r.angleDeg[1]});
        series.output.push_back({now, r.pwm});
        run.worstPitch = std::max(run.worstPitch, std::fabs(r.angleDeg[1]));
        run.fell = run.fell || robot.Fallen();
        sender.Tick(now, fx);
        apply(fx, now);
        if (!sender.Running())
            ++tail;
    }
    run.end = sender.LastEnd();
    const robotsim::ParameterSet& p = robot.Params();
    sweep::AnalysisOptions options;
    options.fMin = 0.2;
    options.fMax = 8;
    options.controller = sweep::AngleController{
        p.Get(robotsim::Param::AngleP), p.Get(robotsim::Param::AngleI),
        p.Get(robotsim::Param::AngleD), p.Get(robotsim::Param::AngleStatic), false};
    run.response = sweep::Analyse(series, options);
    return run;
}

// The linear model of robot-sim's angle loop at small angles (sim/README.md),
// broken at the balance PWM u: wheels v' = kA u - kB v, body
// l theta'' = g theta - v'; the angle loop's P and D on pitch and gyro rate
// in degrees; the speed loop's PI on the measured speed (cm/s, the mean
// over 20 periods, low-passed by C4) shifting the angle target; the 5 ms
// period's hold as half a period of delay. u = -P A1 + G u, so L = -G.
std::complex<double> ModelL(double hz, double p, double d) {
    const double kA = 0.01, kB = 1, l = 0.15, g = 9.81, period = 0.005;
    const double speedP = 0.1, speedI = 0.05, speedFilter = 0.7, window = 20 * period;
    const std::complex<double> s(0, 2 * kPi * hz), z = std::exp(s * period);
    const std::complex<double> pitch = -kA * s / ((s + kB) * (l * s * s - g)); // rad per PWM
    const std::complex<double> speed = kA / (s + kB);                          // m/s per PWM
    const std::complex<double> mean = (1.0 - std::exp(-s * window)) / (s * window);
    const std::complex<double> filter = (1 - speedFilter) / (1.0 - speedFilter / z);
    const std::complex<double> integral = speedI * period / (1.0 - 1.0 / z);
    const double degrees = 180 / kPi;
    std::complex<double> G =
        degrees * (p + d * s) * pitch + p * (speedP + integral) * 100.0 * filter * mean * speed;
    G *= std::exp(-s * period / 2.0);
    return -G;
}

// The model's gain crossover (scanning up from 0.2 Hz) and phase margin.
std::pair<double, double> ModelMargin(double p, double d) {
    double f = 0.2;
    while (std::abs(ModelL(f * 1.001, p, d)) > 1 && f < 20)
        f *= 1.001;
    return {f, std::remainder(180 + std::arg(ModelL(f, p, d)) * 180 / kPi, 360)};
}

} // namespace

class TestSimSweep : public QObject {
    Q_OBJECT

private slots:
    void angleLoopAtDefaultGains();
};

// At the default gains a 1 degree chirp of the balance angle from 0.2 to
// 8 Hz over 60 s completes upright within the 5 degree pitch limit; the
// phase margin read from it agrees with the model's within 5 degrees and
// its gain crossover within 10 %; with D lowered from 3 to 2.4 (at half the
// amplitude, which keeps the lighter-damped loop within the limit) the
// measured margin falls as the model's does.
void TestSimSweep::angleLoopAtDefaultGains() {
    const Run run = SweepAngleLoop(3, 1);
    QVERIFY(run.end);
    QCOMPARE(int(*run.end), int(sweep::EndReason::Completed));
    QVERIFY(!run.fell);
    QVERIFY(run.worstPitch < 5);
    QVERIFY2(run.response.error.empty(), run.response.error.c_str());
    const sweep::Margins& m = run.response.margins;
    QVERIFY2(m.phaseMarginDeg.value, m.phaseMarginDeg.reason.c_str());
    const auto [crossover, margin] = ModelMargin(40, 3);
    QVERIFY2(
        std::fabs(*m.phaseMarginDeg.value - margin) < 5,
        qPrintable(QString("phase margin %1, model %2").arg(*m.phaseMarginDeg.value).arg(margin)));
    QVERIFY2(
        std::fabs(*m.gainCrossoverHz.value / crossover - 1) < 0.1,
        qPrintable(
            QString("crossover %1 Hz, model %2").arg(*m.gainCrossoverHz.value).arg(crossover)));

    const Run lowD = SweepAngleLoop(2.4, 0.5);
    QCOMPARE(int(*lowD.end), int(sweep::EndReason::Completed));
    const sweep::Margins& low = lowD.response.margins;
    QVERIFY2(low.phaseMarginDeg.value, low.phaseMarginDeg.reason.c_str());
    const double lowModel = ModelMargin(40, 2.4).second;
    QVERIFY2(
        std::fabs(*low.phaseMarginDeg.value - lowModel) < 5,
        qPrintable(
            QString("phase margin %1, model %2").arg(*low.phaseMarginDeg.value).arg(lowModel)));
    QVERIFY(*low.phaseMarginDeg.value < *m.phaseMarginDeg.value - 4);
}

QTEST_APPLESS_MAIN(TestSimSweep)
#include "tst_sim_sweep.moc"
