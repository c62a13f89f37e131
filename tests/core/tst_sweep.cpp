// The sweep's core: the chirp, the automatic sender's guards and put-back,
// the frequency response and margins of a known discrete loop, and the
// sweeps found in a recording.
#include "linear_loop.h"
#include "session/session_file.h"
#include "sweep/auto_sender.h"
#include "sweep/bode_text.h"
#include "sweep/chirp.h"
#include "sweep/frequency_response.h"
#include "sweep/live_sender.h"
#include "sweep/sweep_finder.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <thread>

using namespace station::sweep;
namespace session = station::session;

namespace {

constexpr double kPi = 3.14159265358979323846;

double Db(std::complex<double> z) {
    return 20 * std::log10(std::abs(z));
}
double DegreesBetween(std::complex<double> a, std::complex<double> b) {
    return std::fabs(std::arg(a / b)) * 180 / kPi;
}

struct Generated {
    SweepSeries series;
    linear_loop::Loop loop;
};

// The root mean square of the loop's output y over a sweep without noise.
double RmsOfY(const ChirpPlan& plan, const linear_loop::Loop& loop) {
    const Chirp chirp(plan);
    linear_loop::Stepper stepper(loop, 0, false, 1);
    double sum = 0;
    const auto steps = static_cast<int>(std::llround(chirp.Total() / loop.period));
    for (int k = 0; k <= steps; ++k) {
        stepper.Step(chirp.ValueAt(k * loop.period));
        sum += stepper.Reported() * stepper.Reported();
    }
    return std::sqrt(sum / (steps + 1));
}

// A sweep of `plan` answered by the known loop at 200 Hz; y and u reported
// every `every` periods. `noise` is relative to the noise-free y's root
// mean square.
// The reports go on 2 s after the sweep, as telemetry does once the
// sender has put the setpoint back.
Generated Sweep(const ChirpPlan& plan, const linear_loop::Loop& loop, double relativeNoise,
                bool fedBack, int every, double swing = 0, double push = 0, double pole = 0) {
    const double noise = relativeNoise * RmsOfY(plan, loop);
    Generated g;
    g.loop = loop;
    g.series.loop = loop.angleForm ? Loop::Angle : Loop::Steering;
    const Chirp chirp(plan);
    linear_loop::Stepper stepper(loop, noise, fedBack, 7, pole);
    const auto steps = static_cast<int>(std::llround(chirp.Total() / loop.period));
    const auto tail = static_cast<int>(std::llround(2 / loop.period));
    for (int k = 0; k <= steps + tail; ++k) {
        const double t = k * loop.period;
        const auto micros = static_cast<std::int64_t>(std::llround(t * 1e6));
        const double r = chirp.ValueAt(t);
        if (push != 0 && k == steps / 2)
            stepper.Push(push);
        stepper.Step(r);
        if (k <= steps)
            g.series.sent.push_back({micros, r});
        if (k % every == 0) {
            // A slow swing of the reported value, longer than a segment.
            const double drift = swing * std::sin(2 * kPi * 0.013 * t);
            g.series.tracked.push_back({micros, stepper.Reported() + drift});
            g.series.output.push_back({micros, stepper.Output()});
        }
    }
    return g;
}

session::SessionRow Row(double seconds, session::Direction d, std::string key, std::string value) {
    session::SessionRow row;
    row.time = std::llround(seconds * 1e6);
    row.direction = d;
    row.key = std::move(key);
    row.value = std::move(value);
    return row;
}

} // namespace

class TestSweep : public QObject {
    Q_OBJECT

private slots:
    // --- the chirp ----------------------------------------------------------
    void chirpSweepsExponentially_data();
    void chirpSweepsExponentially();
    void chirpRefusesOutOfRange_data();
    void chirpRefusesOutOfRange();

    // --- the automatic sender ----------------------------------------------
    void senderEndsAndPutsBack_data();
    void senderEndsAndPutsBack();
    void senderRefusesToStart();
    void senderKeepsItsRate();
    void stepTrainSendsItsChanges();
    void liveSenderFollowsTheTap_data();
    void liveSenderFollowsTheTap();

    // --- the analysis -------------------------------------------------------
    void responseOfKnownLoop_data();
    void responseOfKnownLoop();
    void plantUnderFedBackNoise();
    void marginsSayWhyNot_data();
    void marginsSayWhyNot();

    void intervalForTheBand_data();
    void intervalForTheBand();

