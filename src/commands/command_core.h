// The arithmetic and tables behind the operator's commands, free of Qt so
// that tests use them directly: motion steps, the joystick pad's mapping, the
// letters that drive the robot, caption access keys and parameter payloads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace station::commands {

// The five motion actions of the buttons and their letter keys.
enum class Motion { Stop, Forward, Backward, TurnLeft, TurnRight };

// The command code a motion sends: A0 (stop), A2 (speed), A3 (turn).
std::string_view MotionCode(Motion motion);

// The key of the setpoint field a step changes ("22" speed, "23" turn);
// empty for Stop, which writes both.
std::string_view MotionFieldKey(Motion motion);

// The signed step of a motion from its setpoint's scale (the field's Tag):
// a tenth of the speed scale, a quarter of the turn scale, integer division.
int MotionStep(Motion motion, int scale);

// The motion of an upper-case letter key: G W S A D, else none.
std::optional<Motion> MotionForKey(char upper);

// One button step on a setpoint text: parse it with `decimalSeparator`,
// add `step` in double precision, narrow the sum to single precision and
// format that. Throws ConvertError for a text that is not a number (nothing
// is computed), std::overflow_error when the sum leaves the single range.
std::string SteppedSetpoint(std::string_view text, int step, char decimalSeparator);

// The joystick pad's setpoint for a pointer coordinate: `position` clamped
// to 0..extent, then scale - (position / extent) * scale * 2 evaluated in
// double in that order and truncated toward zero. The top and left edges
// give +scale, the bottom and right edges -scale.
int PadSetpoint(int position, int extent, int scale);

// The access key a caption marks with '&' (upper-cased ASCII letter or
// digit), or 0 when it marks none; "&&" is a literal ampersand.
char AccessKey(std::string_view caption);

// The payload of Enter in an editable field: its command code, "/" and the
// text exactly as typed. Empty when the key has no command code.
std::string ParameterPayload(std::string_view fieldKey, std::string_view text);

} // namespace station::commands
