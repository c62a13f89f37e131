// Response measures of a live session against the robot-sim binary: the
// station connected to it, every tap event kept as a session row, and the
// measures run on those rows. Forward from rest gives the measured speed a
// rise time and a steady-state error; raising the angle loop's P and cutting
// its D makes the robot oscillate in pitch, which the RMS and the dominant
// frequency after the change show. The figures are printed (qInfo) so a run
// tells what the simulator did.
#include "session/session_file.h"
#include "sim_station.h"
#include "tuning/measures.h"
#include "tuning/responses.h"
#include "ui/unit1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace station::tuning;
using station::session::Direction;
using station::session::SessionRow;

namespace {

// Keeps every tap event as the row a recording would hold.
class RowsKeeper : public station::session::TapSubscriber {
public:
    std::vector<SessionRow> rows;
    void OnTapEvent(const station::session::TapEvent& event) override {
        rows.push_back(station::session::RowFromEvent(event, 0));
    }
};

// The time of the last tx row with this key and value.
std::optional<Micros> MarkerTime(const std::vector<SessionRow>& rows, const std::string& key,
                                 const std::string& value) {
    std::optional<Micros> t;
    for (const SessionRow& row : rows)
        if (row.direction == Direction::Tx && row.key == key && row.value == value)
            t = row.time;
    return t;
}

QString Show(const Value& v) {
    return v.Ok() ? QString::number(*v.value, 'g', 4) : QString::fromStdString(v.Why());
}

} // namespace

class TestTuningSim : public QObject, SimStationFixture {
    Q_OBJECT

    RowsKeeper keeper_;

    void Enter(const char* key, const char* text) {
        form->Field(key)->setText(text);
        QTest::keyClick(form->Field(key), Qt::Key_Return);
    }

private slots:
    void initTestCase() {
        QVERIFY(startSim());
        form = std::make_unique<TForm1>();
        form->Tap().Subscribe(&keeper_);
        QVERIFY(connectStation());
    }
    void cleanupTestCase() {
        if (form)
            form->Tap().Unsubscribe(&keeper_);
        tearDownSim();
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
    }

    void forwardFromRest() {
        QVERIFY(stepForwardFromRest());
        QVERIFY(run(3'500'000));
        const std::optional<Micros> t0 = MarkerTime(keeper_.rows, "A2", "14");
        QVERIFY(t0.has_value());
        const std::vector<Sample> speed = SeriesOf(keeper_.rows, "24");
        const Response r = Measure(speed, {*t0, kDefaultWindow, std::nullopt});
        const Value error = SteadyStateError(r, 14);
        qInfo().noquote() << "speed (24) after A2/14: y0" << Show(r.step.y0) << "yf"
                          << Show(r.step.yf) << "rise" << Show(r.step.riseTime) << "overshoot"
                          << Show(r.step.overshootPercent) << "settling"
                          << Show(r.step.settlingTime) << "steady error" << Show(error) << "samples"
                          << r.after.samples;
        QVERIFY2(r.step.riseTime.Ok(), r.step.riseTime.Why().c_str());
        // The speed ramps up over a fraction of the window, not at once.
        QVERIFY(*r.step.riseTime.value > 0.05 && *r.step.riseTime.value < 2.4);
        QVERIFY2(error.Ok(), error.Why().c_str());
        // From rest to about the setpoint: the error is a fraction of the step.
        QVERIFY(std::fabs(*error.value) < 7);
        QVERIFY(std::fabs(*r.step.y0.value) < 1);

        // Stop, and long enough for the stop's own response to die down
        // before the next test's before-window.
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QVERIFY(run(7'000'000));
    }

    void angleLoopOscillates() {
        // P from 40 to 250 and D from 3 to 1: an angle loop too stiff and
        // too little damped, which rings at a few hertz without falling.
        Enter("31", "250");
        Enter("33", "1");
        QVERIFY(run(3'500'000));
        const std::optional<Micros> t0 = MarkerTime(keeper_.rows, "B3", "1");
        QVERIFY(t0.has_value());
        const std::vector<Sample> pitch = SeriesOf(keeper_.rows, "02");
        const Response r = Measure(pitch, {*t0, kDefaultWindow, std::nullopt});
        qInfo().noquote() << "pitch (02) after B1/250, B3/1: rms" << Show(r.before.rms) << "->"
                          << Show(r.after.rms) << "frequency" << Show(r.before.frequencyHz) << "->"
                          << Show(r.after.frequencyHz) << "amplitude" << Show(r.before.amplitude)
                          << "->" << Show(r.after.amplitude);
        QVERIFY2(r.ratio.rms.Ok(), r.ratio.rms.Why().c_str());
        QVERIFY2(*r.ratio.rms.value > 1.5, qPrintable(Show(r.ratio.rms)));
        QVERIFY2(r.after.frequencyHz.Ok(), r.after.frequencyHz.Why().c_str());
        // Standing still, the pitch only wanders: no oscillation, or a slower
        // one than the ringing after the change.
        if (r.before.frequencyHz.Ok())
            QVERIFY(*r.after.frequencyHz.value > *r.before.frequencyHz.value);
        else
            QCOMPARE(r.before.frequencyHz.reason, Reason::NoOscillation);
        QVERIFY(*r.after.frequencyHz.value > 1 && *r.after.frequencyHz.value < 10);

        // The whole session's table: one line per frame sent.
        const std::string csv = ResponsesCsv(keeper_.rows, {kDefaultWindow, {"02", "24"}});
        qInfo().noquote() << QString::fromStdString(csv);
        int lines = 0;
        for (char c : csv)
            lines += c == '\n';
        int sent = 0;
        for (const SessionRow& row : keeper_.rows)
            sent += row.direction == Direction::Tx;
        QCOMPARE(lines, 1 + sent);
    }
};

QTEST_MAIN(TestTuningSim)
#include "tst_tuning_sim.moc"