    // --- recordings ---------------------------------------------------------
    void sweepsInRecording();
    void bodeTextOfRecordedSweep();
};

// Zero crossings of the excitation are half a period of the instantaneous
// frequency f_min (f_max / f_min)^(tau / D), and the envelope reaches the
// amplitude once the fade-in is over.
void TestSweep::chirpSweepsExponentially_data() {
    QTest::addColumn<double>("fMin");
    QTest::addColumn<double>("fMax");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("dwell");
    QTest::newRow("0.2-8 Hz, 60 s") << 0.2 << 8.0 << 60.0 << 0.0;
    QTest::newRow("1-15 Hz, 20 s, 3 s dwell") << 1.0 << 15.0 << 20.0 << 3.0;
}

void TestSweep::chirpSweepsExponentially() {
    QFETCH(double, fMin);
    QFETCH(double, fMax);
    QFETCH(double, duration);
    QFETCH(double, dwell);
    ChirpPlan plan{fMin, fMax, duration, dwell, 2, 1, 1.5};
    const Chirp chirp(plan);
    QCOMPARE(chirp.Total(), duration + dwell);
    QCOMPARE(chirp.ValueAt(-0.1), 0.0);
    QCOMPARE(chirp.ValueAt(chirp.Total()), 0.0);
    QVERIFY(std::fabs(chirp.ValueAt(1e-4)) < 1e-6); // faded in from 0
    const double dt = 1e-5;
    double last = chirp.ValueAt(0.001), lastCrossing = -1;
    int checked = 0;
    double peak = 0;
    for (double t = 0.001 + dt; t < chirp.Total() - 1.5; t += dt) {
        const double v = chirp.ValueAt(t);
        QVERIFY(std::fabs(v) <= plan.amplitude + 1e-12);
        if (t > 2.5)
            peak = std::max(peak, std::fabs(v));
        if ((last < 0) != (v < 0)) {
            const double crossing = t - dt * v / (v - last);
            if (lastCrossing > 0) {
                const double mid = 0.5 * (crossing + lastCrossing);
                const double tau = std::clamp(mid - dwell, 0.0, duration);
                const double f = fMin * std::pow(fMax / fMin, tau / duration);
                const double halfPeriod = crossing - lastCrossing;
                QVERIFY2(
                    std::fabs(halfPeriod * 2 * f - 1) < 0.01,
                    qPrintable(
                        QString("at %1 s: half period %2, f %3").arg(mid).arg(halfPeriod).arg(f)));
                ++checked;
            }
            lastCrossing = crossing;
        }
        last = v;
    }
    QVERIFY(checked > 20);
    QVERIFY(peak > 0.999 * plan.amplitude);
    // No jump where the dwell gives way to the sweep.
    if (dwell > 0)
        QVERIFY(std::fabs(chirp.ValueAt(dwell + 1e-7) - chirp.ValueAt(dwell - 1e-7)) < 1e-4);
}

void TestSweep::chirpRefusesOutOfRange_data() {
    QTest::addColumn<double>("fMin");
    QTest::addColumn<double>("fMax");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("fadeIn");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<QString>("says");
    QTest::newRow("f_min 0") << 0.0 << 8.0 << 60.0 << 1.0 << 1.0 << "f_min must be 0.01 to 100 Hz";
    QTest::newRow("f_max above f_min") << 5.0 << 5.0 << 60.0 << 1.0 << 1.0 << "above f_min";
    QTest::newRow("f_max 200") << 1.0 << 200.0 << 60.0 << 1.0 << 1.0
                               << "f_max must be 0.01 to 100 Hz";
    QTest::newRow("duration") << 1.0 << 8.0 << 0.5 << 0.1 << 1.0 << "duration must be 1 to 600 s";
    QTest::newRow("fades") << 1.0 << 8.0 << 10.0 << 9.5 << 1.0 << "at most the dwell plus";
    QTest::newRow("amplitude NaN") << 1.0 << 8.0 << 10.0 << 1.0 << double(NAN) << "amplitude";
    QTest::newRow("amplitude 0") << 1.0 << 8.0 << 10.0 << 1.0 << 0.0 << "amplitude";
}

void TestSweep::chirpRefusesOutOfRange() {
    QFETCH(double, fMin);
    QFETCH(double, fMax);
    QFETCH(double, duration);
    QFETCH(double, fadeIn);
    QFETCH(double, amplitude);
    QFETCH(QString, says);
    const ChirpPlan plan{fMin, fMax, duration, 0, fadeIn, 1, amplitude};
    QVERIFY2(QString::fromStdString(CheckChirp(plan)).contains(says), CheckChirp(plan).c_str());
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Chirp{plan});
}

