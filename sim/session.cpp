#include "session.h"

#include "protocol/frame.h"
#include "text/number_text.h"

#include <algorithm>
#include <cmath>

namespace robotsim {

namespace {

// Rounds before converting: 12.3456 with 2 decimals becomes 1235 / 100, so 12.35 is sent.
std::string Num(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return station::text::FloatToStr(std::round(v * scale) / scale, '.');
}

std::string List(const CcdLine& line) {
    std::string s;
    s.reserve(line.size() * 5);
    for (int v : line) {
        s.append(std::to_string(v));
        s.push_back(',');
    }
    return s;
}

std::string_view Trim(std::string_view t) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!t.empty() && blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    return t;
}

} // namespace

// The parameters are queued before any telemetry, so the station gets them first. Starting the due
// time at the robot's present time makes the first group due at once.
Session::Session(Robot& robot, std::ostream* log)
    : robot_(robot), log_(log), lines_(kMaxLineBytes) {
    QueueParameters();
    nextDueMs_ = robot_.TimeMs();
}

void Session::Receive(std::string_view bytes) {
    lines_.Append(bytes);
    std::string_view line;
    while (lines_.NextLine(line)) {
        if (lines_.LastLineCut()) {
            ++stats_.overlong;
            Log("", "dropped: line too long");
            continue;
        }
        HandleLine(line);
    }
}

void Session::HandleLine(std::string_view line) {
    if (line.empty()) {
        // What follows a frame whose checksum byte is 0x0A, among others.
        ++stats_.ignored;
        Log(line, "ignored: empty line");
        return;
    }
    const std::string_view body = line.substr(0, line.size() - 1);
    if (static_cast<unsigned char>(line.back()) != station::protocol::Checksum(body)) {
        ++stats_.ignored;
        Log(line, "ignored: bad checksum");
        return;
    }
    if (station::protocol::DecodeFrameInto(line, payload_)) {
        const std::string_view p = payload_;
        if (HandleCommand(p.substr(0, 2), p.substr(2))) {
            robot_.NoteApplied(body);
            ++stats_.commands;
            Log(body, "");
        } else {
            ++stats_.ignored;
            Log(body, "ignored");
        }
        return;
    }
    ++stats_.console;
    Log(body, HandleConsole(Trim(body)) ? "console" : "console, ignored");
}

bool Session::HandleCommand(std::string_view code, std::string_view text) {
    if (code == "A0") {
        // Stop needs no value: whatever the station sends, it means stop.
        const bool patrolled = robot_.Params().Get(Param::Patrol) != 0;
        robot_.Stop();
        if (patrolled)
            Reply(Info(Param::Patrol).key, "0"); // the station's field would be stale
        return true;
    }
    const std::optional<double> value = ParseValue(text);
    if (!value)
        return false;
    if (code == "A2") {
        robot_.SetSpeedSetpoint(*value);
        return true;
    }
    if (code == "A3") {
        robot_.SetTurnSetpoint(*value);
        return true;
    }
    const std::optional<Param> param = FindParamByCode(code);
    if (!param)
        return false;
    const bool wasStreaming = Streaming();
    // Reported back in the next telemetry cycle, as the value now in effect.
    if (robot_.Params().Set(*param, *value) &&
        std::find(written_.begin(), written_.end(), *param) == written_.end())
        written_.push_back(*param);
    if (*param == Param::FeedbackMs && wasStreaming != Streaming())
        nextDueMs_ = robot_.TimeMs();
    return true;
}

bool Session::HandleConsole(std::string_view text) {
    if (text == "reset") {
        robot_.Right();
        Reply(Info(Param::Patrol).key, "0");
        return true;
    }
    if (text == "defaults") {
        robot_.Params().ResetToDefaults();
        QueueParameters();
        return true;
    }
    return false;
}

bool Session::Streaming() const {
    return robot_.Params().Get(Param::FeedbackMs) <= 1;
}

void Session::Pump() {
    if (robot_.Params().Get(Param::Feedback) == 0)
        return;
    const std::int64_t now = robot_.TimeMs();
    if (Streaming()) {
        // Each group adds bytes, so the loop ends, at most one group past the mark. The same
        // readings can be queued more than once.
        while (Pending().size() < kStreamLowWater)
            QueueTelemetry();
        return;
    }
    if (now < nextDueMs_)
        return;
    // Adding the interval to the old due time keeps the average rate although time moves in 5 ms
    // steps: with 12 ms and a group sent at 1000, the next are due at 1012 and 1024 and go out at
    // 1015 and 1025.
    const auto interval = static_cast<std::int64_t>(robot_.Params().Get(Param::FeedbackMs));
    // After a long pause, resume the rhythm from now instead of catching up.
    nextDueMs_ = std::max(nextDueMs_ + interval, now);
    if (!full_ && Pending().size() > kTelemetryHighWater)
        NoteFull(false);
    if (full_) {
        ++stats_.droppedCycles;
        return;
    }
    QueueTelemetry();
}

// Sent bytes stay in front of outBegin_ until the buffer is empty or they reach 64 KiB, which
// avoids moving the remainder on every small write.
void Session::Consume(std::size_t n) {
    outBegin_ += std::min(n, out_.size() - outBegin_);
    if (outBegin_ == out_.size()) {
        out_.clear();
        outBegin_ = 0;
    } else if (outBegin_ >= 64 * 1024) {
        out_.erase(0, outBegin_);
        outBegin_ = 0;
    }
    // Resuming at half the mark, not just below it, keeps telemetry from switching on and off with
    // every few bytes read.
    if (full_ && Pending().size() <= kTelemetryHighWater / 2)
        NoteRoom();
}

