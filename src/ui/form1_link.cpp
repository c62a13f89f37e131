// The link methods of the main window, as the station is specified with
// them: each forwards to the station's link (link/station_link.h), which
// owns the TCP client. This file gives the link what it needs of the window:
// its log, the poll timer, the pad's drag, and a timer for the reconnect's
// schedule.
#include "qtext/bytes_text.h"
#include "qtext/translations.h"
#include "text/number_text.h"
#include "ui/unit1.h"

#include <QLineEdit>
#include <QTimer>

void TForm1::WireLink() {
    auto* reconnectTimer = new QTimer(this);
    reconnectTimer->setObjectName(QStringLiteral("ReconnectTimer"));
    reconnectTimer->setInterval(static_cast<int>(station::link::kReconnectTick.count()));
    connect(reconnectTimer, &QTimer::timeout, this, [this] { link_.ReconnectTick(); });
    station::link::StationLink::Hooks hooks;
    hooks.log = [this](std::string_view line) { Log(station::qtext::FromBytes(line)); };
    hooks.opened = [this] { Timer->start(); };
    hooks.connectFailed = [this] { Timer->stop(); };
    // A drag that was under way when the link was lost is over, so that the
    // pad's next move sends no motion until a new press starts one.
    hooks.reconnected = [this] { commands_.LinkCameBack(); };
    hooks.scheduleReconnect = [reconnectTimer](bool run) {
        if (run)
            reconnectTimer->start();
        else
            reconnectTimer->stop();
    };
    hooks.translate = station::qtext::TranslateUtf8;
    link_.SetHooks(std::move(hooks));
}

bool TForm1::LinkIsOpen() const {
    return link_.IsOpen();
}

void TForm1::OpenLink() {
    link_.Open(station::qtext::ToBytes(EditIP->text()), station::qtext::ToBytes(EditPort->text()));
}

void TForm1::CloseLink() {
    link_.Close();
}

bool TForm1::SendFrame(std::string payload, bool echo) {
    // A setpoint just sent holds back the robot's older reports of it
    // (commands/setpoint_gate.h); the gate sees what was written.
    const std::string sent = payload;
    if (!link_.Send(std::move(payload), echo, DecimalSeparator()))
        return false;
    commands_.Sent(sent, station::commands::CommandState::Clock::now());
    return true;
}

std::string TForm1::ReceiveFrame() {
    return link_.Receive(station::link::TcpClient::Clock::time_point::max()).message;
}

void TForm1::BtnReconnectClick(QObject*) {
    CloseLink();
    OpenLink();
}

void TForm1::FormClose() {
    CloseLink();
}