// Each guard ends the run with its reason and one log line, and puts the
// swept setpoint back (not over a closed link).
void TestSweep::senderEndsAndPutsBack_data() {
    QTest::addColumn<int>("loop");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("putBack"); // empty: nothing sent
    QTest::addColumn<QString>("logSays");
    const int angle = int(Loop::Angle), speed = int(Loop::Speed), steer = int(Loop::Steering);
    QTest::newRow("completed") << angle << "run out" << int(EndReason::Completed) << "A1/0.5"
                               << "completed after 4.0 s";
    QTest::newRow("stop, angle") << angle << "stop" << int(EndReason::Stopped) << "A1/0.5"
                                 << "stopped after 1.0 s: Stop";
    QTest::newRow("stop, speed") << speed << "stop" << int(EndReason::Stopped) << "A2/0"
                                 << "Stop; A2 put back to 0";
    QTest::newRow("operator") << steer << "operator" << int(EndReason::OperatorCommand) << "A3/0"
                              << "the operator's command A2/14";
    QTest::newRow("link lost") << angle << "link" << int(EndReason::LinkClosed) << ""
                               << "A1/0.5 not sent";
    QTest::newRow("pitch limit") << angle << "pitch" << int(EndReason::PitchLimit) << "A1/0.5"
                                 << "pitch -5.2 beyond the limit of 5";
    QTest::newRow("fall") << speed << "fall" << int(EndReason::Fell) << "A2/0"
                          << "the robot reports a fall";
    QTest::newRow("tracking lost") << angle << "silence" << int(EndReason::TrackingLost) << "A1/0.5"
                                   << "no report of field 02 for 1 s";
}

void TestSweep::senderEndsAndPutsBack() {
    QFETCH(int, loop);
    QFETCH(QString, event);
    QFETCH(int, reason);
    QFETCH(QString, putBack);
    QFETCH(QString, logSays);
    AutoSender sender;
    SenderPlan plan;
    plan.loop = static_cast<Loop>(loop);
    plan.heldText = "0.5";
    const std::string code(KeysOf(plan.loop).code);
    const std::string tracked(KeysOf(plan.loop).trackedKey);
    Effects fx;
    QCOMPARE(sender.Start(std::make_unique<ChirpSchedule>(ChirpPlan{1, 5, 4, 0, 1, 1, 2}), plan,
                          true, 1'000'000, fx),
             std::string());
    QCOMPARE(fx.log.size(), std::size_t(1));
    QVERIFY(fx.log[0].find("started") != std::string::npos);
    QCOMPARE(fx.sends.size(), std::size_t(1));
    QCOMPARE(fx.sends[0], code + "/0.5"); // the held value, where the excitation starts
    // One second of telemetry at 200 Hz, ticks between.
    std::int64_t now = 1'000'000;
    for (int k = 1; k <= 200; ++k) {
        now = 1'000'000 + k * 5000;
        if (event != "silence")
            sender.Received(tracked, "0.1", now, fx);
        if (event != "silence")
            sender.Received("02", "4.9", now, fx); // within the limit
        sender.Tick(now, fx);
    }
    QVERIFY(sender.Running());
    fx.Clear();
    if (event == "run out") {
        for (int k = 0; k < 700 && sender.Running(); ++k) {
            now += 5000;
            sender.Received(tracked, "0", now, fx);
            sender.Tick(now, fx);
        }
        QCOMPARE(now, std::int64_t(5'000'000));
    } else if (event == "stop") {
        sender.Stopped(now, fx);
    } else if (event == "operator") {
        sender.OperatorCommand("A2/14", now, fx);
    } else if (event == "link") {
        sender.LinkClosed(now, fx);
    } else if (event == "pitch") {
        sender.Received("02", "-5.2", now, fx);
    } else if (event == "fall") {
        sender.Received("81", "1", now, fx);
    } else if (event == "silence") {
        sender.Tick(now + 5000, fx); // the field was last reported at the start
    }
    QVERIFY(!sender.Running());
    QCOMPARE(int(*sender.LastEnd()), reason);
    QCOMPARE(fx.log.size(), std::size_t(1));
    QVERIFY2(QString::fromStdString(fx.log[0]).contains(logSays), fx.log[0].c_str());
    if (putBack.isEmpty()) {
        QVERIFY(fx.sends.empty());
    } else {
        QVERIFY(!fx.sends.empty());
        QCOMPARE(QString::fromStdString(fx.sends.back()), putBack);
    }
    // Over: nothing more is sent, and a later event is no second end.
    fx.Clear();
    sender.Tick(now + 10'000'000, fx);
    sender.Stopped(now + 10'000'000, fx);
    QVERIFY(fx.sends.empty());
    QVERIFY(fx.log.empty());
}

