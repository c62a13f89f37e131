#include "robot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace robotsim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;
constexpr double kG = 9.81;
constexpr double kPendulumM = 0.15;   // effective length of the body
constexpr double kAccelPerPwm = 0.01; // m/s^2 of wheel acceleration per PWM unit
constexpr double kBackEmf = 1.0;      // 1/s: wheel speed decay at zero PWM
constexpr double kTrackM = 0.16;      // distance between the wheels
constexpr double kCountsPerM = 7640;  // 1560 counts per turn of a 65 mm wheel
constexpr int kPhysicsSubsteps = 5;
constexpr double kSpeedRamp = 100; // cm/s per second

// Floor: a dark line along x that winds gently and sways slowly sideways, so
// that even a car at rest sees it move.
constexpr double kLineAmplitudeM = 0.15;
constexpr double kLineWavelengthM = 4.0;
constexpr double kSwayM = 0.03;
constexpr double kSwayPeriodS = 12.0;
constexpr double kLineWidthM = 0.025;
constexpr double kFloorReflectance = 0.8;
constexpr double kLineReflectance = 0.1;
// Camera: looks this far ahead and sees this wide a strip across.
constexpr double kLookAheadM = 0.3;
constexpr double kViewWidthM = 0.4;
// The car's outline seen from above, from the axle centre: the bumpers ahead
// and behind, the outer faces of the wheels to the sides. The ultrasonic
// sensor sits in the front bumper; it reads from 2 cm to 4 m.
constexpr double kBumperM = 0.08;
constexpr double kHalfWidthM = 0.1;
// The top of the body, above the axle: leaning, it rests on a wall it reaches.
constexpr double kBodyTopM = 0.2;
constexpr double kRangeMinCm = 2;
constexpr double kRangeMaxCm = 400;

PidGains Gains(const ParameterSet& p, Param first) {
    const auto at = [&](int i) { return p.Get(static_cast<Param>(static_cast<int>(first) + i)); };
    return {at(0), at(1), at(2), at(3), at(4), at(5)};
}

double WrapDeg(double deg) {
    deg = std::fmod(deg, 360.0);
    if (deg > 180)
        deg -= 360;
    else if (deg <= -180)
        deg += 360;
    return deg;
}

} // namespace

Robot::Robot(std::uint64_t seed, double arenaHalfM)
    : rng_(seed), arenaHalfM_(arenaHalfM), angle_(500, kPwmLimit), speed_(15, 20), steer_(300, 500),
      track_(120, 120) {
    Right();
}

// Setpoints take effect at once in the report, so that the station sees its
// command acknowledged even before the next control period.
void Robot::SetSpeedSetpoint(double v) {
    if (!std::isfinite(v))
        return;
    speedSetpoint_ = std::clamp(v, -kSpeedFullScale, kSpeedFullScale);
    if (fallen_ || params_.Get(Param::Patrol) == 0)
        readings_.speedSetpoint = speedInEffect_ = speedSetpoint_;
}

void Robot::SetTurnSetpoint(double v) {
    if (!std::isfinite(v))
        return;
    turnSetpoint_ = std::clamp(v, -kTurnFullScale, kTurnFullScale);
    if (fallen_ || params_.Get(Param::Patrol) == 0)
        readings_.turnSetpoint = turnInEffect_ = turnSetpoint_;
}

void Robot::Stop() {
    params_.Set(Param::Patrol, 0);
    if (fallen_)
        Right();
    SetSpeedSetpoint(0);
    SetTurnSetpoint(0);
}

void Robot::Right() {
    body_ = Body{};
    body_.y = LineY(0);
    fallen_ = false;
    atWall_ = false;
    speedSetpoint_ = 0;
    turnSetpoint_ = 0;
    params_.Set(Param::Patrol, 0);
    for (PidLoop* loop : {&angle_, &speed_, &steer_, &track_})
        loop->Reset();
    pwmBalance_ = pwmSteer_ = pwmL_ = pwmR_ = 0;
    speedOffsetDeg_ = trackTurn_ = 0;
    speedInEffect_ = turnInEffect_ = rampedSpeed_ = 0;
    countHistory_.fill(0);
    measuredSpeed_ = 0;
    forwardAccel_ = 0;
    Capture();
    Report();
}

double Robot::PitchDeg() const {
    return body_.theta * kDeg;
}

