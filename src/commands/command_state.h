// What the operator's commands leave behind between one event and the next:
// the hold that keeps the robot's stale setpoint reports off fields 22 and 23
// after a send (setpoint_gate.h), and whether a drag of the pad is under way.
// One object, owned by the main window: its handlers write it (a send, a
// press, a release), the poll tick asks it, and a link that comes back by
// itself ends the drag that was under way when it was lost.
#pragma once

#include "commands/setpoint_gate.h"

#include <string_view>

namespace station::commands {

class CommandState {
public:
    using Clock = SetpointGate::Clock;

    // A frame of `payload` was written at `now`: a setpoint in it holds back
    // the robot's older reports of it.
    void Sent(std::string_view payload, Clock::time_point now) { gate_.Sent(payload, now); }
    // Whether the robot's report of `key` may reach its field (see
    // SetpointGate::Admits).
    template <class Now> bool Admits(std::string_view key, std::string_view value, Now&& now) {
        return gate_.Admits(key, value, now);
    }

    // The pad's drag: pressed, released, and whether it is under way (its
    // moves drive the robot only then).
    bool& PadDragging() noexcept { return padDragging_; }
    bool PadDragging() const noexcept { return padDragging_; }
    // The link came back by itself: the drag under way when it was lost is
    // over, so that the pad's next move sends nothing until a new press.
    void LinkCameBack() noexcept { padDragging_ = false; }

private:
    SetpointGate gate_;
    bool padDragging_ = false;
};

} // namespace station::commands
