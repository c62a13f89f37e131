// The link methods of the main window: one TCP connection to the robot,
// opened on the operator's request, framed with BuildFrame/DecodeFrame.
// Every line read and every frame written is also offered to the session
// tap, and the link's opening and closing with it. What the operator would
// otherwise not learn (the robot closing the link with half a line, a
// command the closed link cannot send) is told as a notice line.
//
// A frame whose checksum byte is a line feed is cut short by every line
// reader (protocol/line_feed_frames.h): SendFrame writes a number with one
// more trailing zero instead, or says that the robot will not read the line;
// ReceiveLine puts such a frame from the robot back together.
#include "link/cut_frame.h"
#include "link/received_line.h"
#include "protocol/frame.h"
#include "protocol/line_feed_frames.h"
#include "text/number_text.h"
#include "text/shown_text.h"
#include "ui/bytes_text.h"
#include "ui/unit1.h"

#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using Clock = station::TcpClient::Clock;

// Notice topics of the link.
constexpr std::string_view kLinkTopic = "link";
constexpr std::string_view kNotSentTopic = "not sent";
constexpr std::string_view kUnreadableTopic = "unreadable";

// One read wait: 5 ms, and never beyond `deadline` (none for max()).
int ReadWaitMs(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max())
        return 5;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 5));
}

} // namespace

bool TForm1::LinkIsOpen() const {
    return TCPClient.Connected();
}

void TForm1::OpenLink() {
    if (LinkIsOpen())
        return;
    // Every error of the attempt is dropped: the log line below is the only
    // report, decided by the outcome and not by the error.
    try {
        TCPClient.Host = ToBytes(EditIP->text());
        TCPClient.Port = station::StrToInt(ToBytes(EditPort->text()));
        TCPClient.Connect();
    } catch (...) {
    }
    if (LinkIsOpen()) {
        Log(QStringLiteral("connect success"));
        Timer->start();
        NoteLinkOpened();
    } else {
        Log(QStringLiteral("connect failure"));
        Timer->stop();
    }
}

void TForm1::CloseLink() {
    // The operator's own close (重连R, the window's close) also ends a
    // reconnect under way in the background.
    StopReconnect();
    if (LinkIsOpen()) {
        TCPClient.Disconnect();
        NoteLinkClosed(station::link::kClosedByOperator);
    }
}

bool TForm1::SendFrame(std::string payload, bool echo) {
    if (!LinkIsOpen()) {
        // Once per operator action: a drag's moves are one action.
        if (notices_.Last(kNotSentTopic).empty()) {
            std::string notice = "not connected: ";
            station::AppendCut(notice, payload, station::kLogValueChars);
            notices_.Post(kNotSentTopic, notice + " not sent");
        }
        return false;
    }
    // The echo and the tap show what is written, padded or not.
    using Kind = station::OutgoingPayload::Kind;
    const station::OutgoingPayload out = station::PayloadForRobot(payload, DecimalSeparator());
    if (echo)
        Log(QStringLiteral("send: ") + FromBytes(out.payload));
    if (out.kind == Kind::Unreadable) {
        // Told on every such send: each is a line lost anew. The gist
        // first: the log is narrow.
        notices_.Reset(kUnreadableTopic);
        notices_.Post(kUnreadableTopic, "the robot will not read this line: its checksum byte "
                                        "is 0x0A, a line feed, which cuts it short");
    }
    try {
        TCPClient.Write(station::BuildFrame(out.payload));
    } catch (const std::exception& e) {
        NoteLinkClosed(e.what());
        throw;
    }
    tap_.Sent(out.payload);
    return true;
}

std::string TForm1::ReceiveFrame() {
    station::link::ReadDeadline none(Clock::time_point::max());
    station::link::ReceivedLine line;
    ReceiveLine(none, line);
    return std::move(line.message);
}

station::link::ReceivedLine TForm1::ReceiveLine(Clock::time_point deadline) {
    station::link::ReadDeadline exact(deadline);
    station::link::ReceivedLine line;
    ReceiveLine(exact, line);
    return line;
}

void TForm1::ReceiveLine(station::link::ReadDeadline& deadline, station::link::ReceivedLine& into) {
    using Status = station::link::ReceivedLine::Status;
    into.status = Status::None;
    into.message.clear();
    into.line = {};
    if (!LinkIsOpen())
        return;
    // Nothing is read once the deadline has passed, not even a line already
    // buffered, and no wait reaches beyond it.
    if (deadline.Passed())
        return;
    try {
        // The client bounds its waits by the deadline itself, reading the
        // clock only when it has to receive.
        const std::string_view line = TCPClient.ReadLnView(5, deadline.At());
        if (TCPClient.ReadLnTimedOut()) {
            // The peer's close with a partial line buffered raises nothing.
            if (!LinkIsOpen())
                NoteLinkClosed(station::link::kClosedByRobot);
            return;
        }
        into.time = TCPClient.LastReceiveTime();
        if (station::DecodeFrameInto(line, into.message)) {
            into.status = Status::Valid;
            return;
        }
        // The wait for the byte after a cut frame may pass the deadline by a
        // zero-length look at the socket, never by a wait.
        if (auto cut = station::link::RecoverCutFrame(TCPClient, line, ReadWaitMs(deadline.At()))) {
            into.message = std::move(*cut);
            into.status = Status::Valid;
            into.time = TCPClient.LastReceiveTime();
            return;
        }
        into.status = Status::Rejected;
        into.line = line;
        tap_.Rejected(line, into.time);
    } catch (const std::exception& e) {
        NoteLinkClosed(e.what());
        throw;
    }
}

void TForm1::NoteLinkOpened() {
    link_.open = true;
    notices_.Reset(kLinkTopic); // this connection's close is news again
    tap_.Connected(TCPClient.Host + ":" + std::to_string(TCPClient.Port));
}

void TForm1::NoteLinkClosed(std::string_view reason) {
    if (!link_.open || LinkIsOpen())
        return;
    link_.open = false;
    tap_.Closed(reason);
    // The robot's close with half a line raises nothing (every other close
    // of the robot's is an error report): without this line the log would
    // still end in "connect success".
    if (reason == station::link::kClosedByRobot)
        notices_.Post(kLinkTopic, reason);
    ReconnectAfterLoss(reason);
}

void TForm1::BeginOperatorAction() {
    notices_.Reset(kNotSentTopic);
}

void TForm1::BtnReconnectClick(QObject*) {
    CloseLink();
    OpenLink();
}

void TForm1::FormClose() {
    CloseLink();
}