void TestSweep::senderRefusesToStart() {
    AutoSender sender;
    Effects fx;
    const auto chirp = [] { return std::make_unique<ChirpSchedule>(ChirpPlan{}); };
    SenderPlan plan;
    QCOMPARE(sender.Start(chirp(), plan, false, 0, fx), std::string("the link is closed"));
    plan.heldText = "level";
    QCOMPARE(sender.Start(chirp(), plan, true, 0, fx),
             std::string("the balance angle field holds no number"));
    plan.heldText = "0";
    plan.rateHz = 5000;
    QVERIFY(sender.Start(chirp(), plan, true, 0, fx).find("1 to 1000") != std::string::npos);
    plan.rateHz = 200;
    plan.pitchLimitDeg = 60;
    QVERIFY(sender.Start(chirp(), plan, true, 0, fx).find("0.1 to 45") != std::string::npos);
    QVERIFY(fx.sends.empty() && fx.log.empty());
    plan.pitchLimitDeg = 5;
    QCOMPARE(sender.Start(chirp(), plan, true, 0, fx), std::string());
    Effects again;
    QCOMPARE(sender.Start(chirp(), plan, true, 10, again), std::string("a sweep is under way"));
    QVERIFY(again.sends.empty() && again.log.empty());
}

// At 200 per second from ticks every millisecond: 200 sends a second, each
// the chirp's value at its time; a stalled caller gets one send, no burst.
void TestSweep::senderKeepsItsRate() {
    AutoSender sender;
    Effects fx;
    SenderPlan plan;
    plan.loop = Loop::Steering;
    plan.heldText = "10";
    const ChirpPlan chirp{0.5, 4, 20, 0, 1, 1, 3};
    sender.Start(std::make_unique<ChirpSchedule>(chirp), plan, true, 0, fx);
    for (std::int64_t t = 1000; t < 2'000'000; t += 1000) {
        sender.Received("06", "0", t, fx);
        sender.Tick(t, fx);
    }
    QCOMPARE(fx.sends.size(), std::size_t(400));
    // The 301st send is due at 1.5 s: 10 + the excitation there.
    const Chirp reference(chirp);
    QCOMPARE(QString::fromStdString(fx.sends[300]),
             "A3/" + QString::fromStdString(SetpointText(10 + reference.ValueAt(1.5))));
    QVERIFY(std::fabs(std::stod(fx.sends[300].substr(3)) - 10 - reference.ValueAt(1.5)) <= 5e-5);
    fx.Clear();
    sender.Received("06", "0", 2'600'000, fx);
    sender.Tick(2'600'000, fx); // 0.6 s late
    QCOMPARE(fx.sends.size(), std::size_t(1));
    sender.Tick(2'601'000, fx);
    QCOMPARE(fx.sends.size(), std::size_t(1));
    sender.Tick(2'605'000, fx);
    QCOMPARE(fx.sends.size(), std::size_t(2));
}

// The step train is the same sender: its values go out when they change,
// and it ends and puts back as the sweep does.
void TestSweep::stepTrainSendsItsChanges() {
    AutoSender sender;
    Effects fx;
    SenderPlan plan;
    plan.loop = Loop::Speed;
    plan.heldText = "0";
    plan.onlyChanges = true;
    sender.Start(std::make_unique<StepTrainSchedule>(14, 0.5, 3), plan, true, 0, fx);
    for (std::int64_t t = 5000; t <= 3'100'000; t += 5000) {
        sender.Received("24", "0", t, fx);
        sender.Tick(t, fx);
    }
    const std::vector<std::string> expected{"A2/14", "A2/0", "A2/14", "A2/0",
                                            "A2/14", "A2/0", "A2/0"};
    QCOMPARE(fx.sends, expected);
    QCOMPARE(fx.log.size(), std::size_t(2));
    QVERIFY(fx.log[0].find("step train of the speed loop started") != std::string::npos);
    QVERIFY(fx.log[1].find("completed") != std::string::npos);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, StepTrainSchedule(1, 0.01, 3));
}

