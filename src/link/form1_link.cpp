// The link methods of the main window: one TCP connection to the robot,
// opened on the operator's request, framed with BuildFrame/DecodeFrame.
// Every line read and every frame written is also offered to the session
// tap, and the link's opening and closing with it. What the operator would
// otherwise not learn (the robot closing the link with half a line, a
// command the closed link cannot send) is told as a notice line.
#include "link/received_line.h"
#include "protocol/frame.h"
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

// Notice topics of the link.
constexpr std::string_view kLinkTopic = "link";
constexpr std::string_view kNotSentTopic = "not sent";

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
    if (echo)
        Log(QStringLiteral("send: ") + FromBytes(payload));
    try {
        TCPClient.Write(station::BuildFrame(payload));
    } catch (const std::exception& e) {
        NoteLinkClosed(e.what());
        throw;
    }
    tap_.Sent(payload);
    return true;
}

std::string TForm1::ReceiveFrame() {
    return ReceiveLine(station::TcpClient::Clock::time_point::max()).message;
}

station::link::ReceivedLine TForm1::ReceiveLine(station::TcpClient::Clock::time_point deadline) {
    using station::link::ReceivedLine;
    if (!LinkIsOpen())
        return {};
    // Nothing is read once the deadline has passed, not even a line already
    // buffered, and no wait reaches beyond it.
    int waitMs = 5;
    if (deadline != station::TcpClient::Clock::time_point::max()) {
        const auto now = station::TcpClient::Clock::now();
        if (now >= deadline)
            return {};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 5));
    }
    std::string_view line;
    try {
        line = TCPClient.ReadLnView(waitMs, deadline);
    } catch (const std::exception& e) {
        NoteLinkClosed(e.what());
        throw;
    }
    if (TCPClient.ReadLnTimedOut()) {
        // The peer's close with a partial line buffered raises nothing.
        if (!LinkIsOpen())
            NoteLinkClosed(station::link::kClosedByRobot);
        return {};
    }
    ReceivedLine result;
    result.message = station::DecodeFrame(line);
    result.status =
        result.message.empty() ? ReceivedLine::Status::Rejected : ReceivedLine::Status::Valid;
    if (result.status == ReceivedLine::Status::Rejected) {
        result.line = line;
        tap_.Rejected(line);
    }
    return result;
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
