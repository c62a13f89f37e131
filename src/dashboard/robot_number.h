// Numbers as the robot writes them: an optional sign, decimal digits with an
// optional fraction after '.', an optional exponent (E or e, optional sign,
// digits). The separator is always '.', whatever the user's locale: the
// robot's firmware knows no locale, and the plots must read the same text
// the same way on every station.
#pragma once

#include <optional>
#include <string_view>

namespace station::dashboard {

// The finite value of `text`, or nullopt when it is no such number (empty,
// spaces, a list "1,2,", "INF", "NAN", out of range).
std::optional<double> ParseRobotNumber(std::string_view text) noexcept;

// Whether `text` is a number in that spelling whose value a double cannot
// hold ("1.8e308", "-1e-400"): the plots count such values apart from the
// texts that are no numbers at all.
bool IsOutOfRangeNumber(std::string_view text) noexcept;

} // namespace station::dashboard