double Robot::LineY(double x) const {
    const double t = TimeMs() / 1000.0;
    return kLineAmplitudeM * std::sin(2 * kPi * x / kLineWavelengthM) +
           kSwayM * std::sin(2 * kPi * t / kSwayPeriodS);
}

double Robot::LineOffsetM() const {
    // Sideways distance, measured across the car, to where the line crosses.
    const double dy = LineY(body_.x) - body_.y;
    return dy * std::cos(body_.psi);
}

CcdSettings Robot::CameraSettings() const {
    CcdSettings s;
    s.exposureMs = params_.Get(Param::ExposureMs);
    s.edgePixels = static_cast<int>(params_.Get(Param::EdgePixels));
    s.glitchPixels = static_cast<int>(params_.Get(Param::GlitchPixels));
    s.adaptive = params_.Get(Param::Binarise) != 0;
    s.minContrast = static_cast<int>(params_.Get(Param::MinContrast));
    return s;
}

void Robot::Step() {
    const double dt = kControlPeriodMs / 1000.0;
    Control();
    atWall_ = false;
    for (int i = 0; i < kPhysicsSubsteps; ++i)
        Physics(dt / kPhysicsSubsteps, pwmL_, pwmR_);
    ++steps_;
    // Battery: a little for the electronics, the rest for the motors.
    const double drain = (0.01 + 0.00005 * (std::fabs(pwmL_) + std::fabs(pwmR_))) * dt /
                         params_.Get(Param::Batteries);
    battery_ = std::max(0.0, battery_ - drain);
    Capture();
    Report();
    if (truth_ != nullptr) {
        const Body& b = body_;
        char line[160];
        std::snprintf(line, sizeof line, "%lld,%.6f,%.6f,%.6f,%.3f\n",
                      static_cast<long long>(TimeMs()), b.theta * kDeg, (b.vL + b.vR) / 2 * 100,
                      (b.vR - b.vL) / kTrackM * kDeg, pwmBalance_);
        *truth_ << line;
    }
}

void Robot::SetTruthLog(std::ostream* out) {
    truth_ = out;
    if (truth_ != nullptr)
        *truth_ << "time_ms,pitch_deg,speed_cm_s,yaw_rate_deg_s,pwm\n";
}

void Robot::NoteApplied(std::string_view payload) {
    if (truth_ != nullptr)
        *truth_ << "#applied," << TimeMs() << ',' << payload << '\n';
}

double Robot::WallDepth(const Body& b) const {
    const double c = std::cos(b.psi), s = std::sin(b.psi);
    double depth = 0;
    for (double along : {kBumperM, -kBumperM})
        for (double across : {kHalfWidthM, -kHalfWidthM}) {
            const double px = b.x + along * c - across * s;
            const double py = b.y + along * s + across * c;
            depth = std::max({depth, std::fabs(px) - arenaHalfM_, std::fabs(py) - arenaHalfM_});
        }
    return depth;
}

double Robot::WallAlong(double x, double y, double psi) const {
    double range = std::numeric_limits<double>::infinity();
    const double c = std::cos(psi), s = std::sin(psi);
    if (c > 1e-9)
        range = std::min(range, (arenaHalfM_ - x) / c);
    if (c < -1e-9)
        range = std::min(range, (-arenaHalfM_ - x) / c);
    if (s > 1e-9)
        range = std::min(range, (arenaHalfM_ - y) / s);
    if (s < -1e-9)
        range = std::min(range, (-arenaHalfM_ - y) / s);
    return range;
}

