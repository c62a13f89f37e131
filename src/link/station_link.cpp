#include "link/station_link.h"

#include "link/connect_failure.h"
#include "link/cut_frame.h"
#include "notice/notice_channel.h"
#include "protocol/frame.h"
#include "protocol/line_feed_frames.h"
#include "session/session_tap.h"
#include "text/number_text.h"
#include "text/shown_text.h"
#include "text/translatable.h"

#include <algorithm>
#include <arpa/inet.h>

namespace station::link {

namespace {

// Notice topics of the link.
constexpr std::string_view kLinkTopic = "link";
constexpr std::string_view kNotSentTopic = "not sent";
constexpr std::string_view kUnreadableTopic = "unreadable";
constexpr std::string_view kReconnectTopic = "reconnect";

// One read wait: 5 ms, and never beyond `deadline` (none for max()).
int ReadWaitMs(TcpClient::Clock::time_point deadline) {
    if (deadline == TcpClient::Clock::time_point::max())
        return 5;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - TcpClient::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 5));
}

// Whether `host` is a numeric address, which the reconnect can dial without
// a name lookup.
bool IsNumericHost(const std::string& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

StationLink::StationLink(session::SessionTap& tap, notice::NoticeChannel& notices)
    : tap_(tap), notices_(notices) {}

std::string StationLink::Peer() const {
    if (!IsOpen())
        return {};
    return client_.Host + ":" + std::to_string(client_.Port);
}

void StationLink::Log(std::string_view line) const {
    if (hooks_.log)
        hooks_.log(line);
}

void StationLink::Open(const std::string& host, std::string_view portText) {
    if (IsOpen())
        return;
    // Every error of the attempt is dropped from the error display: the log
    // line below is the report, decided by the outcome; the notice after it
    // says why.
    std::string failure;
    try {
        client_.Host = host;
        client_.Port = station::text::StrToInt(portText);
        client_.Connect();
    } catch (const std::exception& e) {
        failure = ConnectFailureNotice(host, std::string(portText), &e, hooks_.translate);
    } catch (...) {
        failure = ConnectFailureNotice(host, std::string(portText), nullptr, hooks_.translate);
    }
    if (IsOpen()) {
        Log("connect success");
        if (hooks_.opened)
            hooks_.opened();
        NoteOpened();
        return;
    }
    Log("connect failure");
    if (hooks_.connectFailed)
        hooks_.connectFailed();
    // Each attempt is news, even when it fails as the last one did.
    notices_.Reset(kLinkTopic);
    notices_.Post(kLinkTopic, failure);
    // With auto-reconnect on, a robot that is not up yet is waited for as a
    // lost one is; a name would need a lookup on every attempt, which may
    // block.
    if (autoReconnect_ && IsNumericHost(host) && client_.Port > 0 && client_.Port < 65536)
        StartReconnect(host, host, client_.Port,
                       QT_TRANSLATE_NOOP("Notice", "robot not reached: retrying"));
}

void StationLink::Close() {
    StopReconnect();
    if (IsOpen()) {
        client_.Disconnect();
        NoteClosed(kClosedByOperator);
    }
}

bool StationLink::Send(std::string payload, bool echo, char decimalSeparator) {
    if (!IsOpen()) {
        // Once per operator action: a drag's moves are one action.
        if (notices_.Last(kNotSentTopic).empty()) {
            std::string cut;
            station::text::AppendCut(cut, payload, station::text::kLogValueChars);
            notices_.Post(
                kNotSentTopic,
                text::Substitute(Words(QT_TRANSLATE_NOOP("Notice", "not connected: %1 not sent")),
                                 {cut}));
        }
        return false;
    }
    // The echo and the tap show what is written, padded or not.
    using Kind = station::protocol::OutgoingPayload::Kind;
    const station::protocol::OutgoingPayload out =
        station::protocol::PayloadForRobot(payload, decimalSeparator);
    if (echo)
        Log("send: " + out.payload);
    if (out.kind == Kind::Unreadable) {
        // Told on every such send: each is a line lost anew. The gist
        // first: the log is narrow.
        notices_.Reset(kUnreadableTopic);
        notices_.Post(kUnreadableTopic,
                      Words(QT_TRANSLATE_NOOP("Notice", "the robot will not read this line: its "
                                                        "checksum byte is 0x0A, a line feed, "
                                                        "which cuts it short")));
    }
    try {
        client_.Write(station::protocol::BuildFrame(out.payload));
    } catch (const std::exception& e) {
        if (NoteClosed(e.what()))
            return false;
        throw;
    }
    tap_.Sent(out.payload);
    return true;
}

ReceivedLine StationLink::Receive(Clock::time_point deadline) {
    ReadDeadline exact(deadline);
    ReceivedLine line;
    Read(exact, line, true);
    return line;
}

void StationLink::Receive(ReadDeadline& deadline, ReceivedLine& into) {
    Read(deadline, into, false);
}

void StationLink::Read(ReadDeadline& deadline, ReceivedLine& into, bool message) {
    using Status = ReceivedLine::Status;
    into.status = Status::None;
    into.key = {};
    into.value = {};
    into.message.clear();
    into.line = {};
    if (!IsOpen())
        return;
    // Nothing is read once the deadline has passed, not even a line already
    // buffered, and no wait reaches beyond it.
    if (deadline.Passed())
        return;
    try {
        // The client bounds its waits by the deadline itself, reading the
        // clock only when it has to receive.
        const std::string_view line = client_.ReadLnView(5, deadline.At());
        if (client_.ReadLnTimedOut()) {
            // The peer's close with a partial line buffered raises nothing.
            if (!IsOpen())
                NoteClosed(kClosedByRobot);
            return;
        }
        into.time = client_.LastReceiveTime();
        if (message ? station::protocol::DecodeFrameInto(line, into.message)
                    : station::protocol::DecodeFrameView(line, into.key, into.value)) {
            into.status = Status::Valid;
            PublishReceived(into);
            return;
        }
        // The wait for the byte after a cut frame may pass the deadline by a
        // zero-length look at the socket, never by a wait.
        if (auto cut = RecoverCutFrame(client_, line, ReadWaitMs(deadline.At()))) {
            into.message = std::move(*cut);
            const auto [key, value] = protocol::SplitMessage(into.message);
            into.key = key;
            into.value = value;
            into.status = Status::Valid;
            into.time = client_.LastReceiveTime();
            PublishReceived(into);
            if (message) {
                into.key = {};
                into.value = {};
            }
            return;
        }
        into.status = Status::Rejected;
        into.line = line;
        tap_.Rejected(line, into.time);
    } catch (const std::exception& e) {
        if (NoteClosed(e.what())) {
            into.status = Status::None;
            into.key = {};
            into.value = {};
            into.message.clear();
            into.line = {};
            return;
        }
        throw;
    }
}

void StationLink::PublishReceived(const ReceivedLine& line) {
    if (line.key.empty() && line.value.empty()) {
        const auto [key, value] = protocol::SplitMessage(line.message);
        tap_.Received(key, value, line.time);
    } else {
        tap_.Received(line.key, line.value, line.time);
    }
}

void StationLink::BeginOperatorAction() {
    notices_.Reset(kNotSentTopic);
}

void StationLink::NoteOpened() {
    open_ = true;
    notices_.Reset(kLinkTopic); // this connection's close is news again
    tap_.Connected(client_.Host + ":" + std::to_string(client_.Port));
}

bool StationLink::NoteClosed(std::string_view reason) {
    if (!open_ || IsOpen())
        return false;
    open_ = false;
    tap_.Closed(reason);
    if (reason == kClosedByOperator)
        return false;
    // The robot's close with half a line raises nothing and is told in its
    // own words; any other loss raises its error as well (unless the
    // reconnect takes it over), and the log says it too, on one line.
    if (reason == kClosedByRobot)
        notices_.Post(kLinkTopic, reason);
    else
        notices_.Post(kLinkTopic,
                      text::Substitute(Words(QT_TRANSLATE_NOOP("Notice", "link lost: %1")),
                                       {station::text::Latin1ToUtf8(OneLine(reason))}));
    if (!autoReconnect_)
        return false;
    // The same robot as before: its address as connected, so that no name
    // lookup is needed and a robot's "IP" report does not redirect it.
    return StartReconnect(client_.Host, client_.PeerHost(), client_.Port,
                          QT_TRANSLATE_NOOP("Notice", "connection lost: reconnecting"));
}

bool StationLink::StartReconnect(std::string host, std::string peer, int port, const char* notice) {
    if (peer.empty())
        return false;
    lostHost_ = std::move(host);
    lostPeer_ = std::move(peer);
    lostPort_ = port;
    client_.CancelConnect();
    reconnect_.Lost();
    if (hooks_.scheduleReconnect)
        hooks_.scheduleReconnect(true);
    notices_.Post(kReconnectTopic, Words(notice));
    return true;
}

void StationLink::SetAutoReconnect(bool on) {
    autoReconnect_ = on;
    if (on || !reconnect_.Active())
        return;
    StopReconnect();
    notices_.Post(kReconnectTopic,
                  Words(QT_TRANSLATE_NOOP("Notice", "auto-reconnect off: not reconnecting")));
}

void StationLink::ReconnectTick() noexcept {
    using Step = ReconnectPolicy::Step;
    using Progress = TcpClient::ConnectProgress;
    try {
        if (IsOpen()) {
            // The operator's own connect (Enter in the console line) came
            // first; it logged its result.
            StopReconnect();
            return;
        }
        switch (reconnect_.Next()) {
        case Step::None:
            return;
        case Step::Abandon:
            client_.CancelConnect();
            reconnect_.Failed();
            return;
        case Step::Start:
            reconnect_.Started();
            client_.StartConnect(lostPeer_, lostPort_);
            [[fallthrough]];
        case Step::Poll:
            switch (client_.PollConnect()) {
            case Progress::Pending:
                return;
            case Progress::Failed:
                reconnect_.Failed();
                return;
            case Progress::Connected:
                Reconnected();
                return;
            }
        }
    } catch (...) {
        // Background work never reaches the error display; an attempt that
        // went wrong counts as failed.
        client_.CancelConnect();
        reconnect_.Failed();
    }
}

void StationLink::Reconnected() {
    reconnect_.Stop();
    if (hooks_.scheduleReconnect)
        hooks_.scheduleReconnect(false);
    client_.Host = lostHost_;
    client_.Port = lostPort_;
    // The station sends nothing of its own on the new link.
    if (hooks_.reconnected)
        hooks_.reconnected();
    // As after a successful Open.
    if (hooks_.opened)
        hooks_.opened();
    NoteOpened();
    notices_.Post(kReconnectTopic, Words(QT_TRANSLATE_NOOP("Notice", "reconnected")));
}

void StationLink::StopReconnect() {
    if (!reconnect_.Active())
        return;
    client_.CancelConnect();
    reconnect_.Stop();
    if (hooks_.scheduleReconnect)
        hooks_.scheduleReconnect(false);
    // The next loss is told again even when it reads the same.
    notices_.Reset(kReconnectTopic);
}

} // namespace station::link
