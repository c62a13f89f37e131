// The opt-in auto-reconnect against a loopback robot that closes, resets,
// stops answering and accepts again; and the time limit of the operator's
// own connect. What the operator keeps: one notice per change of state, the
// loss told in the log and not by an error box, a window that never waits on
// a connect, and a robot that hears nothing from the station after it is
// back.
#include "loopback_robot.h"
#include "session/session_tap.h"
#include "silent_listener.h"
#include "station_fixture.h"
#include "ui/pad_panel.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using Policy = station::link::ReconnectPolicy;
using Phase = Policy::Phase;
using std::chrono::milliseconds;

namespace {

const QString kLost = "connection lost: reconnecting";
const QString kBack = "reconnected";
const QString kOff = "auto-reconnect off: not reconnecting";
const QString kRetry = "robot not reached: retrying";
const QString kGracefulLine = "link lost: Connection Closed Gracefully.";
const QString kResetLine = "link lost: Socket Error # 104 Connection reset by peer";

// Counts the tap's link events.
struct LinkEvents : station::session::TapSubscriber {
    int connected = 0;
    int closed = 0;
    void OnTapEvent(const station::session::TapEvent& e) override {
        connected += e.kind == station::session::TapEvent::Kind::Connected;
        closed += e.kind == station::session::TapEvent::Kind::Closed;
    }
};

// Whatever arrives on `fd` within `ms`.
std::string Drain(int fd, int ms) {
    std::string got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) == 1) {
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, std::size_t(n));
        }
        QCoreApplication::processEvents();
    }
    return got;
}

} // namespace

class TestReconnect : public QObject, StationFixture {
    Q_OBJECT

    QTemporaryDir config;
    LinkEvents events;
    // The stepped clock of the reconnect's schedule, when a test sets it.
    Policy::Clock::time_point now;
    Policy::Clock::time_point lost;

