// The robot's own set: the first value the robot reports for each editable
// field after the link opens, so that the operator can see (and save, and
// go back to) the tuning the robot had before anything was changed.
//
// A subscriber of the session tap. On the tick it only looks up the key and,
// for a field's first value, stores it; a new connection starts a new set.
// The set outlives the connection: it can still be saved after a close.
// It listens to the robot's lines only from a connect until every editable
// field has been reported or the report window has passed: a robot that
// never reports some field would otherwise keep it on every line of the
// stream. Reports that arrive after the window belong to no set.
#pragma once

#include "params/param_set.h"
#include "session/session_tap.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace station::params {

class RobotSet final : public session::TapSubscriber {
public:
    // How long after a connect the robot's first reports are taken.
    static constexpr session::Micros kReportWindow = 5'000'000;

    explicit RobotSet(session::Micros reportWindow = kReportWindow);
    ~RobotSet() override;
    RobotSet(const RobotSet&) = delete;
    RobotSet& operator=(const RobotSet&) = delete;

    // Subscribes to `tap` until this set is destroyed (which must happen
    // before the tap's).
    void Attach(session::SessionTap& tap);

    void OnTapEvent(const session::TapEvent& event) override;

    // The fields reported since the last connect (UTF-8 texts: the wire
    // bytes taken as Latin-1, as the window shows them).
    const ParamSet& Values() const { return values_; }
    // "host:port" of that connect; empty before the first.
    const std::string& Address() const { return address_; }

private:
    session::SessionTap* tap_ = nullptr;
    ParamSet values_;
    // By the key's number: 1 for an editable field not reported yet, 0 else.
    std::array<unsigned char, 100> open_{};
    std::string address_;
    session::Micros reportWindow_;
    session::Micros connectedAt_ = 0; // the tap's time of the last connect
};

// The robot's latest report of each editable field since the link opened,
// so that the operator sees what the robot runs beside what the fields
// show (a text typed but not entered looks applied). A subscriber of the
// session tap for its whole life; on the tick it looks up the key and, for
// an editable field, stores the value.
class LatestReports final : public session::TapSubscriber {
public:
    LatestReports() = default;
    ~LatestReports() override;
    LatestReports(const LatestReports&) = delete;
    LatestReports& operator=(const LatestReports&) = delete;

    // Subscribes to `tap` until this is destroyed (before the tap).
    void Attach(session::SessionTap& tap);

    void OnTapEvent(const session::TapEvent& event) override;

    // The latest report of each field reported since the last connect
    // (UTF-8 texts, as RobotSet keeps them).
    const ParamSet& Values() const { return values_; }
    // Counts the changes of Values(): a reader redraws when it moved.
    std::uint64_t Changes() const noexcept { return changes_; }

private:
    session::SessionTap* tap_ = nullptr;
    ParamSet values_;
    std::uint64_t changes_ = 0;
};

// Whether a field's text shows what the robot reported: the same text, or
// the same number as the robot writes it ("25.0" and "25"; '.' or ',' as
// the field's separator).
bool MatchesReport(std::string_view fieldText, std::string_view report);

} // namespace station::params
