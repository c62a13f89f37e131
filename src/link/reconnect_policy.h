// The schedule of the opt-in auto-reconnect: after the link is lost, the
// first attempt comes 0.5 s later; after each failed attempt the wait
// doubles, up to 5 s; an attempt that has not connected within 2 s is given
// up (and counts as failed). The policy only says what is due; its owner
// makes the attempts (a connect that never waits) and reports how they end.
//
// Time comes from a clock that can be replaced, so that tests step it by
// hand.
#pragma once

#include <chrono>
#include <functional>

namespace station::link {

class ReconnectPolicy {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;
    using NowFunction = std::function<Clock::time_point()>;

    static constexpr Duration kFirstDelay{500};
    static constexpr Duration kMaxDelay{5000};
    static constexpr Duration kAttemptLimit{2000};

    enum class Phase { Off, Waiting, Attempting };
    enum class Step {
        None,    // nothing due now
        Start,   // the wait is over: start an attempt, then call Started()
        Poll,    // an attempt is under way and within its limit: poll it
        Abandon, // the attempt ran out of time: cancel it, then call Failed()
    };

    explicit ReconnectPolicy(NowFunction now = &Clock::now) : now_(std::move(now)) {}
    void SetClock(NowFunction now) { now_ = std::move(now); }
    Clock::time_point Now() const { return now_(); }

    // The link was lost: the schedule starts afresh, whatever it was doing.
    void Lost();
    Step Next() const;
    void Started();
    void Failed();
    // Connected, or turned off: nothing more is due.
    void Stop();

    Phase phase() const { return phase_; }
    bool Active() const { return phase_ != Phase::Off; }
    // Attempts started since the link was lost.
    int Attempts() const { return attempts_; }
    // While Waiting: when the next attempt is due.
    Clock::time_point Due() const { return due_; }

private:
    NowFunction now_;
    Phase phase_ = Phase::Off;
    Clock::time_point due_{}; // Waiting: the next attempt; Attempting: its limit
    Duration nextDelay_{kFirstDelay};
    int attempts_ = 0;
};

} // namespace station::link
