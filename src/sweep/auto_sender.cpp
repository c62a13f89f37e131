#include "sweep/auto_sender.h"

#include "text/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace station::sweep {

namespace {

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string Seconds(Micros span) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(span) * 1e-6);
    return text;
}

bool ParseNumber(std::string_view text, double& value) {
    return text::TryStrToFloat(text, '.', value) && std::isfinite(value);
}

} // namespace

std::string ChirpSchedule::Describe() const {
    const ChirpPlan& p = chirp_.Plan();
    std::string s = Number(p.fMin) + "-" + Number(p.fMax) + " Hz chirp, amplitude " +
                    Number(p.amplitude) + ", " + Number(p.duration) + " s";
    if (p.dwell > 0)
        s += " after " + Number(p.dwell) + " s at " + Number(p.fMin) + " Hz";
    return s;
}

StepTrainSchedule::StepTrainSchedule(double step, double hold, int repeats)
    : step_(step), hold_(hold), repeats_(repeats) {
    if (!std::isfinite(step))
        throw std::invalid_argument("the step must be a number");
    if (!(hold >= 0.1 && hold <= 600))
        throw std::invalid_argument("the hold must be 0.1 to 600 s");
    if (repeats < 1 || repeats > 1000)
        throw std::invalid_argument("the repeats must be 1 to 1000");
}

double StepTrainSchedule::OffsetAt(double t) const {
    if (!(t >= 0) || t >= Total())
        return 0;
    const auto half = static_cast<std::int64_t>(std::floor(t / hold_));
    return half % 2 == 0 ? step_ : 0;
}

std::string StepTrainSchedule::Describe() const {
    return Number(repeats_) + " steps of " + Number(step_) + ", held " + Number(hold_) + " s";
}

std::string SetpointText(double value) {
    double rounded = std::round(value * 1e4) / 1e4;
    if (rounded == 0)
        rounded = 0; // no "-0"
    return text::FloatToStr(rounded, '.');
}

std::string AutoSender::Subject() const {
    return std::string(schedule_->Kind()) + " of the " + std::string(KeysOf(plan_.loop).name);
}

std::string AutoSender::Start(std::unique_ptr<Schedule> schedule, const SenderPlan& plan,
                              bool linkOpen, Micros now, Effects& out) {
    if (Running())
        return "a " + std::string(schedule_->Kind()) + " is under way";
    if (!linkOpen)
        return "the link is closed";
    if (schedule == nullptr)
        return "nothing to send";
    if (!(plan.rateHz >= kMinRate && plan.rateHz <= kMaxRate))
        return "the command rate must be " + Number(kMinRate) + " to " + Number(kMaxRate) +
               " per second";
    if (!(plan.pitchLimitDeg >= kMinPitchLimit && plan.pitchLimitDeg <= kMaxPitchLimit))
        return "the pitch limit must be " + Number(kMinPitchLimit) + " to " +
               Number(kMaxPitchLimit) + " degrees";
    if (!(plan.trackingTimeoutS >= 0.05 && plan.trackingTimeoutS <= 60))
        return "the tracking timeout must be 0.05 to 60 s";
    double baseline = 0;
    if (!ParseNumber(plan.heldText, baseline)) {
        if (plan.loop == Loop::Angle)
            return "the balance angle field holds no number";
        baseline = 0;
    }
    schedule_ = std::move(schedule);
    plan_ = plan;
    baseline_ = baseline;
    start_ = now;
    period_ = std::max<Micros>(1, std::llround(1e6 / plan.rateHz));
    sent_ = 0;
    lastText_.clear();
    lastTracked_ = now;
    const LoopKeys& keys = KeysOf(plan.loop);
    out.log.push_back(Subject() + " started (" + std::string(keys.code) + " around " +
                      SetpointText(baseline_) + "): " + schedule_->Describe() + ", " +
                      Number(plan.rateHz) + " sends/s");
    Tick(now, out);
    return {};
}

void AutoSender::Tick(Micros now, Effects& out) {
    if (!Running())
        return;
    const Micros elapsed = now - start_;
    const double t = static_cast<double>(elapsed) * 1e-6;
    if (t >= schedule_->Total()) {
        End(EndReason::Completed, "", now, PutBack::Send, out);
        return;
    }
    if (now - lastTracked_ > std::llround(plan_.trackingTimeoutS * 1e6)) {
        End(EndReason::TrackingLost,
            "no report of field " + std::string(KeysOf(plan_.loop).trackedKey) + " for " +
                Number(plan_.trackingTimeoutS) + " s",
            now, PutBack::Send, out);
        return;
    }
    if (elapsed < sent_ * period_)
        return;
    // One send however late the tick: a stalled caller resumes the steady
    // rate rather than catching up in a burst.
    sent_ = elapsed / period_ + 1;
    std::string text = SetpointText(baseline_ + schedule_->OffsetAt(t));
    if (plan_.onlyChanges && text == lastText_)
        return;
    out.sends.push_back(std::string(KeysOf(plan_.loop).code) + "/" + text);
    lastText_ = std::move(text);
}

void AutoSender::Received(std::string_view key, std::string_view value, Micros now, Effects& out) {
    if (!Running())
        return;
    if (key == KeysOf(plan_.loop).trackedKey)
        lastTracked_ = now;
    double v = 0;
    if (key == kPitchKey && ParseNumber(value, v) && std::fabs(v) > plan_.pitchLimitDeg) {
        End(EndReason::PitchLimit,
            "pitch " + std::string(value) + " beyond the limit of " + Number(plan_.pitchLimitDeg),
            now, PutBack::Send, out);
        return;
    }
    if (key == kFallKey && ParseNumber(value, v) && v == 1)
        End(EndReason::Fell, "the robot reports a fall", now, PutBack::Send, out);
}

void AutoSender::LinkClosed(Micros now, Effects& out) {
    if (Running())
        End(EndReason::LinkClosed, "the link closed", now, PutBack::LinkClosed, out);
}

void AutoSender::Stopped(Micros now, Effects& out) {
    if (Running())
        End(EndReason::Stopped, "Stop", now, PutBack::Send, out);
}

void AutoSender::OperatorCommand(std::string_view payload, Micros now, Effects& out,
                                 bool alreadySent) {
    if (!Running())
        return;
    const bool same = payload.substr(0, 2) == KeysOf(plan_.loop).code;
    End(EndReason::OperatorCommand, "the operator's command " + std::string(payload), now,
        alreadySent && same ? PutBack::Superseded : PutBack::Send, out);
}

void AutoSender::End(EndReason reason, const std::string& why, Micros now, PutBack putBack,
                     Effects& out) {
    const LoopKeys& keys = KeysOf(plan_.loop);
    const std::string value = plan_.loop == Loop::Angle ? plan_.heldText : std::string("0");
    const std::string payload = std::string(keys.code) + "/" + value;
    std::string line = Subject();
    line += reason == EndReason::Completed ? " completed after " : " stopped after ";
    line += Seconds(now - start_);
    if (!why.empty())
        line += ": " + why;
    switch (putBack) {
    case PutBack::Send:
        out.sends.push_back(payload);
        line += "; " + std::string(keys.code) + " put back to " + value;
        break;
    case PutBack::LinkClosed:
        line += "; " + payload + " not sent: set it again once the link is back";
        break;
    case PutBack::Superseded:
        line += "; " + std::string(keys.code) + " left at the operator's value";
        break;
    }
    out.log.push_back(line);
    lastEnd_ = reason;
    lastEndText_ = std::move(line);
    schedule_.reset();
}

} // namespace station::sweep
