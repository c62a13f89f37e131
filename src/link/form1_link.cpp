// The link methods of the main window: one TCP connection to the robot,
// opened on the operator's request, framed with BuildFrame/DecodeFrame.
#include "link/frame.h"
#include "text/number_text.h"
#include "ui/bytes_text.h"
#include "ui/unit1.h"

#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>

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
    } else {
        Log(QStringLiteral("connect failure"));
        Timer->stop();
    }
}

void TForm1::CloseLink() {
    if (LinkIsOpen())
        TCPClient.Disconnect();
}

bool TForm1::SendFrame(std::string payload, bool echo) {
    if (!LinkIsOpen())
        return false;
    if (echo)
        Log(QStringLiteral("send: ") + FromBytes(payload));
    TCPClient.Write(station::BuildFrame(payload));
    return true;
}

std::string TForm1::ReceiveFrame() {
    if (!LinkIsOpen())
        return {};
    // Inside a poll tick nothing is read once the tick's deadline has passed,
    // not even a line already buffered, and no wait reaches beyond it.
    int waitMs = 5;
    if (receiveDeadline_ != station::TcpClient::Clock::time_point::max()) {
        const auto now = station::TcpClient::Clock::now();
        if (now >= receiveDeadline_)
            return {};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(receiveDeadline_ - now);
        waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 5));
    }
    const std::string_view line = TCPClient.ReadLnView(waitMs, receiveDeadline_);
    if (TCPClient.ReadLnTimedOut())
        return {};
    return station::DecodeFrame(line);
}

void TForm1::BtnReconnectClick(QObject*) {
    CloseLink();
    OpenLink();
}

void TForm1::FormClose() {
    CloseLink();
}
