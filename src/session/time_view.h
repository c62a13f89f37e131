// The time the session's windows show, shared among those open: whether
// they are paused, the time range in view while paused, and the cursor's
// time (tap time, microseconds). Each window that takes part joins while it
// is shown and leaves when hidden; what one member sets is told to every
// other member (never back to the one that set it), so pause, zoom and the
// cursor move together in every open window. A window alone is told
// nothing and behaves as it would without the others.
//
// A change that leaves the state as it was is told to no one, so a member
// may set again what it was just told without the members telling each
// other in circles. Qt-free; everything runs on the window thread.
#pragma once

#include "session/session_tap.h"

#include <functional>
#include <optional>
#include <vector>

namespace station::session {

class TimeView {
public:
    struct State {
        bool paused = false;
        // The range in view while paused; none while live, or while paused
        // by a member that has no time axis (until one that has sets it).
        std::optional<Micros> lo, hi;
        std::optional<Micros> cursor;
        // The time axis' 0 while paused, as the member that set it labels
        // its axis (seconds before this time); none while live.
        std::optional<Micros> zero;
        bool operator==(const State&) const = default;
    };
    using Listener = std::function<void(const State&)>;

    // `member` joins with its own state: alone, that becomes the shared
    // state; with others, `listener` is called at once with theirs, to adopt.
    void Join(const void* member, const State& own, Listener listener);
    void Leave(const void* member);
    bool Joined(const void* member) const;
    // Members other than `member`.
    int Others(const void* member) const;
    const State& Current() const noexcept { return state_; }

    // Changes from `member` (ignored unless it has joined). Resuming clears
    // the range, the cursor and the axis' 0; a range needs hi > lo.
    void SetPaused(const void* member, bool paused);
    // `zero`, when given, becomes the axis' 0; else it stays as it was.
    void SetRange(const void* member, Micros lo, Micros hi, std::optional<Micros> zero = {});
    void SetCursor(const void* member, std::optional<Micros> time);

private:
    void Change(const void* member, const State& next);

    struct Member {
        const void* id;
        Listener listener;
    };
    std::vector<Member> members_;
    State state_;
};

} // namespace station::session
