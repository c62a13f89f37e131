#include "sweep/chirp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace station::sweep {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

bool Within(double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

} // namespace

std::string CheckChirp(const ChirpPlan& p) {
    const std::string band = Number(kMinFrequency) + " to " + Number(kMaxFrequency) + " Hz";
    if (!Within(p.fMin, kMinFrequency, kMaxFrequency))
        return "f_min must be " + band;
    if (!Within(p.fMax, kMinFrequency, kMaxFrequency))
        return "f_max must be " + band;
    if (!(p.fMax > p.fMin))
        return "f_max must be above f_min";
    if (!Within(p.duration, kMinDuration, kMaxDuration))
        return "the duration must be " + Number(kMinDuration) + " to " + Number(kMaxDuration) +
               " s";
    if (!Within(p.dwell, 0, kMaxDwell))
        return "the dwell must be 0 to " + Number(kMaxDwell) + " s";
    const double total = p.dwell + p.duration;
    if (!Within(p.fadeIn, 0, total) || !Within(p.fadeOut, 0, total) || p.fadeIn + p.fadeOut > total)
        return "the fade-in and fade-out must be 0 s or more and together at most the dwell "
               "plus the duration (" +
               Number(total) + " s)";
    if (!(std::isfinite(p.amplitude) && p.amplitude > 0))
        return "the amplitude must be a number above 0";
    return {};
}

Chirp::Chirp(const ChirpPlan& plan) : plan_(plan) {
    if (const std::string problem = CheckChirp(plan); !problem.empty())
        throw std::invalid_argument(problem);
    rate_ = std::log(plan.fMax / plan.fMin) / plan.duration;
}

double Chirp::FrequencyAt(double t) const {
    const double tau = std::clamp(t - plan_.dwell, 0.0, plan_.duration);
    return plan_.fMin * std::exp(rate_ * tau);
}

double Chirp::ValueAt(double t) const {
    const double total = Total();
    if (!(t >= 0) || t >= total)
        return 0;
    // Phase: 2 pi fMin t through the dwell, then the integral of
    // fMin exp(rate tau), which keeps it continuous where the sweep begins.
    double phase = 2 * kPi * plan_.fMin * std::min(t, plan_.dwell);
    if (t > plan_.dwell) {
        const double tau = t - plan_.dwell;
        phase += 2 * kPi * plan_.fMin * std::expm1(rate_ * tau) / rate_;
    }
    double fade = 1;
    if (t < plan_.fadeIn)
        fade = 0.5 * (1 - std::cos(kPi * t / plan_.fadeIn));
    const double left = total - t;
    if (left < plan_.fadeOut)
        fade *= 0.5 * (1 - std::cos(kPi * left / plan_.fadeOut));
    return plan_.amplitude * fade * std::sin(phase);
}

} // namespace station::sweep
