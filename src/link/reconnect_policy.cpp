#include "link/reconnect_policy.h"

#include <algorithm>

namespace station::link {

void ReconnectPolicy::Lost() {
    phase_ = Phase::Waiting;
    attempts_ = 0;
    due_ = Now() + kFirstDelay;
    nextDelay_ = std::min(2 * kFirstDelay, kMaxDelay);
}

ReconnectPolicy::Step ReconnectPolicy::Next() const {
    switch (phase_) {
    case Phase::Off:
        return Step::None;
    case Phase::Waiting:
        return Now() >= due_ ? Step::Start : Step::None;
    case Phase::Attempting:
        return Now() >= due_ ? Step::Abandon : Step::Poll;
    }
    return Step::None;
}

void ReconnectPolicy::Started() {
    phase_ = Phase::Attempting;
    ++attempts_;
    due_ = Now() + kAttemptLimit;
}

void ReconnectPolicy::Failed() {
    if (phase_ == Phase::Off)
        return;
    // The wait runs from the failure: an attempt that ran out of time is
    // followed by the same pause as one refused at once.
    phase_ = Phase::Waiting;
    due_ = Now() + nextDelay_;
    nextDelay_ = std::min(2 * nextDelay_, kMaxDelay);
}

void ReconnectPolicy::Stop() {
    phase_ = Phase::Off;
}

} // namespace station::link
