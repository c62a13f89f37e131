// The simulated car's physics and control loops, stepped without a clock.
#include "robot.h"

#include <QtTest>

#include <cmath>

using namespace robotsim;

namespace {

// Integer division, so a control period that does not divide 1000 evenly would give slightly fewer
// steps than a full simulated second.
constexpr int kStepsPerSecond = 1000 / kControlPeriodMs;
// An arena whose walls a minute's drive at full speed does not reach.
constexpr double kOpenFloorHalfM = 1000;

void Run(Robot& robot, double seconds) {
    // The count is compared as a double, so a fraction of a step is rounded up to one more whole
    // step.
    for (int i = 0; i < seconds * kStepsPerSecond; ++i)
        robot.Step();
}

// Steps until the robot has fallen, at most `seconds`; returns whether it did.
bool RunUntilFallen(Robot& robot, double seconds) {
    // The fall is tested before each step, so a robot already on the floor is not stepped at all.
    for (int i = 0; i < seconds * kStepsPerSecond && !robot.Fallen(); ++i)
        robot.Step();
    // Asked again after the loop, so that a fall in the very last step still counts.
    return robot.Fallen();
}

} // namespace

// QtTest runs each test once per row of the slot with the same name plus _data. Every run builds
// its own Robot, so no state passes from one row or test to the next.
class TestSimRobot : public QObject {
    Q_OBJECT

private slots:
    void balancesForAMinute_data();
    void balancesForAMinute();
    void fallsWithBadTuning_data();
    void fallsWithBadTuning();
    void rightingActions_data();
    void rightingActions();
    void seedDeterminesTheRun();
    void wallStopsTheCar_data();
    void wallStopsTheCar();
};

void TestSimRobot::balancesForAMinute_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("turn");
    QTest::addColumn<bool>("patrol");
    QTest::newRow("standing") << 0.0 << 0.0 << false;
    QTest::newRow("driving forward") << 100.0 << 0.0 << false;
    QTest::newRow("driving backward") << -60.0 << 0.0 << false;
    QTest::newRow("spinning left") << 0.0 << 90.0 << false;
    QTest::newRow("circling right") << 50.0 << -60.0 << false;
    // The speed column stays 0 here because patrol mode supplies its own setpoint, which the test
    // compares with Param::PatrolSpeed.
    QTest::newRow("patrolling the line") << 0.0 << 0.0 << true;
}

// Default tuning: stays up for a simulated minute and tracks its setpoints.
void TestSimRobot::balancesForAMinute() {
    QFETCH(double, speed);
    QFETCH(double, turn);
    QFETCH(bool, patrol);
    Robot robot(3, kOpenFloorHalfM);
    robot.SetSpeedSetpoint(speed);
    robot.SetTurnSetpoint(turn);
    robot.Params().Set(Param::Patrol, patrol ? 1 : 0);
    double worstPitch = 0, worstLineOffset = 0;
    int lineSeen = 0;
    // The extremes are gathered at every step, since a brief lurch or a short loss of the line
    // would not show in the final readings.
    for (int i = 0; i < 60 * kStepsPerSecond; ++i) {
        robot.Step();
        worstPitch = std::max(worstPitch, std::fabs(robot.PitchDeg()));
        worstLineOffset = std::max(worstLineOffset, std::fabs(robot.LineOffsetM()));
        lineSeen += robot.Camera().lineSeen ? 1 : 0;
    }
    // Checking once at the end is enough, because a fallen robot stays down until it is righted.
    QVERIFY(!robot.Fallen());
    QVERIFY(!robot.Current().emergencyStop);
    QVERIFY2(worstPitch < 10, qPrintable(QString::number(worstPitch)));
    const Readings& r = robot.Current();
    if (patrol) {
        const double patrolSpeed = robot.Params().Get(Param::PatrolSpeed);
        QCOMPARE(r.speedSetpoint, patrolSpeed);
        QVERIFY(std::fabs(r.speedCmS - patrolSpeed) < 0.1 * patrolSpeed);
        // Followed the winding line the whole minute.
        QVERIFY2(worstLineOffset < 0.1, qPrintable(QString::number(worstLineOffset)));
        // Equality with the step count means that a single step without the line in view fails the
        // test.
        QCOMPARE(lineSeen, 60 * kStepsPerSecond);
    } else {
        QCOMPARE(r.speedSetpoint, speed);
        QCOMPARE(r.turnSetpoint, turn);
        // The fixed part keeps a usable tolerance at standstill: 5 for a setpoint of 0, 11 for -60
        // and 15 for 100.
        QVERIFY2(std::fabs(r.speedCmS - speed) < 5 + 0.1 * std::fabs(speed),
                 qPrintable(QString::number(r.speedCmS)));
        QVERIFY2(std::fabs(r.rateDegS[2] - turn) < 3 + 0.1 * std::fabs(turn),
                 qPrintable(QString::number(r.rateDegS[2])));
    }
}

