// One control loop of the robot: PID on an error, with a first-order low-pass
// on the measured input and an output ratio that differs between standing
// (static) and moving (dynamic) operation.
#pragma once

namespace robotsim {

struct PidGains {
    double p = 0;
    double i = 0;
    double d = 0;
    double filter = 0; // 0 = no filtering; towards 1 = heavier smoothing
    double staticRatio = 1;
    double dynamicRatio = 1;
};

class PidLoop {
public:
    // `integralLimit` bounds the integral term's contribution to the output
    // (anti-windup); `outputLimit` bounds the output.
    PidLoop(double integralLimit, double outputLimit)
        : integralLimit_(integralLimit), outputLimit_(outputLimit) {}

    void Reset();
    // Smooths a measurement with the loop's filter coefficient; the first
    // sample after Reset() passes through unchanged.
    double Filter(double measurement, double filter);
    // Output = ratio * (P*error + I*integral(error) + D*d(error)/dt), clamped.
    // When `errorRate` is given (e.g. from a gyro) it is taken as d(error)/dt,
    // otherwise the error is differentiated. `moving` selects the dynamic
    // ratio.
    double Update(const PidGains& g, double error, double dt, bool moving,
                  const double* errorRate = nullptr);
    double Output() const { return output_; }

private:
    double integralLimit_;
    double outputLimit_;
    double integral_ = 0; // already multiplied by the I gain
    double lastError_ = 0;
    bool haveLast_ = false;
    double filtered_ = 0;
    bool haveFiltered_ = false;
    double output_ = 0;
};

} // namespace robotsim
