// The guard that keeps a stale setpoint report from undoing the operator's
// step. The robot reports its speed and turn setpoints (fields 22 and 23) in
// its telemetry; a report built before the robot read the latest command can
// arrive after that command was sent. Written to the field, it would become
// the base of the next step, and alternating taps that cancel out would
// leave the robot turning.
//
// So, after a setpoint command (A2 speed, A3 turn) is sent, a report of that
// field that differs from the value sent is held off the field until the
// robot has reported the sent value, or until kHoldOff has passed: a robot
// that clamps or rounds a setpoint still shows its own value after that.
// Stop (A0) and every other command leave the gate open, as does every
// field but the two setpoints.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace station::commands {

class SetpointGate {
public:
    using Clock = std::chrono::steady_clock;
    // How long a differing report is held off after a send.
    static constexpr std::chrono::milliseconds kHoldOff{500};

    // A frame's payload as written to the robot ("A3/30"), at `now`. A
    // setpoint command arms its field's hold; Stop opens both.
    void Sent(std::string_view payload, Clock::time_point now);

    // Whether a received report of `key` with `value` may be written to its
    // field. `now` is a callable returning Clock::time_point; it is called
    // only while a hold is armed for that key, so the common report costs
    // no clock read. A report equal to the value sent ends the hold.
    template <class Now> bool Admits(std::string_view key, std::string_view value, Now&& now) {
        Hold* hold = HoldOf(key);
        if (hold == nullptr || !hold->armed)
            return true;
        return Decide(*hold, value, now());
    }

private:
    struct Hold {
        bool armed = false;
        std::string sent;        // the value sent, as written
        Clock::time_point until; // the hold ends here at the latest
    };
    Hold* HoldOf(std::string_view key) noexcept;
    static bool Decide(Hold& hold, std::string_view value, Clock::time_point now);

    Hold speed_; // field 22, command A2
    Hold turn_;  // field 23, command A3
};

} // namespace station::commands