void TestSimRobot::fallsWithBadTuning_data() {
    QTest::addColumn<int>("param");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("param2");
    QTest::addColumn<double>("value2");
    // Parameters travel through the table as int, a type QtTest columns accept without
    // registration, and are cast back to Param in the test.
    const int p = static_cast<int>(Param::AngleP), d = static_cast<int>(Param::AngleD);
    QTest::newRow("zero angle gains") << p << 0.0 << d << 0.0;
    QTest::newRow("reversed angle gains") << p << -40.0 << d << -3.0;
    // The test sets two parameters for every row, so a row must fill both pairs.
    QTest::newRow("zero static ratio") << static_cast<int>(Param::AngleStatic) << 0.0 << p << 40.0;
    QTest::newRow("runaway speed loop")
        << static_cast<int>(Param::SpeedP) << -5.0 << static_cast<int>(Param::SpeedI) << -5.0;
}

void TestSimRobot::fallsWithBadTuning() {
    QFETCH(int, param);
    QFETCH(double, value);
    QFETCH(int, param2);
    QFETCH(double, value2);
    Robot robot(5);
    // A second on the default tuning comes first, so that the later fall can be put down to the
    // changed parameters.
    Run(robot, 1);
    QVERIFY(!robot.Fallen());
    robot.Params().Set(static_cast<Param>(param), value);
    robot.Params().Set(static_cast<Param>(param2), value2);
    QVERIFY(RunUntilFallen(robot, 30));
    QVERIFY(std::fabs(robot.PitchDeg()) > kFallAngleDeg);
    Run(robot, 1);
    const Readings& r = robot.Current();
    QVERIFY(r.emergencyStop);
    QCOMPARE(r.leftPwm, 0.0);
    QCOMPARE(r.rightPwm, 0.0);
    // Lying on the floor, whatever the tuning does now.
    robot.Params().ResetToDefaults();
    // Good gains alone must not raise the car; that takes Stop() or Right(), as rightingActions
    // shows.
    Run(robot, 2);
    QVERIFY(robot.Fallen());
}

void TestSimRobot::rightingActions_data() {
    QTest::addColumn<bool>("viaStop");
    QTest::newRow("stop while fallen") << true;
    QTest::newRow("right") << false;
}

void TestSimRobot::rightingActions() {
    QFETCH(bool, viaStop);
    Robot robot(9);
    // A setpoint other than zero, so that finding 0 after righting proves the action cleared it.
    robot.SetSpeedSetpoint(80);
    robot.Params().Set(Param::AngleP, 0);
    robot.Params().Set(Param::AngleD, 0);
    QVERIFY(RunUntilFallen(robot, 10));
    // Restored before righting, or the zero gains would bring the car down again during the final
    // ten seconds.
    robot.Params().ResetToDefaults();
    if (viaStop)
        robot.Stop();
    else
        robot.Right();
    // These checks come before any further step, so the righting call itself must have reset the
    // state.
    QVERIFY(!robot.Fallen());
    QVERIFY(!robot.Current().emergencyStop);
    QCOMPARE(robot.PitchDeg(), 0.0);
    QCOMPARE(robot.Current().speedSetpoint, 0.0);
    Run(robot, 10);
    QVERIFY(!robot.Fallen());
}

