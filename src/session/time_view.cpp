/*
 * Keeps one State for the joined members. The setters edit a copy of it and hand that to Change,
 * which alone decides whether it is stored and who is told. Join and Leave write the state
 * directly, when the list starts or becomes empty.
 */
#include "session/time_view.h"

#include <algorithm>

namespace station::session {

void TimeView::Join(const void* member, const State& own, Listener listener) {
    // An id is listed at most once; a sole member that joins again empties the list first, so its
    // own state is taken anew.
    if (Joined(member))
        Leave(member);
    const bool alone = members_.empty();
    members_.push_back({member, std::move(listener)});
    if (alone)
        state_ = own;
    else
        members_.back().listener(state_);
}

void TimeView::Leave(const void* member) {
    std::erase_if(members_, [member](const Member& m) { return m.id == member; });
    if (members_.empty())
        state_ = State{};
}

bool TimeView::Joined(const void* member) const {
    return std::any_of(members_.begin(), members_.end(),
                       [member](const Member& m) { return m.id == member; });
}

int TimeView::Others(const void* member) const {
    return static_cast<int>(std::count_if(members_.begin(), members_.end(),
                                          [member](const Member& m) { return m.id != member; }));
}

void TimeView::SetPaused(const void* member, bool paused) {
    State next = state_;
    next.paused = paused;
    if (!paused)
        next.lo = next.hi = next.cursor = next.zero = std::nullopt;
    Change(member, next);
}

void TimeView::SetRange(const void* member, Micros lo, Micros hi, std::optional<Micros> zero) {
    // An empty or reversed range, such as lo = hi = 500, is dropped whole, its zero included.
    if (hi <= lo)
        return;
    State next = state_;
    next.lo = lo;
    next.hi = hi;
    if (zero)
        next.zero = zero;
    Change(member, next);
}

void TimeView::SetCursor(const void* member, std::optional<Micros> time) {
    State next = state_;
    next.cursor = time;
    Change(member, next);
}

void TimeView::Change(const void* member, const State& next) {
    if (!Joined(member) || next == state_)
        return;
    state_ = next;
    // A listener may set in turn (and may make a member leave): each is
    // told the state as it is when its turn comes, from a copy of the list.
    const std::vector<Member> members = members_;
    // If A sets and B's listener sets in turn, C hears the newer state twice: from the inner call,
    // then from this loop.
    for (const Member& m : members)
        if (m.id != member && Joined(m.id))
            m.listener(state_);
}

} // namespace station::session