// Key 10 and value 52.5 give 10/52.5, then the checksum byte of those seven characters and a
// newline. Neither argument may point into payload_, which is overwritten first.
void Session::AppendFrame(std::string& to, std::string_view key, std::string_view value) {
    payload_.assign(key);
    payload_.push_back('/');
    payload_.append(value);
    to.append(payload_);
    to.push_back(static_cast<char>(station::protocol::Checksum(payload_)));
    to.push_back('\n');
}

void Session::Reply(std::string_view key, std::string_view value) {
    reply_.clear();
    AppendFrame(reply_, key, value);
    QueueReply(1);
}

// Takes reply_ whole or not at all, so a full queue cannot cut a frame or the parameter table in
// half. The frame count is needed for the drop total.
void Session::QueueReply(std::size_t frames) {
    if (Pending().size() + reply_.size() > kMaxPendingBytes) {
        NoteFull(true);
        stats_.droppedFrames += frames;
        return;
    }
    out_.append(reply_);
    Queued();
}

void Session::Queued() {
    stats_.peakPending = std::max(stats_.peakPending, Pending().size());
}

// Each note is written once until NoteRoom clears the flags; otherwise every dropped cycle would
// add a log line.
void Session::NoteFull(bool replies) {
    if (!full_) {
        full_ = true;
        Note("tx queue full (" + std::to_string(Pending().size()) +
             " bytes waiting): telemetry dropped until the station reads");
    }
    if (replies && !repliesDropped_) {
        repliesDropped_ = true;
        Note("tx queue full (" + std::to_string(Pending().size()) +
             " bytes waiting): replies dropped too");
    }
}

void Session::NoteRoom() {
    full_ = false;
    repliesDropped_ = false;
    Note("tx queue drained: " + std::to_string(stats_.droppedCycles) + " telemetry cycles and " +
         std::to_string(stats_.droppedFrames) + " other frames dropped so far");
}

void Session::QueueParameters() {
    reply_.clear();
    for (const ParamInfo& info : ParamTable())
        AppendFrame(reply_, info.key, station::text::FloatToStr(robot_.Params().Get(info.id), '.'));
    QueueReply(ParamTable().size());
}

void Session::QueueTelemetry() {
    const Readings& r = robot_.Current();
    const CcdResult& c = robot_.Camera();
    const auto send = [this](std::string_view key, std::string_view value) {
        AppendFrame(out_, key, value);
    };
    send("00", std::to_string(r.periodMs));
    static constexpr const char* kAngle[] = {"01", "02", "03"};
    static constexpr const char* kRate[] = {"04", "05", "06"};
    static constexpr const char* kAccel[] = {"07", "08", "09"};
    for (int i = 0; i < 3; ++i)
        send(kAngle[i], Num(r.angleDeg[i], 2));
    for (int i = 0; i < 3; ++i)
        send(kRate[i], Num(r.rateDegS[i], 2));
    for (int i = 0; i < 3; ++i)
        send(kAccel[i], Num(r.accelMs2[i], 3));
    send("10", Num(r.rangeCm, 1));
    send("11", Num(r.pwm, 0));
    send("12", Num(r.steerPwm, 0));
    send("13", Num(r.leftPwm, 0));
    send("14", Num(r.rightPwm, 0));
    send("15", std::to_string(r.leftCount));
    send("16", std::to_string(r.rightCount));
    send("17", Num(r.batteryPercent, 1));
    send("81", r.emergencyStop ? "1" : "0");
    send("22", Num(r.speedSetpoint, 2));
    send("23", Num(r.turnSetpoint, 2));
    send("24", Num(r.speedCmS, 1));
    // The station redraws its camera plots on 78, so 78 closes the group.
    send("71", List(c.raw));
    send("72", List(c.binary));
    send("73", List(c.deglitched));
    send("74", std::to_string(c.rising));
    send("75", std::to_string(c.falling));
    send("76", std::to_string(c.centre));
    send("77", std::to_string(c.Deviation()));
    send("95", station::text::FloatToStr(robot_.Params().Get(Param::EdgePixels), '.'));
    // The parameters written since the last cycle, with the value they now
    // have (a clamped write reports what was kept), before 78 closes it.
    for (const Param p : written_)
        send(Info(p).key, station::text::FloatToStr(robot_.Params().Get(p), '.'));
    written_.clear();
    send("78", std::to_string(c.threshold));
    Queued();
}

void Session::Log(std::string_view line, std::string_view verdict) {
    if (log_ == nullptr)
        return;
    std::string text;
    for (unsigned char ch : line) {
        // The backslash is escaped too, so that \x in the log always marks an escaped byte: 0x0A
        // prints as \x0A and a backslash as \x5C. The unsigned type keeps bytes from 0x80 up from
        // giving a negative table index.
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            text.push_back(static_cast<char>(ch));
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            text.append("\\x");
            text.push_back(kHex[ch >> 4]);
            text.push_back(kHex[ch & 15]);
        }
        if (text.size() > 200) {
            text.append("...");
            break;
        }
    }
    *log_ << "rx " << text;
    if (!verdict.empty())
        *log_ << "  (" << verdict << ")";
    *log_ << '\n';
    log_->flush();
}

void Session::Note(std::string_view text) {
    if (log_ == nullptr)
        return;
    *log_ << text << '\n';
    log_->flush();
}

} // namespace robotsim
