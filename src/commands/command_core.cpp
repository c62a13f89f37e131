#include "commands/command_core.h"

#include "protocol/field_table.h"
#include "text/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace station::commands {

std::string_view MotionCode(Motion motion) {
    switch (motion) {
    case Motion::Stop:
        return "A0";
    case Motion::Forward:
    case Motion::Backward:
        return "A2";
    case Motion::TurnLeft:
    case Motion::TurnRight:
        return "A3";
    }
    return {};
}

std::string_view MotionFieldKey(Motion motion) {
    switch (motion) {
    case Motion::Stop:
        return {};
    case Motion::Forward:
    case Motion::Backward:
        return "22";
    case Motion::TurnLeft:
    case Motion::TurnRight:
        return "23";
    }
    return {};
}

// The division drops the fraction: scale 30 gives 3 forward and 7 to the left, and a positive
// speed scale below 10 gives no step.
int MotionStep(Motion motion, int scale) {
    switch (motion) {
    case Motion::Stop:
        return 0;
    case Motion::Forward:
        return scale / 10;
    case Motion::Backward:
        return -(scale / 10);
    case Motion::TurnLeft:
        return scale / 4;
    case Motion::TurnRight:
        return -(scale / 4);
    }
    return 0;
}

std::optional<Motion> MotionForKey(char upper) {
    switch (upper) {
    case 'G':
        return Motion::Stop;
    case 'W':
        return Motion::Forward;
    case 'S':
        return Motion::Backward;
    case 'A':
        return Motion::TurnLeft;
    case 'D':
        return Motion::TurnRight;
    default:
        return std::nullopt;
    }
}

std::string SteppedSetpoint(std::string_view text, int step, char decimalSeparator) {
    const double sum = station::text::StrToFloat(text, decimalSeparator) + step;
    // A setpoint the robot could not take as a single ("1e308", "3.5e38")
    // is no usable number: the step fails as for any text that is not one,
    // before anything is written or sent, and never goes out as "INF".
    if (!(std::fabs(sum) <= std::numeric_limits<float>::max()))
        throw station::text::ConvertError(text, " is not a valid floating point value");
    return station::text::FloatToStr(static_cast<float>(sum), decimalSeparator);
}

int PadSetpoint(int position, int extent, int scale) {
    // A pad without size would otherwise divide by zero below.
    if (extent <= 0)
        return 0;
    const int clamped = std::clamp(position, 0, extent);
    // With extent 200 and scale 30, position 75 gives 7.5 and position 125 gives -7.5, truncated
    // to 7 and -7.
    const double value = scale - (static_cast<double>(clamped) / extent) * scale * 2;
    return static_cast<int>(std::trunc(value));
}

char AccessKey(std::string_view caption) {
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        const char c = caption[i + 1];
        // Skipping the second ampersand keeps it from marking the next character, so "A&&B&C"
        // yields C.
        if (c == '&') {
            ++i;
            continue;
        }
        if (c >= 'a' && c <= 'z')
            return static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return c;
        // The first single ampersand decides; a later one is not tried.
        return 0;
    }
    return 0;
}

std::string ParameterPayload(std::string_view fieldKey, std::string_view text) {
    std::string payload = station::protocol::CommandCodeForKey(fieldKey);
    if (payload.empty())
        return payload;
    payload += '/';
    payload += text;
    return payload;
}

} // namespace station::commands