void TestSimRobot::seedDeterminesTheRun() {
    // Records two values per step, an angle and one camera sample, so the comparison covers both
    // the motion and the camera.
    const auto trace = [](std::uint64_t seed) {
        Robot robot(seed);
        robot.SetSpeedSetpoint(30);
        std::vector<double> pitch;
        for (int i = 0; i < 2 * kStepsPerSecond; ++i) {
            robot.Step();
            pitch.push_back(robot.Current().angleDeg[1]);
            pitch.push_back(robot.Camera().raw[64]);
        }
        return pitch;
    };
    QCOMPARE(trace(11), trace(11));
    // Guards against a seed that is ignored, which the comparison of equal seeds would not notice.
    QVERIFY(trace(11) != trace(12));
}

void TestSimRobot::wallStopsTheCar_data() {
    QTest::addColumn<double>("heading"); // deg, turned to before driving off
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("headOn"); // the front meets the wall square on
    QTest::newRow("forward, head-on") << 0.0 << 100.0 << true;
    QTest::newRow("backward into the wall behind") << 0.0 << -60.0 << false;
    QTest::newRow("forward at an angle") << 40.0 << 100.0 << false;
    QTest::newRow("forward, nearly along the wall") << 80.0 << 100.0 << false;
}

// The arena's walls stop the car: it stays up, its wheels stand still (the
// encoder counts stop), the ultrasonic reads its minimum when the front is at
// the wall; driving the other way frees it.
void TestSimRobot::wallStopsTheCar() {
    QFETCH(double, heading);
    QFETCH(double, speed);
    QFETCH(bool, headOn);
    Robot robot(3);
    if (heading != 0) {
        // Turning at 40 deg/s for one second leaves the car at a heading of about 40 degrees.
        robot.SetTurnSetpoint(heading); // deg/s, for a second
        Run(robot, 1);
        robot.SetTurnSetpoint(0);
    }
    robot.SetSpeedSetpoint(speed);
    int steps = 0;
    for (; steps < 30 * kStepsPerSecond && !robot.AtWall(); ++steps)
        robot.Step();
    QVERIFY(robot.AtWall()); // 5 m away, so well within 30 s
    // Rules out a car that counts as at the wall from the start or soon after it.
    QVERIFY(steps > 2 * kStepsPerSecond);
    Run(robot, 5); // the car goes on pushing against the wall
    // Sampled only after five seconds of pushing, so the impact has settled and any later change
    // in the counts is a failure.
    const std::int64_t left = robot.Current().leftCount, right = robot.Current().rightCount;
    for (int i = 0; i < 5 * kStepsPerSecond; ++i) {
        robot.Step();
        QVERIFY(!robot.Fallen());
        QVERIFY(robot.AtWall());
        QCOMPARE(robot.Current().leftCount, left);
        QCOMPARE(robot.Current().rightCount, right);
        if (headOn)
            QVERIFY2(robot.Current().rangeCm <= 3,
                     qPrintable(QString::number(robot.Current().rangeCm)));
    }
    QVERIFY(std::fabs(robot.Current().speedCmS) < 0.5);
    // Together with the speed near zero this shows that the wall holds the car while the motors
    // still drive.
    QVERIFY(std::fabs(robot.Current().leftPwm) > 10); // pushing, not resting

    // Backing off frees it, and it drives off at the speed asked for.
    robot.SetSpeedSetpoint(-speed / 2);
    for (int i = 0; i < 20 * kStepsPerSecond; ++i) {
        robot.Step();
        QVERIFY(!robot.Fallen());
    }
    QVERIFY(!robot.AtWall());
    const Readings& r = robot.Current();
    // The setpoint is -speed / 2, so adding speed / 2 gives the error: a reading of -50 after
    // driving at 100 yields 0.
    QVERIFY2(std::fabs(r.speedCmS + speed / 2) < 5, qPrintable(QString::number(r.speedCmS)));
    // The count must have moved against the original direction: down after a speed of 100, up
    // after -60, so the product is negative either way.
    QVERIFY((r.leftCount - left) * speed < 0);
    QVERIFY((r.rightCount - right) * speed < 0);
    if (headOn)
        QVERIFY(r.rangeCm > 100);
}

// Supplies main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSimRobot)
#include "tst_sim_robot.moc"