    void connectStation() { QVERIFY(reconnectToRobot()); }
    void setAutoReconnect(bool on) { form->StationAction("auto-reconnect")->setChecked(on); }
    void stepClock() {
        now = Policy::Clock::now();
        form->Link().Reconnect().SetClock([this] { return now; });
    }
    // Sets the stepped clock to `ms` after the loss and lets the window run.
    void at(int ms) {
        now = lost + milliseconds(ms);
        QTest::qWait(40);
    }
    int count(const QString& line) const { return int(LogLines(*form).count(line)); }
    // Connected with auto-reconnect on and the stepped clock at the loss:
    // the robot goes away (with `gone`, its listener too, so attempts are
    // refused; else only the connection), and the reconnect is under way.
    void loseTheRobot(bool gone) {
        connectStation();
        setAutoReconnect(true);
        stepClock();
        lost = now;
        if (gone)
            robot.reset();
        else
            robot->closeClient();
        QTRY_VERIFY(form->Link().Reconnect().Active());
    }

private slots:
    void initTestCase() {
        // Nothing here may touch the user's own settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    }
    void init() {
        setUpStation();
        form->Tap().Subscribe(&events);
        events = {};
    }
    void cleanup() {
        form->Tap().Unsubscribe(&events);
        tearDownStation();
    }

    // On the real clock: each way the robot can drop the link.
    void reconnectsAfterTheLinkIsLost_data() {
        QTest::addColumn<QString>("how");
        // The log line that says why the link was lost.
        QTest::addColumn<QString>("why");
        QTest::newRow("robot closes") << "close" << kGracefulLine;
        QTest::newRow("robot resets") << "reset" << kResetLine;
        QTest::newRow("half a line, then close") << "partial"
                                                 << "connection closed by the robot";
        QTest::newRow("a write fails") << "write" << kResetLine;
    }
    void reconnectsAfterTheLinkIsLost() {
        QFETCH(QString, how);
        QFETCH(QString, why);
        connectStation();
        setAutoReconnect(true);
        // A drag under way when the link goes.
        form->Guard(
            [&] { form->PanelMouseMouseDown(form->PanelMouse, Qt::LeftButton, {}, 90, 10); });
        QVERIFY(form->PadDragging);
        if (how == "close") {
            robot->closeClient();
        } else if (how == "reset") {
            robot->resetClient();
        } else if (how == "partial") {
            robot->send("01/1");
            robot->closeClient();
        } else {
            // No tick reads the reset: the next write meets it.
            form->Timer->stop();
            robot->resetClient();
            QVERIFY(robot->waitForClientClosed());
            for (int i = 0; i < 200 && form->LinkIsOpen(); ++i) {
                form->BtnStop->click();
                QTest::qWait(5);
            }
        }
        QTRY_VERIFY(!form->LinkIsOpen() || robot->accepted() == 2);
        robot->clearReceived();

        QTRY_VERIFY_WITH_TIMEOUT(robot->accepted() == 2 && form->LinkIsOpen(), 10000);
        QTRY_COMPARE(count(kBack), 1);
        QCOMPARE(count(kLost), 1);
        // Told in the log, once, before the reconnect's own line; no box.
        QCOMPARE(count(why), 1);
        QVERIFY(LogLines(*form).indexOf(why) < LogLines(*form).indexOf(kLost));
        QCOMPARE(reports, QStringList());
        QCOMPARE(events.connected, 2);
        QCOMPARE(events.closed, 1);
        QVERIFY(form->Timer->isActive());
        // Nothing of the station's own on the new link, not even the drag's
        // next move.
        QVERIFY(!form->PadDragging);
        form->Guard([&] { form->PanelMouseMouseMove(form->PanelMouse, {}, 90, 40); });
        QTest::qWait(300);
        QCOMPARE(robot->received(), std::string());
        // The poll reads the new link.
        robot->sendFrame("01/7");
        QTRY_COMPARE(form->Field("01")->text(), QString("7"));
        // And the operator's commands reach the robot again.
        form->BtnStop->click();
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("A0/0")));
    }

    // A second loss is told again, and reconnected again.
    void eachLossIsToldOnce() {
        connectStation();
        setAutoReconnect(true);
        for (int n = 1; n <= 2; ++n) {
            robot->resetClient();
            QTRY_VERIFY_WITH_TIMEOUT(robot->accepted() == n + 1 && form->LinkIsOpen(), 10000);
            QTRY_COMPARE(count(kBack), n);
            QCOMPARE(count(kLost), n);
            QCOMPARE(count(kResetLine), n);
        }
        // Each loss is told in the log, none by a box.
        QCOMPARE(reports, QStringList());
    }

    // No reconnect after the operator's own close, nor with the item off.
    void noReconnectWhenNotAskedFor_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("how");
        QTest::newRow("off, robot closes") << false << "robot";
        QTest::newRow("on, the operator's CloseLink") << true << "CloseLink";
        QTest::newRow("on, the window closes") << true << "FormClose";
    }
    void noReconnectWhenNotAskedFor() {
        QFETCH(bool, on);
        QFETCH(QString, how);
        connectStation();
        setAutoReconnect(on);
        stepClock();
        lost = now;
        if (how == "robot")
            robot->closeClient();
        else if (how == "CloseLink")
            form->CloseLink();
        else
            form->FormClose();
        QTRY_VERIFY(!form->LinkIsOpen());
        QTest::qWait(50);
        at(600'000);
        QVERIFY(!form->Link().Reconnect().Active());
        QCOMPARE(form->Link().Reconnect().Attempts(), 0);
        QCOMPARE(robot->accepted(), 1);
        QCOMPARE(count(kLost), 0);
        if (how == "robot") {
            // Without auto-reconnect the specified box tells the loss, and
            // the log says it too.
            QTRY_COMPARE(reports, QStringList{"Connection Closed Gracefully."});
            QCOMPARE(count(kGracefulLine), 1);
        } else {
            QCOMPARE(reports, QStringList());
            QCOMPARE(count(kGracefulLine), 0);
        }
    }

    // On a stepped clock: refused at 0.5 s after the loss, then after waits
    // of 1, 2, 4, 5 and 5 s; a robot listening again is reached at the next
    // attempt, and the log tells the loss and the return once each.
    void backsOffWhileRefusedUntilTheRobotAcceptsAgain() {
        const std::uint16_t port = robot->port();
        loseTheRobot(true);
        if (QTest::currentTestFailed())
            return;
        int n = 0;
        for (const int due : {500, 1500, 3500, 7500, 12500, 17500}) {
            at(due - 1);
            QCOMPARE(form->Link().Reconnect().Attempts(), n);
            at(due);
            ++n;
            QTRY_COMPARE(form->Link().Reconnect().Attempts(), n);
            QTRY_COMPARE(form->Link().Reconnect().phase(), Phase::Waiting); // refused
        }
        OpenListener listener(port);
        at(22499);
        QVERIFY(!form->LinkIsOpen());
        at(22500);
        QTRY_VERIFY(form->LinkIsOpen());
        QCOMPARE(form->Link().Reconnect().Attempts(), 7);
        const int fd = listener.accept(5000);
        QVERIFY(fd >= 0);
        QCOMPARE(Drain(fd, 300), std::string());
        QCOMPARE(count(kLost), 1);
        QCOMPARE(count(kBack), 1);
        QCOMPARE(count(kGracefulLine), 1);
        QCOMPARE(reports, QStringList());
        QVERIFY(!form->Link().Reconnect().Active());
        QCOMPARE(form->findChild<QTimer*>("ReconnectTimer")->isActive(), false);
    }

    // With auto-reconnect on, the operator's connect to a robot that is not
    // up yet (--connect --auto-reconnect started first) is retried as a loss
    // is, on the same schedule, until the robot listens.
    void aFailedFirstConnectIsRetried() {
        setAutoReconnect(true);
        stepClock();
        const std::uint16_t port = robot->port();
        robot.reset();
        form->EditIP->setText("127.0.0.1");
        form->EditPort->setText(QString::number(port));
        lost = now;
        form->BtnReconnect->click();
        const QString refused = QString("connect to 127.0.0.1:%1 failed: refused").arg(port);
        QCOMPARE(LogLines(*form), (QStringList{"connect failure", refused, kRetry}));
        QVERIFY(form->Link().Reconnect().Active());
        at(500);
        QTRY_COMPARE(form->Link().Reconnect().Attempts(), 1);
        QTRY_COMPARE(form->Link().Reconnect().phase(), Phase::Waiting); // refused
        OpenListener listener(port);
        at(1499);
        QVERIFY(!form->LinkIsOpen());
        at(1500);
        QTRY_VERIFY(form->LinkIsOpen());
        QVERIFY(listener.accept(5000) >= 0);
        QCOMPARE(LogLines(*form), (QStringList{"connect failure", refused, kRetry, kBack}));
        QVERIFY(form->Timer->isActive());
        QCOMPARE(events.connected, 1);
        QCOMPARE(reports, QStringList());
    }

    // A robot whose backlog is full answers no handshake: the attempt stays
    // pending while the window goes on handling events, and is given up
    // after 2 s.
    void anAttemptThatNeverConnectsNeverBlocksTheWindow() {
        const std::uint16_t port = robot->port();
        loseTheRobot(true);
        if (QTest::currentTestFailed())
            return;
        SilentListener silent(port);
        at(500);
        QTRY_COMPARE(form->Link().Reconnect().phase(), Phase::Attempting);
        // The longest the event loop went without running a 5 ms timer
        // while the attempt was under way.
        qint64 worst = 0;
        QElapsedTimer since;
        since.start();
        QTimer probe;
        probe.setInterval(5);
        connect(&probe, &QTimer::timeout, [&] { worst = std::max(worst, since.restart()); });
        probe.start();
        QTest::qWait(600);
        probe.stop();
        QCOMPARE(form->Link().Reconnect().phase(), Phase::Attempting);
        QVERIFY2(worst < 250, std::to_string(worst).c_str());
        // Input is handled meanwhile.
        QTest::keyClicks(form->EditSend, "typed");
        QCOMPARE(form->EditSend->text(), QString("typed"));
        at(2499);
        QCOMPARE(form->Link().Reconnect().phase(), Phase::Attempting);
        at(2500);
        QTRY_COMPARE(form->Link().Reconnect().phase(), Phase::Waiting);
        QCOMPARE(form->Link().Reconnect().Attempts(), 1);
        at(3500);
        QTRY_COMPARE(form->Link().Reconnect().Attempts(), 2);
        QCOMPARE(count(kLost), 1);
        QVERIFY(!form->LinkIsOpen());
    }

    // The reconnect ends when the operator turns it off, clicks 重连R,
    // connects with Enter in the console line, or closes the window; only
    // turning it off is told.
    void theOperatorEndsIt_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("connections");
        QTest::newRow("turned off") << "off" << 1;
        QTest::newRow("重连R") << "button" << 2;
        QTest::newRow("console line") << "console" << 2;
        QTest::newRow("the window closes") << "close" << 1;
    }
    void theOperatorEndsIt() {
        QFETCH(QString, how);
        QFETCH(int, connections);
        loseTheRobot(false);
        if (QTest::currentTestFailed())
            return;
        if (how == "off") {
            setAutoReconnect(false);
        } else if (how == "button") {
            form->BtnReconnect->click();
        } else if (how == "close") {
            form->close();
        } else {
            QChar enter(13);
            form->Guard([&] { form->EditSendKeyPress(form->EditSend, enter); });
        }
        QTest::qWait(40);
        at(600'000);
        QVERIFY(!form->Link().Reconnect().Active());
        QCOMPARE(form->Link().Reconnect().Attempts(), 0);
        QCOMPARE(robot->accepted(), connections);
        QCOMPARE(form->LinkIsOpen(), connections == 2);
        QCOMPARE(count(kLost), 1);
        QCOMPARE(count(kBack), 0);
        QCOMPARE(count(kOff), how == "off" ? 1 : 0);
        QCOMPARE(count("connect success"), connections);
    }

    // The operator's own connect, blocking as specified, gives up after
    // about 5 s against a robot that answers no handshake, logs "connect
    // failure", and the console line's Enter then goes on as specified: the
    // link is closed, so the line is not sent (and a notice names it).
    void theOperatorsConnectGivesUpAfterFiveSeconds_data() {
        QTest::addColumn<bool>("console");
        QTest::newRow("重连R") << false;
        QTest::newRow("Enter in the console line") << true;
    }
    void theOperatorsConnectGivesUpAfterFiveSeconds() {
        QFETCH(bool, console);
        SilentListener silent;
        form->EditIP->setText("127.0.0.1");
        form->EditPort->setText(QString::number(silent.port()));
        form->Timer->start();
        QElapsedTimer t;
        t.start();
        if (console) {
            form->EditSend->setText("A2/5");
            QChar enter(13);
            form->Guard([&] { form->EditSendKeyPress(form->EditSend, enter); });
        } else {
            form->BtnReconnect->click();
        }
        const qint64 ms = t.elapsed();
        QVERIFY2(ms >= 4900 && ms < 30000, std::to_string(ms).c_str());
        QStringList log{"connect failure",
                        QString("connect to 127.0.0.1:%1 failed: timed out").arg(silent.port())};
        if (console)
            log << "not connected: A2/5 not sent";
        QCOMPARE(LogLines(*form), log);
        QVERIFY(!form->Timer->isActive());
        QVERIFY(!form->LinkIsOpen());
        QCOMPARE(reports, QStringList());
    }
};

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
