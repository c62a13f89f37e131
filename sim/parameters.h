// The robot's tunable parameters, addressed by the two-character command
// codes the station writes (A1, B3, F2, ...).
//
// Every parameter has a default and a clamp range. Values written by the
// station are clamped into the range so that no typed number, however large,
// can push the simulation into non-finite arithmetic.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace robotsim {

enum class Param : std::size_t {
    BalanceAngle, // A1, deg: zero point of the angle loop
    Patrol,       // A8, 0/1: line following
    Feedback,     // A9, 0 pauses the periodic telemetry
    AngleP,       // B1..B6: angle loop
    AngleI,
    AngleD,
    AngleFilter,
    AngleStatic,
    AngleDynamic,
    SpeedP, // C1..C6: speed loop
    SpeedI,
    SpeedD,
    SpeedFilter,
    SpeedStatic,
    SpeedDynamic,
    SteerP, // D1..D6: steering (yaw-rate) loop
    SteerI,
    SteerD,
    SteerFilter,
    SteerStatic,
    SteerDynamic,
    TrackP, // E1..E6: line-tracking loop
    TrackI,
    TrackD,
    TrackFilter,
    TrackStatic,
    TrackDynamic,
    PatrolSpeed,  // E7: speed setpoint while patrolling
    TurnLimit,    // E8: largest turn setpoint the tracking loop may ask for
    MinContrast,  // E9: smallest max-min level spread that counts as a line
    BaudRate,     // F1: stored and echoed only; the link is TCP
    FeedbackMs,   // F2: telemetry interval; <= 1 streams continuously
    Batteries,    // F3: number of battery packs (capacity)
    ExposureMs,   // F4: CCD exposure time
    EdgePixels,   // F5: pixels set apart at each end of the CCD line
    GlitchPixels, // F6: runs shorter than this are removed
    Binarise,     // F7: 1 adaptive threshold, 0 fixed mid-scale threshold
    Count
};

inline constexpr std::size_t kParamCount = static_cast<std::size_t>(Param::Count);

enum class ParamKind {
    Real,
    Integer, // rounded to the nearest integer when set
    Flag,    // any non-zero value is stored as 1
};

struct ParamInfo {
    Param id;
    const char* code;    // command code the station writes, e.g. "B1"
    const char* key;     // telemetry key the station shows it under, e.g. "31"
    double defaultValue; // the tuning the robot starts with (balances stably)
    double min;
    double max;
    ParamKind kind = ParamKind::Real;
};

// All parameters in the order they are echoed to a newly connected station.
const std::array<ParamInfo, kParamCount>& ParamTable();
const ParamInfo& Info(Param p);
// The parameter written by command `code`, or nullopt for other codes.
std::optional<Param> FindParamByCode(std::string_view code);

class ParameterSet {
public:
    ParameterSet() { ResetToDefaults(); }
    void ResetToDefaults();
    double Get(Param p) const { return values_[static_cast<std::size_t>(p)]; }
    // Stores `value` clamped into the parameter's range (rounded, or made a
    // flag, as its kind says); a non-finite value is ignored. Returns whether
    // the value was taken.
    bool Set(Param p, double value);

private:
    std::array<double, kParamCount> values_{};
};

// Lenient reading of a value text as typed at the station: surrounding
// blanks, '.' or ',' as decimal separator, or a hexadecimal integer. Returns
// nullopt for a text that is no number at all.
std::optional<double> ParseValue(std::string_view text);

} // namespace robotsim
