// The opt-in auto-reconnect of the main window: when it is on and the link
// is lost for any reason but the operator's own close, the station dials the
// same robot again in the background on the schedule of ReconnectPolicy,
// until it connects, the operator turns it off, or the operator closes the
// link (重连R, the window's close).
//
// Nothing here waits on the socket: an attempt is a connect that never
// waits, polled from a timer, and given up after its time limit. Nothing here
// reports through the error display either: the loss itself was reported as
// it always is, and the background work says only what changed, one notice
// per change ("connection lost: reconnecting", "reconnected").
#include "app/station_settings.h"
#include "ui/unit1.h"

#include <QAction>
#include <QTimer>

namespace {

constexpr std::string_view kTopic = "reconnect";
// How often the schedule is looked at (and an attempt polled) while the
// reconnect runs; never while it does not.
constexpr int kReconnectPollMs = 10;

} // namespace

void TForm1::WireReconnectAction() {
    link_.reconnectTimer = new QTimer(this);
    link_.reconnectTimer->setObjectName(QStringLiteral("ReconnectTimer"));
    link_.reconnectTimer->setInterval(kReconnectPollMs);
    connect(link_.reconnectTimer, &QTimer::timeout, this, [this] { ReconnectTick(); });

    QAction* action = StationAction("auto-reconnect");
    connect(action, &QAction::toggled, this, [this](bool on) { SetAutoReconnect(on); });
    // Only the operator's own choice is remembered; the command line's
    // --auto-reconnect holds for this run.
    connect(action, &QAction::triggered, this, [this](bool on) {
        const QString problem =
            station::app::SaveSetting(QLatin1String(station::app::kAutoReconnectKey), on);
        if (!problem.isEmpty())
            Notices().Post("settings", problem.toStdString());
    });
    action->setEnabled(true);
}

void TForm1::SetAutoReconnect(bool on) {
    link_.autoReconnect = on;
    if (on || !link_.reconnect.Active())
        return;
    StopReconnect();
    Notices().Post(kTopic, "auto-reconnect off: not reconnecting");
}

void TForm1::ReconnectAfterLoss(std::string_view reason) {
    if (!link_.autoReconnect || reason == station::link::kClosedByOperator)
        return;
    // The same robot as before: its address as connected, so that no name
    // lookup is needed and a robot's "IP" report does not redirect it.
    link_.lostPeer = TCPClient.PeerHost();
    link_.lostHost = TCPClient.Host;
    link_.lostPort = TCPClient.Port;
    if (link_.lostPeer.empty())
        return;
    TCPClient.CancelConnect();
    link_.reconnect.Lost();
    link_.reconnectTimer->start();
    Notices().Post(kTopic, "connection lost: reconnecting");
}

void TForm1::ReconnectTick() noexcept {
    using Step = station::link::ReconnectPolicy::Step;
    using Progress = station::TcpClient::ConnectProgress;
    try {
        if (LinkIsOpen()) {
            // The operator's own connect (Enter in the console line) came
            // first; it logged its result.
            StopReconnect();
            return;
        }
        switch (link_.reconnect.Next()) {
        case Step::None:
            return;
        case Step::Abandon:
            TCPClient.CancelConnect();
            link_.reconnect.Failed();
            return;
        case Step::Start:
            link_.reconnect.Started();
            TCPClient.StartConnect(link_.lostPeer, link_.lostPort);
            [[fallthrough]];
        case Step::Poll:
            switch (TCPClient.PollConnect()) {
            case Progress::Pending:
                return;
            case Progress::Failed:
                link_.reconnect.Failed();
                return;
            case Progress::Connected:
                Reconnected();
                return;
            }
        }
    } catch (...) {
        // Background work never reaches the error display; an attempt that
        // went wrong counts as failed.
        TCPClient.CancelConnect();
        link_.reconnect.Failed();
    }
}

void TForm1::Reconnected() {
    link_.reconnect.Stop();
    link_.reconnectTimer->stop();
    TCPClient.Host = link_.lostHost;
    TCPClient.Port = link_.lostPort;
    // The station sends nothing of its own on the new link: a drag that was
    // under way when the link was lost is over, so that the pad's next move
    // sends no motion until a new press starts one.
    PadDragging = false;
    // As after a successful OpenLink.
    Timer->start();
    NoteLinkOpened();
    Notices().Post(kTopic, "reconnected");
}

void TForm1::StopReconnect() {
    if (!link_.reconnect.Active())
        return;
    TCPClient.CancelConnect();
    link_.reconnect.Stop();
    link_.reconnectTimer->stop();
    // The next loss is told again even when it reads the same.
    Notices().Reset(kTopic);
}
