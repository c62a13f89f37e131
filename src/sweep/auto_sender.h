// The automatic sender: sends a schedule of setpoint values on one loop at a
// steady rate (a frequency-response sweep, a train of test steps), guarded
// so that it can never leave the robot worse off than it found it.
//
// It is a state machine without clock or socket: the caller hands it the
// time (microseconds on the session tap's clock) and what happened (the
// tick, a telemetry message, the link's loss, Stop, an operator's own
// motion command), and it answers with the payloads to write, in order, and
// the log lines to add. Every end, whatever its cause, is one log line with
// the reason and puts the swept setpoint back: the balance angle (A1) to the
// text its field held at the start, the speed and turn setpoints (A2, A3)
// to 0, which is what Stop leaves.
//
// Guards, each ending the run with its reason: Stop in any form; the
// operator's own motion command (ended first, the command goes after the
// put-back); the link's loss (nothing can be put back then, and the log
// says what was not sent); the pitch (field 02) beyond the limit; a fall
// (field 81 reports 1); the tracked field not reported for the timeout.
#pragma once

#include "sweep/chirp.h"
#include "sweep/loops.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::sweep {

using Micros = std::int64_t;

// What an automatic sender sends, by the time since it started.
class Schedule {
public:
    virtual ~Schedule() = default;
    // Seconds from the start to the end.
    virtual double Total() const = 0;
    // The value to send at `t` seconds, as an offset from the setpoint's
    // value at the start.
    virtual double OffsetAt(double t) const = 0;
    // "sweep", "step train": the log lines' subject.
    virtual std::string_view Kind() const = 0;
    // The start line's details: "0.2-8 Hz chirp, amplitude 1, 60 s".
    virtual std::string Describe() const = 0;
};

class ChirpSchedule final : public Schedule {
public:
    explicit ChirpSchedule(const ChirpPlan& plan) : chirp_(plan) {}
    const Chirp& Excitation() const { return chirp_; }
    double Total() const override { return chirp_.Total(); }
    double OffsetAt(double t) const override { return chirp_.ValueAt(t); }
    std::string_view Kind() const override { return "sweep"; }
    std::string Describe() const override;

private:
    Chirp chirp_;
};

// `repeats` times: `step` for `hold` seconds, then 0 for `hold` seconds.
class StepTrainSchedule final : public Schedule {
public:
    // Throws std::invalid_argument for a step that is no finite number, a
    // hold outside 0.1..600 s or repeats outside 1..1000.
    StepTrainSchedule(double step, double hold, int repeats);
    double Total() const override { return 2 * hold_ * repeats_; }
    double OffsetAt(double t) const override;
    std::string_view Kind() const override { return "step train"; }
    std::string Describe() const override;

private:
    double step_, hold_;
    int repeats_;
};

struct SenderPlan {
    Loop loop = Loop::Angle;
    // The setpoint field's text at the start: the value swept around and,
    // for the balance angle, the value put back.
    std::string heldText = "0";
    double rateHz = 200;         // sends per second, kMinRate..kMaxRate
    bool onlyChanges = false;    // send a value only when its text changes
    double pitchLimitDeg = 5;    // |field 02| beyond this ends the run
    double trackingTimeoutS = 1; // the tracked field unreported this long ends it
};

inline constexpr double kMinRate = 1;
inline constexpr double kMaxRate = 1000;
inline constexpr double kMinPitchLimit = 0.1;
inline constexpr double kMaxPitchLimit = 45;

enum class EndReason {
    Completed,
    Stopped,
    OperatorCommand,
    LinkClosed,
    PitchLimit,
    Fell,
    TrackingLost
};

struct Effects {
    std::vector<std::string> sends; // payloads, in the order to write them
    std::vector<std::string> log;   // lines for the station's log
    void Clear() {
        sends.clear();
        log.clear();
    }
};

// The text a value goes out as: rounded to 1e-4, in the shortest form.
std::string SetpointText(double value);

class AutoSender {
public:
    // Starts `schedule` on the plan's loop at `now`. Refused, with the
    // reason returned and nothing in `out`, while a run is under way, while
    // the link is closed, or for a plan out of range; otherwise an empty
    // text, the start line in `out` and the first value.
    std::string Start(std::unique_ptr<Schedule> schedule, const SenderPlan& plan, bool linkOpen,
                      Micros now, Effects& out);
    bool Running() const { return schedule_ != nullptr; }
    const SenderPlan& Plan() const { return plan_; }
    const Schedule* Current() const { return schedule_.get(); }
    Micros StartTime() const { return start_; }

    // Sends the value due at `now`, if one is; ends the run once the
    // schedule is over or the tracked field has been silent too long.
    void Tick(Micros now, Effects& out);
    // A telemetry message as received (key and value as the frame had them).
    void Received(std::string_view key, std::string_view value, Micros now, Effects& out);
    void LinkClosed(Micros now, Effects& out);
    // Stop in any of its forms, which has sent (or is sending) A0.
    void Stopped(Micros now, Effects& out);
    // The operator's own motion command, before it is sent: the run ends
    // first, so that `out.sends` (the put-back) goes before the command.
    // With `alreadySent`, the command has gone out: a command of the swept
    // setpoint itself then stands, and nothing is put back over it.
    void OperatorCommand(std::string_view payload, Micros now, Effects& out,
                         bool alreadySent = false);

    // How the last run ended, and its log line; nullopt before the first end.
    std::optional<EndReason> LastEnd() const { return lastEnd_; }
    const std::string& LastEndText() const { return lastEndText_; }

private:
    enum class PutBack { Send, LinkClosed, Superseded };
    void End(EndReason reason, const std::string& why, Micros now, PutBack putBack, Effects& out);
    std::string Subject() const;

    std::unique_ptr<Schedule> schedule_;
    SenderPlan plan_;
    double baseline_ = 0;
    Micros start_ = 0;
    Micros period_ = 0;
    std::int64_t sent_ = 0; // sends so far; the next is due at start_ + sent_ * period_
    std::string lastText_;
    Micros lastTracked_ = 0;
    std::optional<EndReason> lastEnd_;
    std::string lastEndText_;
};

} // namespace station::sweep
