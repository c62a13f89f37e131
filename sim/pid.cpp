/*
 * Steps one control loop: Filter smooths a reading, and Update turns an error into a bounded
 * output. Both keep state between calls until Reset.
 */
#include "pid.h"

#include <algorithm>

namespace robotsim {

void PidLoop::Reset() {
    integral_ = 0;
    lastError_ = 0;
    haveLast_ = false;
    filtered_ = 0;
    haveFiltered_ = false;
    output_ = 0;
}

double PidLoop::Filter(double measurement, double filter) {
    if (!haveFiltered_) {
        filtered_ = measurement;
        haveFiltered_ = true;
    } else {
        // With filter 0.7, a held 10 and a new 20 give 13.
        filtered_ = filter * filtered_ + (1.0 - filter) * measurement;
    }
    return filtered_;
}

double PidLoop::Update(const PidGains& g, double error, double dt, bool moving,
                       const double* errorRate) {
    // Integrating the I-weighted error keeps the output continuous when the
    // operator changes the I gain while the loop runs.
    integral_ = std::clamp(integral_ + g.i * error * dt, -integralLimit_, integralLimit_);
    double derivative = 0;
    if (errorRate != nullptr)
        derivative = *errorRate;
    else if (haveLast_ && dt > 0)
        derivative = (error - lastError_) / dt;
    lastError_ = error;
    haveLast_ = true;
    const double ratio = moving ? g.dynamicRatio : g.staticRatio;
    output_ = std::clamp(ratio * (g.p * error + integral_ + g.d * derivative), -outputLimit_,
                         outputLimit_);
    return output_;
}

} // namespace robotsim