void Robot::Physics(double dt, double pwmL, double pwmR) {
    Body& b = body_;
    const double aL = kAccelPerPwm * pwmL - kBackEmf * b.vL;
    const double aR = kAccelPerPwm * pwmR - kBackEmf * b.vR;
    Body next = b;
    next.vL += aL * dt;
    next.vR += aR * dt;
    next.sL += next.vL * dt;
    next.sR += next.vR * dt;
    const double v = (next.vL + next.vR) / 2;
    next.psi += (next.vR - next.vL) / kTrackM * dt;
    next.x += v * std::cos(next.psi) * dt;
    next.y += v * std::sin(next.psi) * dt;
    // The pivot's acceleration tips the body. Against a wall the pivot stays
    // put, and the motors' push on the blocked wheels turns the body instead,
    // the same way round.
    double a = (aL + aR) / 2;
    if (WallDepth(next) > WallDepth(b)) {
        atWall_ = true;
        next.vL = next.vR = 0;
        next.sL = b.sL;
        next.sR = b.sR;
        next.x = b.x;
        next.y = b.y;
        next.psi = b.psi;
        forwardAccel_ = 0;
        a = kAccelPerPwm * (pwmL + pwmR) / 2;
    } else {
        forwardAccel_ = a;
    }
    // The body is a pendulum on an accelerated pivot; floor roughness adds a
    // little random torque.
    const double thetaAcc =
        (kG * std::sin(b.theta) - a * std::cos(b.theta)) / kPendulumM + 0.5 * rng_.Gauss();
    next.thetaDot += thetaAcc * dt;
    next.theta += next.thetaDot * dt;
    // Near a wall the body leans on it rather than through it: the top's
    // corners, above the wheels, reach no further than the wall.
    const double reach = kBodyTopM * std::sin(next.theta);
    double ahead = kBodyTopM, behind = kBodyTopM;
    for (double across : {kHalfWidthM, -kHalfWidthM}) {
        const double cx = next.x - across * std::sin(next.psi);
        const double cy = next.y + across * std::cos(next.psi);
        ahead = std::min(ahead, WallAlong(cx, cy, next.psi));
        behind = std::min(behind, WallAlong(cx, cy, next.psi + kPi));
    }
    if (reach > ahead) {
        next.theta = std::asin(std::min(1.0, ahead / kBodyTopM));
        next.thetaDot = std::min(0.0, next.thetaDot);
    } else if (-reach > behind) {
        next.theta = -std::asin(std::min(1.0, behind / kBodyTopM));
        next.thetaDot = std::max(0.0, next.thetaDot);
    }
    // A fallen body lies on the floor.
    if (std::fabs(next.theta) >= kPi / 2) {
        next.theta = std::copysign(kPi / 2, next.theta);
        next.thetaDot = 0;
    }
    b = next;
    if (!std::isfinite(b.theta + b.thetaDot + b.vL + b.vR + b.x + b.y + b.psi))
        Right(); // cannot happen with clamped PWM; never let NaN reach the telemetry
}

void Robot::Control() {
    const double dt = kControlPeriodMs / 1000.0;
    const Body& b = body_;

    // Sensors.
    const double pitchDeg = b.theta * kDeg + 0.05 * rng_.Gauss();
    const double pitchRate = b.thetaDot * kDeg + 0.3 * rng_.Gauss();
    const double yawRate = (b.vR - b.vL) / kTrackM * kDeg + 0.3 * rng_.Gauss();
    const std::int64_t counts = static_cast<std::int64_t>(std::floor(b.sL * kCountsPerM)) +
                                static_cast<std::int64_t>(std::floor(b.sR * kCountsPerM));
    const std::int64_t oldest = countHistory_[historyAt_];
    countHistory_[historyAt_] = counts;
    historyAt_ = (historyAt_ + 1) % kSpeedWindow;
    // Mean of both wheels over the window, in cm/s.
    measuredSpeed_ = (counts - oldest) / 2.0 / kCountsPerM * 100 / (kSpeedWindow * dt);

    if (!fallen_ && std::fabs(b.theta * kDeg) > kFallAngleDeg)
        fallen_ = true;
    if (fallen_) {
        pwmBalance_ = pwmSteer_ = pwmL_ = pwmR_ = 0;
        speedInEffect_ = speedSetpoint_;
        turnInEffect_ = turnSetpoint_;
        rampedSpeed_ = 0;
        return;
    }

    const bool patrol = params_.Get(Param::Patrol) != 0;
    double speedSet = speedSetpoint_, turnSet = turnSetpoint_;
    if (patrol) {
        speedSet = params_.Get(Param::PatrolSpeed);
        const double dev = track_.Filter(ccd_.Deviation(), params_.Get(Param::TrackFilter));
        // The line right of centre (positive deviation) needs a right turn.
        const double limit = params_.Get(Param::TurnLimit);
        trackTurn_ =
            std::clamp(track_.Update(Gains(params_, Param::TrackP), -dev, dt, true), -limit, limit);
        turnSet = trackTurn_;
    }
    const bool moving = speedSet != 0 || turnSet != 0;
    speedInEffect_ = speedSet;
    turnInEffect_ = turnSet;

    // The speed loop follows a ramped setpoint: a step of full scale would
    // tip the body far forward before the wheels catch up.
    rampedSpeed_ += std::clamp(speedSet - rampedSpeed_, -kSpeedRamp * dt, kSpeedRamp * dt);
    // Speed loop: too slow -> lean forward, by shifting the angle loop's zero.
    const double v = speed_.Filter(measuredSpeed_, params_.Get(Param::SpeedFilter));
    speedOffsetDeg_ = speed_.Update(Gains(params_, Param::SpeedP), rampedSpeed_ - v, dt, moving);

    // Angle loop: leaning forward of the target -> drive forward under it.
    const double rate = angle_.Filter(pitchRate, params_.Get(Param::AngleFilter));
    const double target = params_.Get(Param::BalanceAngle) + speedOffsetDeg_;
    pwmBalance_ =
        angle_.Update(Gains(params_, Param::AngleP), pitchDeg - target, dt, moving, &rate);

    // Steering loop on the yaw rate: a left turn speeds up the right wheel.
    const double yaw = steer_.Filter(yawRate, params_.Get(Param::SteerFilter));
    pwmSteer_ = steer_.Update(Gains(params_, Param::SteerP), turnSet - yaw, dt, moving);

    pwmL_ = std::clamp(pwmBalance_ - pwmSteer_, -kPwmLimit, kPwmLimit);
    pwmR_ = std::clamp(pwmBalance_ + pwmSteer_, -kPwmLimit, kPwmLimit);
}

