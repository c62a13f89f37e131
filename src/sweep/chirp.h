// The excitation of a frequency-response sweep: an exponential chirp from
// f_min to f_max, with raised-cosine fades at both ends and an optional
// dwell at f_min before the sweep. An exponential chirp spends the same
// time in every octave, so each octave of the band gets the same share of
// the excitation's energy per period.
#pragma once

#include <string>

namespace station::sweep {

struct ChirpPlan {
    double fMin = 0.2;    // Hz
    double fMax = 8;      // Hz
    double duration = 60; // s, the sweep from fMin to fMax
    double dwell = 0;     // s held at fMin before the sweep
    double fadeIn = 5;    // s, raised cosine from 0 to the full amplitude
    double fadeOut = 1;   // s, back to 0 at the end
    double amplitude = 1; // in the swept setpoint's unit
};

// The ranges a plan must keep; each is named in the refusal.
inline constexpr double kMinFrequency = 0.01;
inline constexpr double kMaxFrequency = 100;
inline constexpr double kMinDuration = 1;
inline constexpr double kMaxDuration = 600;
inline constexpr double kMaxDwell = 120;

// Empty when the plan can run; otherwise why not, with the range it breaks.
std::string CheckChirp(const ChirpPlan& plan);

class Chirp {
public:
    // Throws std::invalid_argument with CheckChirp's text for a bad plan.
    explicit Chirp(const ChirpPlan& plan);

    const ChirpPlan& Plan() const { return plan_; }
    // Dwell plus sweep, seconds.
    double Total() const { return plan_.dwell + plan_.duration; }
    // The instantaneous frequency at `t` seconds from the start.
    double FrequencyAt(double t) const;
    // The excitation at `t` seconds from the start: 0 before 0 and from
    // Total() on, amplitude * fade * sin(phase) between.
    double ValueAt(double t) const;

private:
    ChirpPlan plan_;
    double rate_ = 0; // ln(fMax / fMin) / duration
};

} // namespace station::sweep
