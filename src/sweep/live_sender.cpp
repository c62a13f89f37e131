#include "sweep/live_sender.h"

#include "session/session_file.h"
#include "text/number_text.h"

#include <cmath>

namespace station::sweep {

namespace {

bool Number(std::string_view text, double& v) {
    return text::TryStrToFloat(text, '.', v) && std::isfinite(v);
}

std::string_view CodeOf(std::string_view payload) {
    return payload.size() >= 2 ? payload.substr(0, 2) : payload;
}

} // namespace

LiveSender::LiveSender(session::SessionTap& tap, Send send, Log log)
    : tap_(tap), send_(std::move(send)), log_(std::move(log)) {
    // The telemetry only while a run wants it: otherwise the tick pays
    // nothing for this subscriber.
    tap_.Subscribe(this, false);
}

LiveSender::~LiveSender() {
    tap_.Unsubscribe(this);
}

std::string LiveSender::Start(std::unique_ptr<Schedule> schedule, const SenderPlan& plan,
                              bool linkOpen) {
    if (sender_.Running())
        return sender_.Start(std::move(schedule), plan, linkOpen, tap_.Now(), pending_);
    series_ = SweepSeries{};
    series_.loop = plan.loop;
    const std::string refused =
        sender_.Start(std::move(schedule), plan, linkOpen, tap_.Now(), pending_);
    if (!refused.empty())
        return refused;
    collecting_ = true;
    tap_.WantReceived(this, true);
    Flush();
    return {};
}

void LiveSender::Stop() {
    sender_.Stopped(tap_.Now(), pending_);
    Flush();
}

void LiveSender::Tick() {
    sender_.Tick(tap_.Now(), pending_);
    Flush();
}

void LiveSender::Flush() {
    // The lines first: a start line is told before the first value goes
    // out and an end line before its put-back, so that a recording's note
    // of it comes before the frames it speaks of.
    for (const std::string& line : pending_.log)
        log_(line);
    for (const std::string& payload : pending_.sends) {
        sending_ = true;
        const bool sent = send_(payload);
        sending_ = false;
        double v = 0;
        const session::SplitPayload split = session::SplitTxPayload(payload);
        if (sent && Number(split.value, v))
            series_.sent.push_back({tap_.Now(), v});
    }
    pending_.Clear();
    // The reports go on being collected for a while after the end: the
    // answer to the last values sent comes after them.
    if (!sender_.Running() && collecting_ && !series_.sent.empty() &&
        tap_.Now() > series_.sent.back().time + kResponseTail) {
        collecting_ = false;
        tap_.WantReceived(this, false);
    }
}

void LiveSender::OnTapEvent(const session::TapEvent& event) {
    using Kind = session::TapEvent::Kind;
    switch (event.kind) {
    case Kind::Received: {
        sender_.Received(event.key, event.value, event.time, pending_);
        if (!collecting_)
            return;
        const LoopKeys& keys = KeysOf(series_.loop);
        double v = 0;
        if (event.key == keys.trackedKey && Number(event.value, v))
            series_.tracked.push_back({event.time, v});
        else if (!keys.outputKey.empty() && event.key == keys.outputKey && Number(event.value, v))
            series_.output.push_back({event.time, v});
        return;
    }
    case Kind::Sent: {
        if (sending_ || !sender_.Running())
            return;
        const std::string_view code = CodeOf(event.bytes);
        if (code == kStopCode) {
            sender_.Stopped(event.time, pending_);
            return;
        }
        Loop loop;
        if (!LoopOfCode(code, loop))
            return; // a parameter, a console line: not a motion command
        // The operator's command is out already: a put-back of the same
        // setpoint would undo it.
        sender_.OperatorCommand(event.bytes, event.time, pending_, true);
        return;
    }
    case Kind::Closed:
        sender_.LinkClosed(event.time, pending_);
        return;
    case Kind::Rejected:
    case Kind::Connected:
    case Kind::Note:
        return;
    }
}

} // namespace station::sweep