// Live, the sender reads the session tap: its own frames are not the
// operator's; the operator's Stop, motion commands, a pitch beyond the limit
// and the link's close end it, the put-back going out at the next tick (and
// not over the operator's own command of the same setpoint); a parameter
// sent meanwhile does not end it.
void TestSweep::liveSenderFollowsTheTap_data() {
    QTest::addColumn<int>("loop");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QString>("lastOnWire");
    QTest::addColumn<QString>("logSays");
    const int angle = int(Loop::Angle), speed = int(Loop::Speed);
    QTest::newRow("Stop") << angle << "A0/0" << true << "A1/0.5"
                          << "Stop; A1 put back to 0.5";
    QTest::newRow("the swept setpoint") << speed << "A2/14" << true << "A2/14"
                                        << "A2 left at the operator's value";
    QTest::newRow("another setpoint") << angle << "A2/14" << true << "A1/0.5"
                                      << "the operator's command A2/14";
    QTest::newRow("a parameter") << angle << "B1/40" << false << ""
                                 << "";
    QTest::newRow("pitch") << angle << "pitch" << true << "A1/0.5"
                           << "pitch 7 beyond the limit of 5";
    QTest::newRow("link closed") << angle << "closed" << true << ""
                                 << "A1/0.5 not sent";
}

void TestSweep::liveSenderFollowsTheTap() {
    QFETCH(int, loop);
    QFETCH(QString, event);
    QFETCH(bool, ends);
    QFETCH(QString, lastOnWire);
    QFETCH(QString, logSays);
    session::SessionTap tap;
    std::vector<std::string> wire, log;
    // As the link does: written, then offered to the tap.
    const auto write = [&](const std::string& payload) {
        wire.push_back(payload);
        tap.Sent(payload);
        return true;
    };
    LiveSender live(tap, write, [&](const std::string& line) { log.push_back(line); });
    SenderPlan plan;
    plan.loop = static_cast<Loop>(loop);
    plan.heldText = "0.5";
    const std::string tracked(KeysOf(plan.loop).trackedKey);
    QCOMPARE(
        live.Start(std::make_unique<ChirpSchedule>(ChirpPlan{1, 5, 20, 0, 1, 1, 1}), plan, true),
        std::string());
    int reports = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        tap.Received(tracked, "0.1");
        tap.Received("11", "3");
        ++reports;
        live.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QVERIFY(live.Running());
    const std::size_t own = wire.size();
    QVERIFY2(own >= 30, qPrintable(QString::number(own))); // 200 a second for 0.3 s, give or take
    QCOMPARE(live.Series().sent.size(), own);
    QCOMPARE(live.Series().tracked.size(), std::size_t(reports));
    if (event == "pitch")
        tap.Received("02", "7");
    else if (event == "closed")
        tap.Closed("connection closed by the robot");
    else
        write(event.toStdString());
    const std::size_t before = wire.size();
    live.Tick();
    QCOMPARE(live.Running(), !ends);
    if (!ends) {
        QCOMPARE(log.size(), std::size_t(1));
        return;
    }
    QCOMPARE(log.size(), std::size_t(2));
    QVERIFY2(QString::fromStdString(log[1]).contains(logSays), log[1].c_str());
    if (lastOnWire.isEmpty())
        QCOMPARE(wire.size(), before); // nothing over a closed link
    else
        QCOMPARE(QString::fromStdString(wire.back()), lastOnWire);
    // Over: later ticks send nothing.
    const std::size_t after = wire.size();
    live.Tick();
    QCOMPARE(wire.size(), after);
}

// The known loop (an unstable plant under PD at 200 Hz): |T| within 1 dB
// and its phase within 5 degrees of the closed form wherever gamma^2 > 0.8;
// the phase margin within 3 degrees and the gain crossover within 5 %;
// both ways of closing the loop, 200 and 20 reports a second, with a slow
// swing and a transient on top.
void TestSweep::responseOfKnownLoop_data() {
    QTest::addColumn<bool>("angle");
    QTest::addColumn<int>("every");
    QTest::addColumn<double>("fMax");
    QTest::addColumn<double>("swing");
    QTest::addColumn<double>("push");
    QTest::newRow("unity, 200/s") << false << 1 << 15.0 << 0.0 << 0.0;
    QTest::newRow("angle form, 200/s") << true << 1 << 15.0 << 0.0 << 0.0;
    QTest::newRow("unity, 20/s") << false << 10 << 4.0 << 0.0 << 0.0;
    QTest::newRow("angle form, slow swing") << true << 1 << 15.0 << 0.5 << 0.0;
    QTest::newRow("unity, transient") << false << 1 << 15.0 << 0.0 << 200.0;
}

