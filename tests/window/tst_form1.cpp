// The main window: layout, field lookup, the link methods and the error
// display, against a scripted loopback robot.
#include "byte_strings.h"
#include "loopback_robot.h"
#include "protocol/field_table.h"
#include "protocol/frame.h"
#include "station_fixture.h"
#include "text/number_text.h"
#include "ui/error_display.h"
#include "ui/pad_panel.h"
#include "ui/unit1.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace std::string_literals;

class TestForm1 : public QObject, protected StationFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function, and around each data row too, so a
    // table of nine rows sets the station up nine times.
    void init() { setUpStation(); }
    void cleanup() { tearDownStation(); }

    void startsIdle() {
        QVERIFY(!form->Timer->isActive());
        QCOMPARE(form->Timer->interval(), 10);
        QVERIFY(!form->LinkIsOpen());
        QCOMPARE(form->MemoReceive->toPlainText(), QString());
        QVERIFY(!form->CheckBoxCCD->isChecked());
        QCOMPARE(form->PanelMouse->caption(), QString("."));
        QVERIFY(!form->PadDragging);
        QCOMPARE(form->EditIP->text(), QString("127.0.0.1"));
        QCOMPARE(form->EditPort->text(), QString("8090"));
        QCOMPARE(form->size(), QSize(1053, 469));
        // Equal minimum and maximum sizes mean the operator cannot resize the window, which the
        // fixed coordinates in layoutSpotChecks rely on.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(
            !(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // The cast gives QCOMPARE the same type on both sides, which it requires.
        QCOMPARE(int(form->Fields().size()), station::protocol::kFieldCount);
        for (QLineEdit* f : form->Fields())
            QVERIFY2(f->text().isEmpty(), qPrintable(f->objectName()));
    }

    // Alignment is a set of flags, so the right-align bit is tested on its own; comparing whole
    // values would also involve the vertical alignment.
    void numberedFieldsAreRightAlignedOthersLeft() {
        for (QLineEdit* f : form->Fields())
            QVERIFY2(f->alignment() & Qt::AlignRight, qPrintable(f->objectName()));
        for (QLineEdit* e : {form->EditIP, form->EditPort, form->EditSend})
            QVERIFY2(!(e->alignment() & Qt::AlignRight), qPrintable(e->objectName()));
    }

    // An empty second column means that FindControl has to return null for the name.
    void lookupFoldsAsciiLettersOnly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found");
        QTest::newRow("exact") << "Edit01"
                               << "Edit01";
        QTest::newRow("upper case") << "EDIT97"
                                    << "Edit97";
        QTest::newRow("ip lower") << "Editip"
                                  << "EditIP";
        QTest::newRow("ip mixed") << "EditIp"
                                  << "EditIP";
        QTest::newRow("gap in the table") << "Edit18"
                                          << "";
        QTest::newRow("gap 99") << "Edit99"
                                << "";
        QTest::newRow("prefix only") << "Edit"
                                     << "";
        // EditPor is one letter short of EditPort, so a lookup that accepted a prefix would find a
        // control here.
        QTest::newRow("longer names are whole names") << "EditPor"
                                                      << "";
        QTest::newRow("non-ASCII not folded") << "Edit\xc9P"
                                              << "";
    }
    void lookupFoldsAsciiLettersOnly() {
        QFETCH(QString, name);
        QFETCH(QString, found);
        // The string_view below only borrows these bytes, so the array is kept in a named variable
        // that outlives the call.
        const QByteArray n = name.toLatin1();
        QWidget* w = form->FindControl(std::string_view(n.constData(), std::size_t(n.size())));
        // A null result is turned into an empty string, so found and not found go through one
        // comparison.
        QCOMPARE(w ? w->objectName() : QString(), found);
    }

    // Rectangles are x, y, width, height in the parent's coordinates. The one-line fields sit on a
    // 24-pixel grid starting at y = 8: Edit36 at 32 is one step down, Edit78 at 176 is seven,
    // Edit81 at 440 is eighteen.
    void layoutSpotChecks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("Edit00") << "Edit00" << QRect(356, 8, 65, 20) << true;
        QTest::newRow("Edit81") << "Edit81" << QRect(356, 440, 65, 20) << true;
        QTest::newRow("Edit78") << "Edit78" << QRect(492, 176, 65, 20) << true;
        QTest::newRow("Edit36") << "Edit36" << QRect(980, 32, 65, 20) << false;
        QTest::newRow("Edit69") << "Edit69" << QRect(776, 128, 65, 20) << false;
        QTest::newRow("Edit24") << "Edit24" << QRect(708, 176, 65, 20) << true;
        QTest::newRow("Edit29") << "Edit29" << QRect(640, 416, 65, 20) << false;
        QTest::newRow("EditSend") << "EditSend" << QRect(44, 56, 225, 20) << false;
        QTest::newRow("MemoReceive") << "MemoReceive" << QRect(44, 80, 225, 377) << false;
        QTest::newRow("BtnReconnect") << "BtnReconnect" << QRect(812, 372, 41, 41) << false;
        QTest::newRow("BtnTurnLeft") << "BtnTurnLeft" << QRect(716, 420, 41, 41) << false;
        QTest::newRow("PanelMouse") << "PanelMouse" << QRect(864, 280, 181, 181) << false;
        QTest::newRow("CheckBoxCCD") << "CheckBoxCCD" << QRect(430, 202, 65, 17) << false;
    }
    void layoutSpotChecks() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(bool, readOnly);
        // findChild matches the object name exactly, unlike FindControl, so the table must spell
        // names as the form does. The check that follows ends the row before a null pointer is
        // used.
        QWidget* w = form->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        // The read-only column counts for line edits only; for the memo, the buttons, the panel
        // and the check box the cast gives null and the column is ignored.
        if (auto* e = qobject_cast<QLineEdit*>(w))
            QCOMPARE(e->isReadOnly(), readOnly);
    }

    // Field 01 is read-only and field 31 can be edited. The second check keeps the test from
    // passing when both kinds get the same background.
    void readOnlyFieldsUseTheToolTipBackground() {
        const QColor tip = form->palette().color(QPalette::ToolTipBase);
        QCOMPARE(form->Field("01")->palette().color(QPalette::Base), tip);
        QVERIFY(form->Field("31")->palette().color(QPalette::Base) != tip);
    }

    // Each row says where the Tab key leads from one control. Inserting a control between the two
    // of a row breaks that row, unless the new one takes no focus.
    void tabOrderSpotChecks_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("console first") << "EditSend"
                                       << "Edit29";
        QTest::newRow("then the buttons") << "Edit29"
                                          << "BtnForward";
        QTest::newRow("buttons") << "BtnTurnRight"
                                 << "BtnStop";
        QTest::newRow("pad takes no focus") << "BtnReconnect"
                                            << "Edit31";
        QTest::newRow("row wraps") << "Edit36"
                                   << "Edit41";
        QTest::newRow("24 between 22 and 23") << "Edit22"
                                              << "Edit24";
        QTest::newRow("telemetry after params") << "Edit97"
                                                << "Edit00";
        QTest::newRow("81 then CCD") << "Edit81"
                                     << "Edit71";
        QTest::newRow("check box after CCD") << "Edit78"
                                             << "CheckBoxCCD";
        QTest::newRow("link fields last") << "EditPort"
                                          << "MemoReceive";
    }
    void tabOrderSpotChecks() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QWidget* w = form->findChild<QWidget*>(from);
        QWidget* next = w->nextInFocusChain();
        // Qt's focus chain also holds widgets that never take focus, such as labels, so these are
        // passed over to reach the control where Tab really stops.
        while (next && next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        QCOMPARE(next ? next->objectName() : QString(), to);
    }

    void reconnectLogsExactlyOneLine() {
        pointAtRobot();
        form->BtnReconnect->click();
        // The click runs its handler before returning, so the log can be read at once; only the
        // robot's side needs a wait.
        QCOMPARE(LogLines(*form), QStringList{"connect success"});
        QVERIFY(form->Timer->isActive());
        QVERIFY(robot->waitForClient(1));
        // While up it closes the link, reopens it and logs one more line.
        form->BtnReconnect->click();
        // Closing the old link adds no line of its own, so two clicks leave exactly two lines.
        QCOMPARE(LogLines(*form), (QStringList{"connect success", "connect success"}));
        QVERIFY(robot->waitForClient(2));
        QVERIFY(form->LinkIsOpen());
    }

    void badPortTextsFailWithoutNetwork_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("trailing blank") << "%1 ";
        QTest::newRow("decimal point") << "%1.0";
    }
    void badPortTextsFailWithoutNetwork() {
        QFETCH(QString, port);
        // Where the row holds %1 the robot's real port goes in, so only the malformed part can be
        // at fault: with port 40000 the trailing blank row becomes "40000 ". Rows without %1 stay
        // as they are.
        const QString text = port.arg(robot->port());
        form->EditPort->setText(text);
        form->OpenLink();
        // The notice names what was tried and why it failed.
        const QString why =
            QString("connect to 127.0.0.1:%1 failed: '%1' is not a valid integer value").arg(text);
        QCOMPARE(LogLines(*form), (QStringList{"connect failure", why}));
        QVERIFY(!form->Timer->isActive());
        // A connection made by mistake would need a moment to reach the robot; without this wait
        // the count of zero would prove little.
        QTest::qWait(50);
        QCOMPARE(robot->accepted(), 0);
    }

    // %1 stands for the port in decimal and %h for the same port in hexadecimal. With port 40000
    // the rows give "  40000", "+40000", "$9c40", "x9c40" and "0X9c40". Blanks are accepted in
    // front here, while badPortTextsFailWithoutNetwork rejects one behind.
    void portTextForms_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("leading blanks") << "  %1";
        QTest::newRow("plus sign") << "+%1";
        QTest::newRow("hexadecimal $") << "$%h";
        QTest::newRow("hexadecimal x") << "x%h";
        QTest::newRow("hexadecimal 0X") << "0X%h";
    }
    void portTextForms() {
        QFETCH(QString, port);
        port.replace("%1", QString::number(robot->port()));
        port.replace("%h", QString::number(robot->port(), 16));
        form->EditPort->setText(port);
        form->OpenLink();
        QCOMPARE(LogLines(*form), QStringList{"connect success"});
        QVERIFY(robot->waitForClient(1));
    }

    // The timer is seen running after CloseLink, so when it is found stopped at the end, the
    // failed OpenLink must have stopped it.
    void refusedConnectSwitchesTheTimerOff() {
        pointAtRobot();
        form->OpenLink();
        QVERIFY(form->Timer->isActive());
        form->CloseLink();
        QVERIFY(form->Timer->isActive()); // closing leaves the timer alone
        // The number is kept because the expected notice has to name the same port.
        const int closed = LoopbackRobot::closedPort();
        form->EditPort->setText(QString::number(closed));
        form->OpenLink();
        QCOMPARE(LogLines(*form),
                 (QStringList{"connect success", "connect failure",
                              QString("connect to 127.0.0.1:%1 failed: refused").arg(closed)}));
        QVERIFY(!form->Timer->isActive());
    }

    void sendFrameWritesTheFrameAndEchoes() {
        // Closed: no echo, nothing written; a notice names what was not sent.
        QVERIFY(!form->SendFrame("A0/0", true));
        QCOMPARE(LogLines(*form), QStringList{"not connected: A0/0 not sent"});
        pointAtRobot();
        form->OpenLink();
        QVERIFY(robot->waitForClient(1));
        QVERIFY(form->SendFrame("A0/0", true));
        QVERIFY(form->SendFrame("A2/14", false));
        // TCP keeps the order of bytes, so once the second frame has arrived the first is there as
        // well and the whole stream can be compared.
        QVERIFY(robot->waitForReceived("A2/14\x07\n"));
        // After the payload comes the low byte of the sum of its bytes, then a line feed. A0/0 is
        // 41+30+2F+30 = D0 in hex; A2/14 is 41+32+2F+31+34 = 107, of which 07 is sent.
        QCOMPARE(robot->received(), "A0/0\xD0\nA2/14\x07\n"s);
        // The second frame was sent with echo off, so it leaves no line here although the robot
        // received it.
        QCOMPARE(LogLines(*form),
                 (QStringList{"not connected: A0/0 not sent", "connect success", "send: A0/0"}));
    }

    // Data sent before the peer closed must still be delivered; only after that does reading raise
    // the closed connection, once, and leave the link shut.
    void receiveFrameAfterThePeerCloses() {
        pointAtRobot();
        form->OpenLink();
        QVERIFY(robot->waitForClient(1));
        robot->sendFrame("01/12.5");
        robot->closeClient();
        std::string first;
        for (int i = 0; i < 400 && first.empty(); ++i)
            first = form->ReceiveFrame();
        // The slash between field number and value is dropped on receipt: 01/12.5 comes back as
        // 0112.5.
        QCOMPARE(first, "0112.5"s);
        QVERIFY_THROWS_EXCEPTION(station::link::ConnClosedGracefully, {
            for (int i = 0; i < 400; ++i)
                form->ReceiveFrame();
        });
        QVERIFY(!form->LinkIsOpen());
        QCOMPARE(form->ReceiveFrame(), ""s); // closed: no read, no error
        // A close by the peer leaves the timer running, whereas a failed connect stops it, as
        // refusedConnectSwitchesTheTimerOff shows.
        QVERIFY(form->Timer->isActive());
    }

    // Once the tick's deadline has passed nothing is read: neither a line
    // already buffered nor a byte waiting in the socket. All of it comes
    // later, in order.
    void nothingIsReadAfterTheDeadline_data() {
        QTest::addColumn<bool>("buffered");
        QTest::newRow("lines buffered") << true;
        QTest::newRow("lines in the socket") << false;
    }
    void nothingIsReadAfterTheDeadline() {
        QFETCH(bool, buffered);
        using Clock = station::link::TcpClient::Clock;
        using Status = station::link::ReceivedLine::Status;
        pointAtRobot();
        form->OpenLink();
        form->Timer->stop();
        QVERIFY(robot->waitForClient(1));
        std::vector<std::string> payloads;
        for (int i = 0; payloads.size() < 300; ++i)
            if (const std::string p = "19/" + std::to_string(i);
                station::protocol::Checksum(p) != '\n')
                payloads.push_back(p); // a line feed for checksum would cut the frame
        robot->send(Frames(payloads));
        std::size_t next = 0;
        if (buffered) {
            // One read takes in what has arrived and returns its first line.
            std::string first;
            for (int i = 0; i < 400 && first.empty(); ++i)
                first = form->ReceiveFrame();
            QCOMPARE(first, "190"s);
            next = 1;
            QVERIFY(form->TCPClient.BufferedBytes() > 1000);
        } else {
            QTest::qWait(50); // the bytes reach the station's socket
            QCOMPARE(form->TCPClient.BufferedBytes(), std::size_t{0});
        }
        const std::size_t held = form->TCPClient.BufferedBytes();
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(1);
        QTest::qSleep(10);
        for (int i = 0; i < 3; ++i) {
            const station::link::ReceivedLine line = form->Link().Receive(deadline);
            QCOMPARE(int(line.status), int(Status::None));
            QCOMPARE(line.message, ""s);
            QCOMPARE(form->TCPClient.BufferedBytes(), held);
        }
        for (; next < payloads.size(); ++next) {
            std::string message;
            for (int i = 0; i < 400 && message.empty(); ++i)
                message = form->ReceiveFrame();
            QCOMPARE(Bytes(message), Bytes(payloads[next].erase(2, 1)));
        }
        QCOMPARE(reports, QStringList());
    }

    // A cut frame (its payload 19/q sums to 0A) whose second line feed is
    // not in the link's buffer yet: waiting in the socket, it is looked at
    // there and the frame is whole; arriving only after a read wait, it is an
    // empty line of its own and the frame is lost, as before.
    void cutFrameWithItsLastLineFeedOutstanding_data() {
        QTest::addColumn<bool>("late");
        QTest::newRow("waiting in the socket") << false;
        QTest::newRow("after a read wait") << true;
    }
    void cutFrameWithItsLastLineFeedOutstanding() {
        QFETCH(bool, late);
        pointAtRobot();
        form->OpenLink();
        form->Timer->stop();
        QVERIFY(robot->waitForClient(1));
        // 19/q sums to 31+39+2F+71 = 10A hex, so its checksum byte is itself a line feed. The
        // frame's own closing line feed is held back and sent further down.
        robot->send("\x30\x31\x2F\x31\xC1\n\x31\x39\x2F\x71\n"s); // 01/1, the cut 19/q
        QTest::qWait(50);
        QCOMPARE(form->ReceiveFrame(), "011"s); // takes in both lines
        if (late)
            QCOMPARE(form->ReceiveFrame(), ""s);  // rejected after one wait
        // In the prompt case the first byte completes 19/q; in the late case that line has already
        // been given up, and the same byte ends an empty line.
        robot->send("\n\x31\x39\x2F\x63\xFC\n"s); // the line feed, then 19/c
        QTest::qWait(50);
        if (late)
            QCOMPARE(form->ReceiveFrame(), ""s); // the empty line
        else
            QCOMPARE(form->ReceiveFrame(), "19q"s);
        // Both cases must end in step with the stream: the next frame is read whole and nothing
        // stays in the buffer.
        QCOMPARE(form->ReceiveFrame(), "19c"s);
        QCOMPARE(form->TCPClient.BufferedBytes(), std::size_t{0});
    }

    void closingTheWindowClosesTheLink() {
        pointAtRobot();
        form->show();
        form->OpenLink();
        QVERIFY(robot->waitForClient(1));
        form->close();
        // The close is confirmed from the robot's end too, so clearing the form's own state
        // without closing the socket would not pass.
        QVERIFY(robot->waitForClientClosed());
        QVERIFY(!form->LinkIsOpen());
    }

    void consoleEnterOpensTheLink() {
        pointAtRobot();
        QChar enter(13);
        form->EditSendKeyPress(form->EditSend, enter);
        QCOMPARE(LogLines(*form), QStringList{"connect success"});
        // Enter on an open link adds no line, unlike BtnReconnect, which closes and connects
        // again.
        form->EditSendKeyPress(form->EditSend, enter);
        QCOMPARE(LogLines(*form), QStringList{"connect success"});
    }

    void errorDisplayAppendsAFullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "'' is not a valid integer value"
                                << "'' is not a valid integer value.";
        QTest::newRow("has one") << "Connection Closed Gracefully."
                                 << "Connection Closed Gracefully.";
        QTest::newRow("empty") << ""
                               << "";
        // The exclamation mark is 21 hex, below the full stop at 2E, and gets no stop; the digit 7
        // in the last row is 37, above it, and does.
        QTest::newRow("below the stop") << "Stop!"
                                        << "Stop!";
        // The stop goes at the end of the whole text, not before the line break inside it.
        QTest::newRow("socket error") << "Socket Error # 104\r\nConnection reset by peer"
                                      << "Socket Error # 104\r\nConnection reset by peer.";
        QTest::newRow("digit") << "code 7"
                               << "code 7.";
    }
    void errorDisplayAppendsAFullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Guard has to catch the exception and pass its text on to the display; if it escaped, the
        // comparison would not be reached.
        form->Guard([&] { throw std::runtime_error(message.toStdString()); });
        QCOMPARE(reports, QStringList{shown});
    }

    void aReportNeverOpensWhileOneIsShown() {
        // Limits the inner error to the first report. Without the count, a display that did let
        // reports nest would call the sink without end.
        int nested = 0;
        ErrorDisplay::SetSink([&](const QString& text) {
            reports << text;
            // An error raised while the box is up (a later tick, say).
            if (nested++ == 0)
                form->Guard([] { throw std::runtime_error("second"); });
        });
        form->Guard([] { throw std::runtime_error("first"); });
        form->Guard([] { throw std::runtime_error("third"); });
        // "second" is dropped, not queued, and the display is open for "third" once the first
        // report has returned.
        QCOMPARE(reports, (QStringList{"first.", "third."}));
    }

    // A fault that persists must not reopen its box the moment the operator
    // dismisses it, or the window (and its Stop button) is out of reach.
    void theReportJustDismissedDoesNotReopenAtOnce() {
        for (int tick = 0; tick < 5; ++tick)
            form->Guard(
                [] { throw station::text::ConvertError("'w4' is not a valid integer value"); });
        // A different text is shown at once and takes the place of the remembered one, which is
        // why the first text may appear again on the next line.
        form->Guard([] { throw std::runtime_error("other"); });
        form->Guard([] { throw station::text::ConvertError("'w4' is not a valid integer value"); });
        QCOMPARE(reports, (QStringList{"'w4' is not a valid integer value.", "other.",
                                       "'w4' is not a valid integer value."}));
    }

    // What the gate holds back after a poll tick's report is told when the
    // quiet period ends, though no other box opens: once, with the count and
    // the last text.
    void heldBackReportsAreToldWhenTheQuietPeriodEnds() {
        // Reports marked PollTick are held back even when their text differs, as w2 and w3 do from
        // w1; the errors in the previous test carry no such mark, and there "other" was shown at
        // once.
        const auto tickError = [this](const char* value) {
            form->Guard(
                [value] {
                    throw station::text::ConvertError(value, " is not a valid integer value");
                },
                station::notice::ReportOrigin::PollTick);
        };
        QElapsedTimer sinceDismissal;
        tickError("w1");
        // Started once the first report has returned, so the time measured is the quiet period
        // after dismissal.
        sinceDismissal.start();
        tickError("w2");
        tickError("w3");
        QCOMPARE(reports, QStringList{"'w1' is not a valid integer value."});
        QCOMPARE(LogLines(*form), QStringList());
        const QStringList told{"2 error reports not shown; the last: 'w3' is not a valid "
                               "integer value."};
        // This macro keeps the event loop turning while it retries, so the delayed notice can be
        // written; it gives up after 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(LogLines(*form), told, 10000);
        QVERIFY(sinceDismissal.elapsed() >= 4900);
        // Leaves time for a second notice to turn up, since the line may be written only once.
        QTest::qWait(100);
        QCOMPARE(LogLines(*form), told);
        QCOMPARE(reports.size(), 1);
    }
};

// Supplies main, which creates the application object and runs the private slots in the order they
// are declared.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
