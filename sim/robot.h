// The simulated self-balancing car: a wheeled inverted pendulum with two
// independently driven wheels, the four cascaded control loops that run on
// the operator's parameters, and the line camera.
//
// Conventions: pitch is positive when the body leans forward; forward wheel
// speed is positive; heading and turn rate are positive to the left.
//
// The car drives in a square arena centred on its start position. A wall
// stops it: a move that would take any corner of the car further into a wall
// does not happen, and the wheels stand still (blocked), so the encoder
// counts stop and the ultrasonic reads its minimum when the front is at the
// wall. The bumper absorbs the impact, and the motors' push on blocked wheels
// still acts on the body as a reaction, so the car keeps its balance against
// the wall. Any move that does not go further in (backing off, turning away)
// frees it.
//
// The robot only moves when Step() is called; it never reads a clock, so a
// test can run a simulated minute in milliseconds and the program paces the
// calls by the wall clock.
#pragma once

#include "ccd_camera.h"
#include "parameters.h"
#include "pid.h"
#include "rng.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace robotsim {

inline constexpr int kControlPeriodMs = 5;
// Beyond this pitch the robot counts as fallen: emergency stop, motors off.
inline constexpr double kFallAngleDeg = 45;
inline constexpr double kSpeedFullScale = 140; // speed setpoint, cm/s
inline constexpr double kTurnFullScale = 120;  // turn setpoint, deg/s
inline constexpr double kPwmLimit = 1000;
// Half the side of the square arena, in metres: the walls are this far from
// the start position, ahead, behind and to either side.
inline constexpr double kArenaHalfM = 5.0;

// What the robot reports, in the units shown to the operator.
struct Readings {
    int periodMs = kControlPeriodMs;
    std::array<double, 3> angleDeg{};           // roll, pitch, heading (-180..180]
    std::array<double, 3> rateDegS{};           // roll, pitch, yaw rate
    std::array<double, 3> accelMs2{};           // body x (forward), y (left), z (up)
    double rangeCm = 0;                         // ultrasonic, from the front to the wall ahead
    double pwm = 0;                             // balance (angle + speed) output
    double steerPwm = 0;                        // steering output: right minus left half
    double leftPwm = 0, rightPwm = 0;           // what the wheels get
    std::int64_t leftCount = 0, rightCount = 0; // cumulative encoder counts
    double batteryPercent = 100;
    bool emergencyStop = false;
    double speedSetpoint = 0; // the one in effect (patrol speed while patrolling)
    double turnSetpoint = 0;  // the one in effect (tracking output while patrolling)
    double speedCmS = 0;      // measured by the encoders
};

class Robot {
public:
    explicit Robot(std::uint64_t seed, double arenaHalfM = kArenaHalfM);

    // Advances by one control period.
    void Step();
    std::int64_t TimeMs() const { return steps_ * kControlPeriodMs; }

    ParameterSet& Params() { return params_; }
    const ParameterSet& Params() const { return params_; }

    // Operator setpoints, clamped to full scale. Patrol overrides both.
    void SetSpeedSetpoint(double v);
    void SetTurnSetpoint(double v);
    // A0: both setpoints to zero and patrol off. A fallen robot is righted.
    void Stop();
    // Stands the robot up at its start position, at rest, loops cleared and
    // the emergency stop released. Tuning and settings are kept.
    void Right();

    bool Fallen() const { return fallen_; }
    double PitchDeg() const;
    const Readings& Current() const { return readings_; }
    const CcdResult& Camera() const { return ccd_; }
    // Distance of the line from the car's centre, sideways, in metres
    // (positive: line to the left). For checking the line follower.
    double LineOffsetM() const;
    // Whether a wall held the wheels in the last control period.
    bool AtWall() const { return atWall_; }

    // The noise-free state, for tests: after every control period one CSV
    // line "time_ms,pitch_deg,speed_cm_s,yaw_rate_deg_s,pwm" (the body's
    // pitch, its ground speed, its yaw rate and the balance output, none
    // through a sensor), after a header line of those names. Null: none.
    void SetTruthLog(std::ostream* out);
    // A command applied, in the same file: "#applied,time_ms,payload".
    void NoteApplied(std::string_view payload);

private:
    struct Body {
        double theta = 0, thetaDot = 0; // pitch, rad
        double vL = 0, vR = 0;          // wheel ground speeds, m/s
        double sL = 0, sR = 0;          // wheel travel, m
        double x = 0, y = 0, psi = 0;   // pose on the floor
    };

    void Physics(double dt, double pwmL, double pwmR);
    // How far the car's farthest corner is beyond a wall (0: inside), metres.
    double WallDepth(const Body& b) const;
    // Distance from (x, y) along heading psi to the wall it points at, metres.
    double WallAlong(double x, double y, double psi) const;
    void Control();
    void Capture();
    void Report();
    double LineY(double x) const;
    CcdSettings CameraSettings() const;

    Rng rng_;
    double arenaHalfM_;
    ParameterSet params_;
    Body body_;
    bool atWall_ = false;
    std::int64_t steps_ = 0;
    bool fallen_ = false;
    double speedSetpoint_ = 0, turnSetpoint_ = 0;
    double battery_ = 100;
    double forwardAccel_ = 0; // last physics step, for the accelerometer

    PidLoop angle_, speed_, steer_, track_;
    double pwmBalance_ = 0, pwmSteer_ = 0, pwmL_ = 0, pwmR_ = 0;
    double speedOffsetDeg_ = 0;
    double trackTurn_ = 0;
    double speedInEffect_ = 0, turnInEffect_ = 0;
    double rampedSpeed_ = 0; // what the speed loop currently aims at
    // Encoder counts at the ends of the last kSpeedWindow control periods,
    // for the measured speed.
    static constexpr int kSpeedWindow = 20;
    std::array<std::int64_t, kSpeedWindow> countHistory_{};
    int historyAt_ = 0;
    double measuredSpeed_ = 0;

    CcdResult ccd_;
    Readings readings_;
    std::ostream* truth_ = nullptr;
};

} // namespace robotsim