void Robot::Capture() {
    const Body& b = body_;
    const double cx = b.x + kLookAheadM * std::cos(b.psi);
    const double cy = b.y + kLookAheadM * std::sin(b.psi);
    // Unit vector to the car's left; pixel 1 sees the leftmost point.
    const double lx = -std::sin(b.psi), ly = std::cos(b.psi);
    const double pixelM = kViewWidthM / kCcdPixels;
    constexpr int kSub = 4; // samples per pixel, so the line edges are soft
    std::array<double, kCcdPixels> reflectance{};
    for (int i = 0; i < kCcdPixels; ++i) {
        double dark = 0;
        for (int k = 0; k < kSub; ++k) {
            const double s = kViewWidthM / 2 - (i + (k + 0.5) / kSub) * pixelM;
            const double px = cx + s * lx, py = cy + s * ly;
            if (std::fabs(py - LineY(px)) < kLineWidthM / 2)
                dark += 1.0 / kSub;
        }
        reflectance[i] = kFloorReflectance - (kFloorReflectance - kLineReflectance) * dark;
    }
    // A fallen car's camera looks at the sky... or the floor right in front:
    // either way no line.
    if (fallen_)
        reflectance.fill(kFloorReflectance);
    const CcdLine raw = Expose(reflectance, params_.Get(Param::ExposureMs), rng_);
    ccd_ = ProcessScan(raw, CameraSettings(), ccd_);
}

void Robot::Report() {
    const Body& b = body_;
    Readings& r = readings_;
    const double yawRate = (b.vR - b.vL) / kTrackM;
    const double v = (b.vL + b.vR) / 2;
    r.angleDeg = {0.2 * rng_.Gauss(), b.theta * kDeg, WrapDeg(b.psi * kDeg)};
    r.rateDegS = {0.3 * rng_.Gauss(), b.thetaDot * kDeg, yawRate * kDeg};
    r.accelMs2 = {forwardAccel_ * std::cos(b.theta) - kG * std::sin(b.theta), v * yawRate,
                  forwardAccel_ * std::sin(b.theta) + kG * std::cos(b.theta)};
    // Ultrasonic: distance along the heading from the front bumper to the
    // arena's square wall.
    const double range =
        WallAlong(b.x + kBumperM * std::cos(b.psi), b.y + kBumperM * std::sin(b.psi), b.psi);
    r.rangeCm = std::clamp(std::min(range * 100, kRangeMaxCm) + 0.5 * rng_.Gauss(), kRangeMinCm,
                           kRangeMaxCm);
    r.pwm = pwmBalance_;
    r.steerPwm = pwmSteer_;
    r.leftPwm = pwmL_;
    r.rightPwm = pwmR_;
    r.leftCount = static_cast<std::int64_t>(std::floor(b.sL * kCountsPerM));
    r.rightCount = static_cast<std::int64_t>(std::floor(b.sR * kCountsPerM));
    r.batteryPercent = battery_;
    r.emergencyStop = fallen_;
    r.speedSetpoint = speedInEffect_;
    r.turnSetpoint = turnInEffect_;
    r.speedCmS = measuredSpeed_;
}

} // namespace robotsim