void TestSweep::responseOfKnownLoop() {
    QFETCH(bool, angle);
    QFETCH(int, every);
    QFETCH(double, fMax);
    QFETCH(double, swing);
    QFETCH(double, push);
    linear_loop::Loop loop;
    loop.angleForm = angle;
    const ChirpPlan plan{0.2, fMax, 60, 0, 5, 1, 1};
    const Generated g = Sweep(plan, loop, 0.01, false, every, swing, push);
    AnalysisOptions options;
    options.fMin = plan.fMin;
    options.fMax = plan.fMax;
    options.controller = AngleController{loop.kp, 0, loop.kd, 1, false};
    const FrequencyResponse fr = Analyse(g.series, options);
    QVERIFY2(fr.error.empty(), fr.error.c_str());
    QVERIFY(fr.segments >= 8);
    int compared = 0;
    for (const FrequencyPoint& p : fr.points) {
        if (p.coherence <= kMinCoherence)
            continue;
        ++compared;
        QVERIFY2(std::fabs(Db(p.t) - Db(loop.T(p.hz))) < 1.0,
                 qPrintable(QString("%1 Hz: |T| %2 dB, truth %3 dB")
                                .arg(p.hz)
                                .arg(Db(p.t))
                                .arg(Db(loop.T(p.hz)))));
        QVERIFY2(DegreesBetween(p.t, loop.T(p.hz)) < 5.0,
                 qPrintable(QString("%1 Hz: phase off by %2")
                                .arg(p.hz)
                                .arg(DegreesBetween(p.t, loop.T(p.hz)))));
    }
    QVERIFY(compared >= 0.8 * fr.points.size());
    const double crossover = linear_loop::GainCrossoverHz(loop, 0.3, 10);
    const double margin = linear_loop::PhaseMarginDeg(loop, crossover);
    QVERIFY2(fr.margins.gainCrossoverHz.value, fr.margins.gainCrossoverHz.reason.c_str());
    QVERIFY2(std::fabs(*fr.margins.gainCrossoverHz.value / crossover - 1) < 0.05,
             qPrintable(QString("crossover %1 Hz, truth %2")
                            .arg(*fr.margins.gainCrossoverHz.value)
                            .arg(crossover)));
    QVERIFY2(std::fabs(*fr.margins.phaseMarginDeg.value - margin) < 3,
             qPrintable(QString("phase margin %1, truth %2")
                            .arg(*fr.margins.phaseMarginDeg.value)
                            .arg(margin)));
    QVERIFY(fr.margins.phaseMarginDeg.sigma > 0 && fr.margins.phaseMarginDeg.sigma < 3);
}

// With the noise fed back (a slow sensor wander the controller reads), the
// plant from S_ry / S_ru stays within 1.5 dB of P while the direct
// S_uy / S_uu is pulled below it, towards -1/C, where the wander is strong.
void TestSweep::plantUnderFedBackNoise() {
    linear_loop::Loop loop;
    const ChirpPlan plan{0.2, 15, 60, 0, 5, 1, 1};
    const Generated g = Sweep(plan, loop, 0.5, true, 1, 0, 0, 0.998);
    AnalysisOptions options;
    options.fMin = plan.fMin;
    options.fMax = plan.fMax;
    const FrequencyResponse fr = Analyse(g.series, options);
    QVERIFY2(fr.error.empty(), fr.error.c_str());
    double directLow = 0, plantLow = 0;
    int compared = 0, low = 0;
    for (const FrequencyPoint& p : fr.points) {
        if (p.coherence <= kMinCoherence)
            continue;
        ++compared;
        const double plantError = Db(p.plant) - Db(loop.P(p.hz));
        QVERIFY2(std::fabs(plantError) < 1.5, qPrintable(QString("%1 Hz: |P| %2 dB, truth %3")
                                                             .arg(p.hz)
                                                             .arg(Db(p.plant))
                                                             .arg(Db(loop.P(p.hz)))));
        if (p.hz < 1.5) {
            ++low;
            plantLow += plantError;
            directLow += Db(p.direct) - Db(loop.P(p.hz));
        }
    }
    QVERIFY(compared > 10);
    QVERIFY(low >= 4);
    directLow /= low;
    plantLow /= low;
    QVERIFY2(directLow < -0.5 && directLow < plantLow - 0.4,
             qPrintable(QString("below 1.5 Hz the direct estimate is off by %1 dB on average, "
                                "S_ry/S_ru by %2 dB")
                            .arg(directLow)
                            .arg(plantLow)));
}

