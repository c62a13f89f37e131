#include "commands/setpoint_gate.h"

#include "text/number_text.h"

#include <optional>

namespace station::commands {

namespace {

// The value of a setpoint text, or nullopt when it is not a number: "30"
// and "30.0" name the same setpoint. The station writes numbers with the
// decimal separator of its locale, the robot with '.', so either is taken.
std::optional<double> NumberOf(std::string_view text) {
    double value = 0;
    if (station::text::TryStrToFloat(text, '.', value) ||
        station::text::TryStrToFloat(text, ',', value))
        return value;
    return std::nullopt;
}

bool SameSetpoint(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    const auto x = NumberOf(a);
    const auto y = NumberOf(b);
    return x && y && *x == *y;
}

} // namespace

void SetpointGate::Sent(std::string_view payload, Clock::time_point now) {
    // "A2/..." or "A3/...": the code, the slash, the value.
    if (payload.size() < 3 || payload[0] != 'A' || payload[2] != '/')
        return;
    Hold* hold = nullptr;
    switch (payload[1]) {
    case '0':
        // Stop writes both fields itself; reports show as they always have.
        speed_.armed = turn_.armed = false;
        return;
    case '2':
        hold = &speed_;
        break;
    case '3':
        hold = &turn_;
        break;
    default:
        return;
    }
    hold->armed = true;
    hold->sent.assign(payload.substr(3));
    hold->until = now + kHoldOff;
}

SetpointGate::Hold* SetpointGate::HoldOf(std::string_view key) noexcept {
    if (key == "22")
        return &speed_;
    if (key == "23")
        return &turn_;
    return nullptr;
}

bool SetpointGate::Decide(Hold& hold, std::string_view value, Clock::time_point now) {
    if (SameSetpoint(value, hold.sent) || now >= hold.until) {
        hold.armed = false;
        return true;
    }
    return false;
}

} // namespace station::commands
