// The loops a sweep or a step train can drive: the setpoint command that
// moves each, the field that follows it and, where the robot reports it, the
// loop's output.
#pragma once

#include <string_view>

namespace station::sweep {

enum class Loop { Angle, Speed, Steering };

struct LoopKeys {
    std::string_view code;        // the setpoint command: "A1"
    std::string_view setpointKey; // the field that holds the setpoint: "21"
    std::string_view trackedKey;  // the field that follows it: "02"
    std::string_view outputKey;   // the loop's output ("11"), empty where not reported
    std::string_view name;        // "angle loop"
};

const LoopKeys& KeysOf(Loop loop);
// The loop whose setpoint command is `code` ("A1", "A2", "A3"), if any.
bool LoopOfCode(std::string_view code, Loop& loop);

// The robot's pitch (the pitch limit's field) and its fall report.
inline constexpr std::string_view kPitchKey = "02";
inline constexpr std::string_view kFallKey = "81";
// Stop: both motion setpoints to zero.
inline constexpr std::string_view kStopCode = "A0";

} // namespace station::sweep
