/*
 * Admit and Dismissed take turns around a shown report, and the times Dismissed leaves behind
 * decide what Admit holds back next; Take empties the tally.
 */
#include "notice/report_gate.h"

namespace station::notice {

bool ReportGate::Admit(ReportOrigin origin, std::string_view text, TimePoint now) {
    // The period's end is exclusive: after a dismissal at 10 s, a repeat is held at 14.9 s and
    // admitted at 15 s.
    const bool hold = showing_ ||
                      (origin == ReportOrigin::PollTick && Within(lastTickDismissed_, now)) ||
                      (text == lastShown_ && Within(lastDismissed_, now));
    if (hold) {
        ++held_.count;
        held_.last.assign(text);
        return false;
    }
    showing_ = true;
    shownOrigin_ = origin;
    lastShown_.assign(text);
    return true;
}

void ReportGate::Dismissed(TimePoint now) {
    showing_ = false;
    lastDismissed_ = now;
    if (shownOrigin_ == ReportOrigin::PollTick)
        lastTickDismissed_ = now;
}

std::optional<ReportGate::HeldBack> ReportGate::Take() {
    if (held_.count == 0)
        return std::nullopt;
    HeldBack taken = std::move(held_);
    // A move leaves the old count in place, so it is reset here.
    held_ = HeldBack{};
    return taken;
}

} // namespace station::notice
