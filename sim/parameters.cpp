/*
 * Keeps the robot's tuning values in bounds and turns text into them. One constant table drives it
 * all: FindParamByCode maps a command code to a Param, ParseValue reads a number from text, and
 * ParameterSet::Set adjusts that number by the parameter's table row before storing it. Rows and
 * stored values are both indexed by the Param's number, so table and enum must keep the same
 * order.
 */
#include "parameters.h"

#include "text/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace robotsim {

namespace {

// Gain ranges are generous on purpose: the operator may detune the robot into
// falling over, which is part of what the simulator is for.
constexpr double kGainMax = 1e4;

// Info picks a row by position, while FindParamByCode and ResetToDefaults go by its id, so row i
// must hold the Param numbered i. Defaults are stored without clamping and must lie within their
// own range. Filter coefficients stop at 0.99 because at 1 PidLoop::Filter would ignore every new
// measurement.
constexpr std::array<ParamInfo, kParamCount> kTable{{
    {Param::BalanceAngle, "A1", "21", 0.0, -45.0, 45.0},
    {Param::Patrol, "A8", "28", 0.0, 0.0, 1.0, ParamKind::Flag},
    {Param::Feedback, "A9", "29", 1.0, 0.0, 1.0, ParamKind::Flag},
    {Param::AngleP, "B1", "31", 40.0, -kGainMax, kGainMax},
    {Param::AngleI, "B2", "32", 0.0, -kGainMax, kGainMax},
    {Param::AngleD, "B3", "33", 3.0, -kGainMax, kGainMax},
    {Param::AngleFilter, "B4", "34", 0.0, 0.0, 0.99},
    {Param::AngleStatic, "B5", "35", 1.0, -100.0, 100.0},
    {Param::AngleDynamic, "B6", "36", 1.0, -100.0, 100.0},
    {Param::SpeedP, "C1", "41", 0.1, -kGainMax, kGainMax},
    {Param::SpeedI, "C2", "42", 0.05, -kGainMax, kGainMax},
    {Param::SpeedD, "C3", "43", 0.0, -kGainMax, kGainMax},
    {Param::SpeedFilter, "C4", "44", 0.7, 0.0, 0.99},
    {Param::SpeedStatic, "C5", "45", 1.0, -100.0, 100.0},
    {Param::SpeedDynamic, "C6", "46", 1.0, -100.0, 100.0},
    {Param::SteerP, "D1", "51", 1.0, -kGainMax, kGainMax},
    {Param::SteerI, "D2", "52", 5.0, -kGainMax, kGainMax},
    {Param::SteerD, "D3", "53", 0.0, -kGainMax, kGainMax},
    {Param::SteerFilter, "D4", "54", 0.3, 0.0, 0.99},
    {Param::SteerStatic, "D5", "55", 1.0, -100.0, 100.0},
    {Param::SteerDynamic, "D6", "56", 1.0, -100.0, 100.0},
    {Param::TrackP, "E1", "61", 1.5, -kGainMax, kGainMax},
    {Param::TrackI, "E2", "62", 0.0, -kGainMax, kGainMax},
    {Param::TrackD, "E3", "63", 0.0, -kGainMax, kGainMax},
    {Param::TrackFilter, "E4", "64", 0.5, 0.0, 0.99},
    {Param::TrackStatic, "E5", "65", 1.0, -100.0, 100.0},
    {Param::TrackDynamic, "E6", "66", 1.0, -100.0, 100.0},
    {Param::PatrolSpeed, "E7", "67", 40.0, -140.0, 140.0},
    {Param::TurnLimit, "E8", "68", 120.0, 0.0, 120.0},
    {Param::MinContrast, "E9", "69", 400.0, 0.0, 4095.0, ParamKind::Integer},
    {Param::BaudRate, "F1", "91", 115200.0, 0.0, 1e7, ParamKind::Integer},
    {Param::FeedbackMs, "F2", "92", 50.0, 0.0, 60000.0, ParamKind::Integer},
    {Param::Batteries, "F3", "93", 1.0, 1.0, 16.0, ParamKind::Integer},
    {Param::ExposureMs, "F4", "94", 10.0, 0.0, 1000.0},
    {Param::EdgePixels, "F5", "95", 4.0, 0.0, 60.0, ParamKind::Integer},
    {Param::GlitchPixels, "F6", "96", 3.0, 0.0, 64.0, ParamKind::Integer},
    {Param::Binarise, "F7", "97", 1.0, 0.0, 1.0, ParamKind::Flag},
}};

// Leaves `value` untouched on failure; a 32-bit integer converts to double exactly.
bool ParseHexOrInt(std::string_view text, double& value) {
    std::int32_t i = 0;
    if (!station::text::TryStrToInt(text, i))
        return false;
    value = i;
    return true;
}

} // namespace

const std::array<ParamInfo, kParamCount>& ParamTable() {
    return kTable;
}

// `p` must be a real parameter, not Param::Count, since the index is not checked.
const ParamInfo& Info(Param p) {
    return kTable[static_cast<std::size_t>(p)];
}

// The match is exact and case-sensitive: "B1" gives AngleP, "b1" gives nullopt.
std::optional<Param> FindParamByCode(std::string_view code) {
    for (const ParamInfo& info : kTable)
        if (code == info.code)
            return info.id;
    return std::nullopt;
}

void ParameterSet::ResetToDefaults() {
    for (const ParamInfo& info : kTable)
        values_[static_cast<std::size_t>(info.id)] = info.defaultValue;
}

bool ParameterSet::Set(Param p, double value) {
    // Tested first because std::clamp would let a NaN through into the stored values.
    if (!std::isfinite(value))
        return false;
    const ParamInfo& info = Info(p);
    if (info.kind == ParamKind::Flag)
        value = value != 0 ? 1 : 0;
    else if (info.kind == ParamKind::Integer)
        value = std::round(value);
    // Clamping comes after rounding; integer ranges have whole bounds, so the result stays whole:
    // 60.6 for EdgePixels rounds to 61 and is stored as 60.
    values_[static_cast<std::size_t>(p)] = std::clamp(value, info.min, info.max);
    return true;
}

std::optional<double> ParseValue(std::string_view text) {
    // Tabs and carriage returns count as blanks too: a station on another
    // system may leave them in.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    double v = 0;
    // The first reading that succeeds decides: if it is not finite, the result is nullopt and the
    // later ones are not tried.
    if (station::text::TryStrToFloat(text, '.', v) || station::text::TryStrToFloat(text, ',', v) ||
        ParseHexOrInt(text, v)) {
        if (std::isfinite(v))
            return v;
    }
    return std::nullopt;
}

} // namespace robotsim