// A margin that cannot be read says why.
void TestSweep::marginsSayWhyNot_data() {
    QTest::addColumn<double>("fMin");
    QTest::addColumn<double>("fMax");
    QTest::addColumn<double>("noise");
    QTest::addColumn<QString>("gainSays");
    QTest::addColumn<QString>("phaseSays");
    QTest::newRow("band below the crossover") << 0.2 << 1.0 << 0.01 << "|L| above 0 dB throughout"
                                              << "no phase crossover";
    QTest::newRow("noise drowns it") << 0.2 << 15.0 << 30.0 << "coherence below 0.8"
                                     << "coherence below 0.8";
}

void TestSweep::marginsSayWhyNot() {
    QFETCH(double, fMin);
    QFETCH(double, fMax);
    QFETCH(double, noise);
    QFETCH(QString, gainSays);
    QFETCH(QString, phaseSays);
    const linear_loop::Loop loop;
    const ChirpPlan plan{fMin, fMax, 30, 0, 3, 1, 1};
    const Generated g = Sweep(plan, loop, noise, false, 1);
    AnalysisOptions options;
    options.fMin = fMin;
    options.fMax = fMax;
    const FrequencyResponse fr = Analyse(g.series, options);
    QVERIFY2(fr.error.empty(), fr.error.c_str());
    QVERIFY(!fr.margins.phaseMarginDeg.value);
    QVERIFY2(QString::fromStdString(fr.margins.phaseMarginDeg.reason).contains(gainSays),
             fr.margins.phaseMarginDeg.reason.c_str());
    QVERIFY(!fr.margins.gainMarginDb.value);
    QVERIFY2(QString::fromStdString(fr.margins.gainMarginDb.reason).contains(phaseSays),
             fr.margins.gainMarginDb.reason.c_str());
    // The angle loop without its output or gains has no L, and says so.
    SweepSeries angle = g.series;
    angle.loop = Loop::Angle;
    angle.output.clear();
    const FrequencyResponse noOutput = Analyse(angle, options);
    QVERIFY(noOutput.margins.phaseMarginDeg.reason.find("field 11") != std::string::npos);
}

// Four reports a period of f_max at least: 50 ms serves 5 Hz, not 8.
void TestSweep::intervalForTheBand_data() {
    QTest::addColumn<double>("intervalMs");
    QTest::addColumn<double>("fMax");
    QTest::addColumn<bool>("tooLong");
    QTest::newRow("50 ms, 5 Hz") << 50.0 << 5.0 << false;
    QTest::newRow("50 ms, 8 Hz") << 50.0 << 8.0 << true;
    QTest::newRow("5 ms, 15 Hz") << 5.0 << 15.0 << false;
    QTest::newRow("20 ms, 15 Hz") << 20.0 << 15.0 << true;
    QTest::newRow("as fast as it can (1)") << 1.0 << 100.0 << false;
    QTest::newRow("as fast as it can (0)") << 0.0 << 100.0 << false;
}

void TestSweep::intervalForTheBand() {
    QFETCH(double, intervalMs);
    QFETCH(double, fMax);
    QFETCH(bool, tooLong);
    QCOMPARE(IntervalTooLong(intervalMs, fMax), tooLong);
}

