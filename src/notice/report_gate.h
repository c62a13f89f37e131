// Which error reports open the modal error display, and what is told of the
// ones that do not.
//
// The display is modal: while a box is up, the operator reaches nothing else
// of the station. A fault in the background that persists (a CCD value that
// is no number, changing with every telemetry cycle) would reopen a box
// within one poll tick of every dismissal and keep the operator from Stop.
// So the gate holds a report back
//  - while another one is shown (the poll tick goes on under a box);
//  - when the poll tick raised it within the quiet period after the
//    dismissal of a report the poll tick raised, whatever its text;
//  - when it repeats the report last shown within the quiet period after
//    that one's dismissal, whoever raised it.
// A report from the operator's own action is otherwise shown at once.
//
// Nothing held back is lost: the gate counts the reports it holds back and
// keeps the last one's text, for one notice line once the quiet period is
// over or before the next report opens, whichever comes first.
//
// Time is an argument of every call, so that the gate can be driven by any
// clock (the station's steady clock, a test's stepped one).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace station::notice {

enum class ReportOrigin : std::uint8_t {
    Operator, // an operator's action (a click, a key, Enter in a field)
    PollTick, // the telemetry poll, in the background
};

class ReportGate {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    static constexpr std::chrono::seconds kQuietPeriod{5};

    // What was held back since the last Take.
    struct HeldBack {
        std::size_t count = 0;
        std::string last; // the last one's text
    };

    // Whether the report `text` opens now. When it does, it counts as shown
    // until Dismissed; when it does not, it counts as held back.
    bool Admit(ReportOrigin origin, std::string_view text, TimePoint now);
    // The report Admit let through has been dismissed at `now`.
    void Dismissed(TimePoint now);
    bool Showing() const noexcept { return showing_; }

    // When what is held back is due to be told: the end of the quiet period
    // after the last dismissal (nothing is held back before the first one
    // but while a report is shown).
    TimePoint QuietEnd() const noexcept {
        return lastDismissed_ ? *lastDismissed_ + kQuietPeriod : TimePoint::min();
    }

    // The reports held back so far, if any, and starts counting afresh.
    std::optional<HeldBack> Take();

private:
    static bool Within(const std::optional<TimePoint>& since, TimePoint now) noexcept {
        return since && now - *since < kQuietPeriod;
    }

    bool showing_ = false;
    ReportOrigin shownOrigin_ = ReportOrigin::Operator;
    std::string lastShown_;
    std::optional<TimePoint> lastDismissed_;     // of any report
    std::optional<TimePoint> lastTickDismissed_; // of one the poll tick raised
    HeldBack held_;
};

} // namespace station::notice