// Runs of A1/A2/A3 at a steady rate for 10 s or more are sweeps; a Stop,
// a long gap, a rate change or a shorter run is not one; the gains before
// the start are the ones in effect; a run the recording ends in is cut.
void TestSweep::sweepsInRecording() {
    using session::Direction;
    SweepFinder finder;
    finder.Add(Row(0.1, Direction::Rx, "31", "40"));
    finder.Add(Row(0.1, Direction::Rx, "32", "0"));
    finder.Add(Row(0.1, Direction::Rx, "33", "3"));
    finder.Add(Row(0.1, Direction::Rx, "35", "1"));
    finder.Add(Row(0.5, Direction::Tx, "B3", "2.5")); // sent: in effect from then on
    // 1: A1 at 100 per second from 1 s to 13 s, with a little jitter.
    for (int k = 0; k <= 1200; ++k) {
        const double t = 1 + k * 0.01 + (k % 3) * 0.001;
        finder.Add(Row(t, Direction::Tx, "A1", std::to_string(0.1 * std::sin(k * 0.1))));
        finder.Add(Row(t + 0.002, Direction::Rx, "02", "0.1"));
        finder.Add(Row(t + 0.002, Direction::Rx, "11", "3"));
    }
    finder.Add(Row(13.5, Direction::Rx, "33", "1")); // after the start: not in effect
    // Hand steps of A2: no steady run.
    for (int k = 0; k < 30; ++k)
        finder.Add(Row(14 + k * 0.7 + (k % 2) * 0.3, Direction::Tx, "A2", "14"));
    // A3 for 8 s, a Stop, 8 s more: two short runs, no sweep.
    for (int k = 0; k < 1600; ++k) {
        if (k == 800)
            finder.Add(Row(40 + k * 0.01 - 0.005, Direction::Tx, "A0", "0"));
        finder.Add(Row(40 + k * 0.01, Direction::Tx, "A3", "1"));
    }
    // 2: A2 at 50 per second for 12 s, up to the recording's end.
    for (int k = 0; k <= 600; ++k) {
        finder.Add(Row(60 + k * 0.02, Direction::Tx, "A2", "1"));
        finder.Add(Row(60 + k * 0.02 + 0.001, Direction::Rx, "24", "1"));
    }
    const std::vector<FoundSweep> found = finder.Finish();
    QCOMPARE(found.size(), std::size_t(2));
    QCOMPARE(found[0].loop, Loop::Angle);
    QCOMPARE(found[0].sends, std::size_t(1201));
    QVERIFY(std::fabs(found[0].rateHz - 100) < 0.1);
    QVERIFY(!found[0].cut);
    QVERIFY(found[0].controller);
    QCOMPARE(found[0].controller->p, 40.0);
    QCOMPARE(found[0].controller->d, 2.5);
    QCOMPARE(found[0].series.tracked.size(), std::size_t(1201));
    QCOMPARE(found[0].series.output.size(), std::size_t(1201));
    QCOMPARE(found[1].loop, Loop::Speed);
    QCOMPARE(found[1].sends, std::size_t(601));
    QVERIFY(found[1].cut);
    QVERIFY(found[1].series.output.empty());
}

// The text of a recorded sweep: one row per frequency with magnitude,
// phase and coherence as the analysis has them, and the margins.
void TestSweep::bodeTextOfRecordedSweep() {
    const linear_loop::Loop loop;
    const Generated g = Sweep(ChirpPlan{0.2, 15, 30, 0, 3, 1, 1}, loop, 0.01, false, 1);
    FoundSweep sweep;
    sweep.loop = Loop::Steering;
    sweep.series = g.series;
    sweep.start = g.series.sent.front().time;
    sweep.end = g.series.sent.back().time;
    sweep.sends = g.series.sent.size();
    sweep.rateHz = 200;
    AnalysisOptions options;
    const FrequencyResponse fr = Analyse(sweep.series, options);
    const QStringList lines = QString::fromStdString(BodeText(sweep, fr, 1, 1)).split('\n');
    const qsizetype header = lines.indexOf("frequency_hz,magnitude_db,phase_deg,coherence");
    QVERIFY(header > 0);
    for (std::size_t i = 0; i < fr.points.size(); ++i) {
        const QStringList cells = lines[header + 1 + int(i)].split(',');
        QCOMPARE(cells.size(), 4);
        const FrequencyPoint& p = fr.points[i];
        QVERIFY(std::fabs(cells[0].toDouble() - p.hz) < 1e-4);
        QVERIFY(std::fabs(cells[1].toDouble() - Db(loop.T(p.hz))) <
                (p.coherence > 0.8 ? 1.0 : 1e9));
        QVERIFY(std::fabs(cells[3].toDouble() - p.coherence) < 1e-4);
    }
    const QString text = lines.join('\n');
    QVERIFY(text.contains("# phase margin: "));
    QVERIFY(text.contains(" deg +- "));
    QVERIFY(text.contains("# gain margin: - (no phase crossover in the band"));
}

QTEST_APPLESS_MAIN(TestSweep)
#include "tst_sweep.moc"
