// The poll tick against a scripted loopback robot: where each message goes,
// the overwrite rule, the CCD redraw pass, errors, and a robot that never
// stops sending.
#include "ccd/unit2.h"
#include "loopback_robot.h"
#include "protocol/frame.h"
#include "qtext/bytes_text.h"
#include "session/session_tap.h"
#include "station_fixture.h"
#include "telemetry_cycle.h"
#include "ui/error_display.h"
#include "ui/unit1.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

using namespace std::string_literals;
using Payloads = std::vector<std::string>;
using Texts = std::map<std::string, QString>; // control name -> text

namespace {

// 128 samples, each followed by a comma.
std::string SampleList(int first, int step, int modulo) {
    std::string list;
    for (int i = 0; i < 128; ++i)
        list += std::to_string((first + i * step) % modulo) + ",";
    return list;
}

// Times the tick that the poll timer's event starts, and runs `atStart`
// (when set) as it starts.
struct TickWatch : QObject {
    QElapsedTimer running;
    std::function<void()> atStart;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            running.start();
            if (atStart)
                atStart();
        }
        return false;
    }
};

// The values of key 19 the poll tick dispatched, as the session tap saw them.
struct DispatchedValues : station::session::TapSubscriber {
    std::vector<std::string> values;
    void OnTapEvent(const station::session::TapEvent& event) override {
        if (event.kind == station::session::TapEvent::Kind::Received && event.key == "19")
            values.emplace_back(event.value);
    }
};

} // namespace

class TestTelemetry : public QObject, protected StationFixture {
    Q_OBJECT

    // Connects the window to the robot. Unless `keepTimer`, the poll timer is
    // stopped so that only tick() reads.
    void connectToRobot(bool keepTimer = false) {
        QVERIFY(connectRobot());
        if (!keepTimer)
            form->Timer->stop();
    }
    QLineEdit* edit(const std::string& name) {
        auto* e = form->findChild<QLineEdit*>(QString::fromStdString(name));
        if (e == nullptr)
            qFatal("no control %s", name.c_str());
        return e;
    }

private slots:
    void init() { setUpStation(); }
    void cleanup() { tearDownStation(); }

    void messagesReachTheirFieldOrTheLog_data() {
        QTest::addColumn<Texts>("before");
        QTest::addColumn<Payloads>("received");
        QTest::addColumn<Texts>("after");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("telemetry value")
            << Texts{} << Payloads{"01/12.5"} << Texts{{"Edit01", "12.5"}} << QStringList{};
        QTest::newRow("empty value") << Texts{{"Edit22", "1.5"}} << Payloads{"22/"}
                                     << Texts{{"Edit22", ""}} << QStringList{};
        QTest::newRow("no field") << Texts{} << Payloads{"19/5"} << Texts{}
                                  << QStringList{"receive: 19/5"};
        QTest::newRow("no field, no value")
            << Texts{} << Payloads{"19/"} << Texts{} << QStringList{"receive: 19/"};
        // A robot may redirect the next connect, but never unseen.
        for (const char* key : {"ip", "Ip", "IP"})
            QTest::addRow("address key %s", key)
                << Texts{} << Payloads{key + "/127.0.0.7"s} << Texts{{"EditIP", "127.0.0.7"}}
                << QStringList{"the robot changed EditIP from 127.0.0.1 to 127.0.0.7; the next "
                               "connect goes there"};
        QTest::newRow("address as it was") << Texts{} << Payloads{"IP/127.0.0.1"}
                                           << Texts{{"EditIP", "127.0.0.1"}} << QStringList{};
        QTest::newRow("address there and back")
            << Texts{} << Payloads{"IP/127.0.0.9", "IP/127.0.0.1"} << Texts{{"EditIP", "127.0.0.1"}}
            << QStringList{};
        QTest::newRow("last of three") << Texts{} << Payloads{"10/1", "10/2", "10/3"}
                                       << Texts{{"Edit10", "3"}} << QStringList{};
        QTest::newRow("in arrival order")
            << Texts{} << Payloads{"19/a", "01/x", "97/b", "19/c", "01/y"}
            << Texts{{"Edit01", "y"}, {"Edit97", "b"}}
            << QStringList{"receive: 19/a", "receive: 19/c"};
        QTest::newRow("bytes as received")
            << Texts{} << Payloads{"02/\x01\xA9 x", "19/\x7F\xFF"}
            << Texts{{"Edit02", QString::fromLatin1("\x01\xA9 x")}}
            << QStringList{QString::fromLatin1("receive: 19/\x7F\xFF")};
    }
    void messagesReachTheirFieldOrTheLog() {
        QFETCH(Texts, before);
        QFETCH(Payloads, received);
        QFETCH(Texts, after);
        QFETCH(QStringList, log);
        connectToRobot();
        for (const auto& [name, text] : before)
            edit(name)->setText(text);
        const QStringList logBefore = LogLines(*form);
        robot->send(Frames(received));
        tick();
        QCOMPARE(reports, QStringList());
        for (const auto& [name, text] : after)
            QCOMPARE(edit(name)->text(), text);
        QCOMPARE(LogLines(*form).mid(logBefore.size()), log);
    }

    // A value equal to the text leaves the field alone (its cursor stays);
    // one that changes it, even if a later one changes it back, rewrites it.
    void equalValueLeavesFieldUntouched_data() {
        QTest::addColumn<Payloads>("received");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("same value") << Payloads{"41/75"} << false;
        QTest::newRow("same value twice") << Payloads{"41/75", "41/75"} << false;
        QTest::newRow("changed and back") << Payloads{"41/8", "41/75"} << true;
    }
    void equalValueLeavesFieldUntouched() {
        QFETCH(Payloads, received);
        QFETCH(bool, rewritten);
        connectToRobot();
        QLineEdit* field = edit("Edit41");
        field->setText("75");
        field->setCursorPosition(0);
        robot->send(Frames(received));
        tick();
        QCOMPARE(field->text(), QString("75"));
        QCOMPARE(field->cursorPosition(), rewritten ? 2 : 0);
    }

    // Lines appended in one block read exactly as appended one by one, also
    // when a value ends in a carriage return (a break of its own in the log).
    void logReadsAsAppendedLineByLine() {
        connectToRobot();
        const Payloads received{"19/a\r", "19/b", "19/\r\r", "19/\rc\r", "19/", "19/\x00z"s};
        robot->send(Frames(received));
        tick();
        QPlainTextEdit expected;
        expected.appendPlainText("connect success");
        for (const std::string& p : received)
            expected.appendPlainText(QStringLiteral("receive: ") + station::qtext::FromBytes(p));
        QCOMPARE(form->MemoReceive->document()->blockCount(), expected.document()->blockCount());
        QCOMPARE(form->MemoReceive->toPlainText(), expected.toPlainText());
    }

    // Every two-byte key a frame can carry, in one stream: each reaches what
    // the window's own lookup finds for "Edit" + key, or the log, in order,
    // however many ticks it takes.
    void everyKeyGoesWhereTheWindowLookupPoints() {
        connectToRobot();
        Payloads received;
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                if (a == '\n' || b == '\n')
                    continue; // a line feed ends the line
                char value[8];
                std::snprintf(value, sizeof value, "%02x%02x", a, b);
                std::string payload = std::string{char(a), char(b), '/'} + value;
                if (station::protocol::Checksum(payload) == '\n')
                    payload += '_';
                received.push_back(payload);
            }
        received.push_back("19/end");

        std::map<QLineEdit*, QString> fields;
        QPlainTextEdit expectedLog;
        expectedLog.appendPlainText("connect success");
        for (const std::string& p : received) {
            QWidget* control = form->FindControl("Edit" + p.substr(0, 2));
            if (control != nullptr)
                fields[qobject_cast<QLineEdit*>(control)] = station::qtext::FromBytes(p.substr(3));
            else
                expectedLog.appendPlainText(QStringLiteral("receive: ") +
                                            station::qtext::FromBytes(p));
        }

        std::thread sender([&] { robot->send(Frames(received)); });
        QDeadlineTimer bound(30000);
        while (!form->MemoReceive->toPlainText().endsWith("receive: 19/end") && !bound.hasExpired())
            tick();
        sender.join();
        QCOMPARE(reports, QStringList());
        // The address keys in the stream change EditIP: each change that a
        // tick leaves behind has its notice, wherever the tick ended.
        QStringList log = LogLines(*form);
        const qsizetype notices = log.removeIf(
            [](const QString& line) { return line.startsWith("the robot changed EditIP"); });
        QVERIFY(notices >= 1);
        QCOMPARE(log.join('\n'), expectedLog.toPlainText());
        QCOMPARE(fields.size(), std::size_t(68)); // the numbered fields and EditIP
        for (const auto& [field, text] : fields)
            QCOMPARE(field->text(), text);
    }

    void focusedParameterFieldKeepsItsText() {
        connectToRobot();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QLineEdit* parameter = edit("Edit41");
        QLineEdit* telemetry = edit("Edit01");
        parameter->setText("typing");
        parameter->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), parameter);
        robot->send(Frames({"41/7"}));
        tick();
        QCOMPARE(parameter->text(), QString("typing"));
        QCOMPARE(LogLines(*form), QStringList{"connect success"});

        // A read-only field takes values even while it holds the focus.
        telemetry->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), telemetry);
        robot->send(Frames({"41/8", "01/9"}));
        tick();
        QCOMPARE(parameter->text(), QString("8"));
        QCOMPARE(telemetry->text(), QString("9"));
    }

    // A robot that clamps a setpoint: its report of its own value is held
    // off the field right after the send (it differs from what was sent),
    // and shows once the hold has run out. The marker key behind each
    // report lands in the log, so a tick is known to have read the report.
    void clampedSetpointShowsAfterTheHold_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("reported");
        QTest::newRow("speed") << "Edit22"
                               << "140"
                               << "100";
        QTest::newRow("turn") << "Edit23"
                              << "-90"
                              << "-60";
    }
    void clampedSetpointShowsAfterTheHold() {
        QFETCH(QString, field);
        QFETCH(QString, sent);
        QFETCH(QString, reported);
        connectToRobot();
        QLineEdit* setpoint = edit(field.toStdString());
        const std::string key = field.mid(4).toStdString();
        setpoint->setText(sent);
        // Started before the send: it never reads less than the hold's age.
        QElapsedTimer sinceSend;
        sinceSend.start();
        QTest::keyClick(setpoint, Qt::Key_Return);
        QVERIFY(robot->waitForReceived(std::string(1, 'A') + key[1] + "/" + sent.toStdString()));
        const auto reportOnce = [&](int marker) {
            const std::string tag = "zz/" + std::to_string(marker);
            robot->send(Frames({key + "/" + reported.toStdString(), tag}));
            QDeadlineTimer limit(5000);
            while (!LogLines(*form).contains("receive: " + QString::fromStdString(tag)) &&
                   !limit.hasExpired()) {
                tick();
                QTest::qWait(1);
            }
            QVERIFY(!limit.hasExpired());
        };
        reportOnce(0);
        // Only when the machine was quick enough to tell.
        if (sinceSend.elapsed() < 400)
            QCOMPARE(setpoint->text(), sent);
        int marker = 1;
        QDeadlineTimer limit(5000);
        while (setpoint->text() != reported && !limit.hasExpired()) {
            reportOnce(marker++);
            QTest::qWait(20);
        }
        QCOMPARE(setpoint->text(), reported);
        QVERIFY(sinceSend.elapsed() >= 500);
        // From then on every report shows, as before the send.
        robot->send(Frames({key + "/7", "zz/end"}));
        QTRY_VERIFY((tick(), LogLines(*form).contains("receive: zz/end")));
        QCOMPARE(setpoint->text(), QString("7"));
    }

    // A rejected line is counted and read past: the lines behind it are
    // handled in the same tick, in order.
    void rejectedLineIsCountedAndReadPast() {
        connectToRobot();
        std::string bad = station::protocol::BuildFrame("19/lost");
        bad[bad.size() - 2] ^= 1; // wrong checksum
        robot->send(Frames({"01/1"}) + bad + "\n" + Frames({"02/2", "19/next"}));
        tick();
        QCOMPARE(edit("Edit01")->text(), QString("1"));
        QCOMPARE(edit("Edit02")->text(), QString("2"));
        QCOMPARE(LogLines(*form), (QStringList{"connect success", "receive: 19/next"}));
        QCOMPARE(form->RejectedLines(), std::uint64_t(2)); // the bad frame, the empty line
        QCOMPARE(reports, QStringList());
    }

    // A robot frame whose checksum byte is 0x0A arrives as its payload and an
    // empty line: taken as that one frame, in its place, once; a line summing
    // to 0x0A that is no such payload stays rejected. Frames around it, and
    // the cut frames, are written out in hex.
    void cutFrameIsAppliedOnceInOrder_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("field94");
        const QByteArray a = QByteArray::fromHex("31392F61FA0A");       // 19/a, sum FA
        const QByteArray c = QByteArray::fromHex("31392F63FC0A");       // 19/c, sum FC
        const QByteArray end = QByteArray::fromHex("31392F656E64D00A"); // 19/end, sum D0
        QTest::newRow("between two frames")
            << a + QByteArray::fromHex("31392F710A0A") + c + end
            << QStringList{"receive: 19/a", "receive: 19/q", "receive: 19/c", "receive: 19/end"}
            << "";
        QTest::newRow("into a field, last before the end")
            << a + QByteArray::fromHex("39342F37370A0A") + end // 94/77
            << QStringList{"receive: 19/a", "receive: 19/end"} << "77";
        QTest::newRow("a second empty line is one of its own")
            << a + QByteArray::fromHex("31392F710A0A0A") + c + end
            << QStringList{"receive: 19/a", "receive: 19/q", "receive: 19/c", "receive: 19/end"}
            << "";
        QTest::newRow("no empty line after it")
            << a + QByteArray::fromHex("31392F710A") + c + end
            << QStringList{"receive: 19/a", "receive: 19/c", "receive: 19/end"} << "";
        QTest::newRow("sum 0A without the layout")
            << a + QByteArray::fromHex("68656C6C6F20676F0A0A") + c + end // hello go
            << QStringList{"receive: 19/a", "receive: 19/c", "receive: 19/end"} << "";
        QTest::newRow("layout, sum not 0A")
            << a + QByteArray::fromHex("31392F720A0A") + c + end // 19/r
            << QStringList{"receive: 19/a", "receive: 19/c", "receive: 19/end"} << "";
    }
    void cutFrameIsAppliedOnceInOrder() {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, log);
        QFETCH(QString, field94);
        connectToRobot();
        robot->send(std::string_view(stream.constData(), std::size_t(stream.size())));
        // However many ticks the stream takes.
        for (int i = 0; i < 400 && !LogLines(*form).contains("receive: 19/end"); ++i)
            tick();
        QCOMPARE(LogLines(*form), QStringList{"connect success"} + log);
        QCOMPARE(edit("Edit94")->text(), field94);
        QCOMPARE(reports, QStringList());
    }

    // A drawer's error ends the tick where it arises: what was handled before
    // it is in the window, what follows it waits for the next tick.
    void errorEndsTheTickWhatWasHandledStays() {
        TForm2 ccd;
        form->Form2 = &ccd;
        form->CheckBoxCCD->setChecked(true);
        connectToRobot();
        robot->send(Frames({"19/a", "71/1,x,", "95/3", "78/5", "19/b", "01/1"}));
        tick();
        QCOMPARE(reports, QStringList{"'x' is not a valid integer value."});
        QCOMPARE(edit("Edit71")->text(), QString("1,x,"));
        QCOMPARE(edit("Edit95")->text(), QString("3"));
        QCOMPARE(edit("Edit78")->text(), QString("5"));
        QCOMPARE(edit("Edit01")->text(), QString());
        QCOMPARE(LogLines(*form), (QStringList{"connect success", "receive: 19/a"}));
        tick();
        QCOMPARE(LogLines(*form),
                 (QStringList{"connect success", "receive: 19/a", "receive: 19/b"}));
        QCOMPARE(edit("Edit01")->text(), QString("1"));
        QCOMPARE(reports.size(), 1);
    }

    // Each threshold value, with the box ticked, redraws with the texts as
    // they stand after it: the panes show both passes of the tick.
    void thresholdValueRedrawsWhileBoxTicked_data() {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("box unticked") << false;
        QTest::newRow("box ticked") << true;
    }
    void thresholdValueRedrawsWhileBoxTicked() {
        QFETCH(bool, ticked);
        TForm2 ccd, expected;
        form->Form2 = &ccd;
        form->CheckBoxCCD->setChecked(ticked);
        connectToRobot();
        const std::string raw1 = SampleList(0, 37, 4096), raw2 = SampleList(500, 11, 4096);
        const std::string binary = SampleList(0, 1, 2);
        robot->send(Frames({"95/3", "71/" + raw1, "72/" + binary, "74/10", "75/100", "76/64",
                            "78/1000", "71/" + raw2, "74/20", "78/3000"}));
        tick();
        QCOMPARE(reports, QStringList());
        QCOMPARE(edit("Edit78")->text(), QString("3000"));
        QCOMPARE(edit("Edit71")->text(), station::qtext::FromBytes(raw2));
        if (ticked) {
            // Field 73 and 77 hold nothing: the deglitched pane is not
            // cleared between passes, so the first pass's edge stays.
            for (const auto& [origin, edge, threshold] :
                 {std::tuple{raw1, "10", "1000"}, std::tuple{raw2, "20", "3000"}}) {
                expected.DrawOrigin(origin);
                expected.DrawBinary(binary);
                expected.DrawGlitch("");
                expected.DrawRisingEdge(edge);
                expected.DrawFallingEdge("100");
                expected.DrawMedian("64");
                expected.DrawMedianOffset("");
                expected.DrawThreshold(threshold);
                expected.DrawEdgePixels("3");
            }
        }
        QCOMPARE(ccd.ImageOrigin->hasPicture(), ticked);
        QVERIFY(ccd.ImageOrigin->picture() == expected.ImageOrigin->picture());
        QVERIFY(ccd.ImageBinary->picture() == expected.ImageBinary->picture());
        QVERIFY(ccd.ImageGlitch->picture() == expected.ImageGlitch->picture());
    }

    // The robot goes away with the timer on: the close is reported once,
    // after the lines that came before it; later ticks find the link closed.
    void lostLinkTicksDoNothing() {
        connectToRobot(true);
        robot->sendFrame("01/1");
        robot->closeClient();
        QTRY_COMPARE(reports, QStringList{"Connection Closed Gracefully."});
        QCOMPARE(edit("Edit01")->text(), QString("1"));
        QVERIFY(!form->LinkIsOpen());
        const QString log = form->MemoReceive->toPlainText();
        QTest::qWait(100);
        QVERIFY(form->Timer->isActive());
        QCOMPARE(reports.size(), 1);
        QCOMPARE(form->MemoReceive->toPlainText(), log);
    }

    // A robot that sends without pause: a Stop clicked meanwhile is handled
    // and reaches the robot, and once the stream ends every frame of it has
    // been handled, in order, and the log shows the latest of them.
    void floodLeavesTheWindowLive() {
        DispatchedValues dispatched;
        form->Tap().Subscribe(&dispatched);
        connectToRobot(true);
        constexpr int kCycle = 50;
        Payloads cycle;
        for (int i = 0; i < kCycle; ++i)
            cycle.push_back("19/" + std::to_string(i));
        robot->startStreaming(Frames(cycle));
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(*form).size() > 1, 5000);

        // A click comes during a tick, in two steps one dispatch apart, as a
        // press and its release do: no tick may come between them.
        int ticks = 0, ticksAtPress = -1, ticksAtClick = -1;
        edit("Edit22")->setText("5");
        edit("Edit23")->setText("3");
        auto press = [&] {
            ticksAtPress = ticks;
            QMetaObject::invokeMethod(form->BtnStop, "click", Qt::QueuedConnection);
        };
        TickWatch watch;
        form->Timer->installEventFilter(&watch);
        bool pressed = false;
        connect(form->Timer, &QTimer::timeout, this, [&] {
            ++ticks;
            // Right after a tick that ended on its deadline: under the flood
            // a tick ends only there, and leaves lines unread.
            if (!pressed && form->TCPClient.BufferedBytes() > 0) {
                pressed = true;
                QMetaObject::invokeMethod(form.get(), press, Qt::QueuedConnection);
            }
        });
        connect(form->BtnStop, &QPushButton::clicked, this, [&] { ticksAtClick = ticks; });
        const std::string stop = station::protocol::BuildFrame("A0/0");
        QTRY_VERIFY_WITH_TIMEOUT(robot->received().find(stop) != std::string::npos, 5000);
        QCOMPARE(edit("Edit22")->text(), QString("0"));
        QCOMPARE(ticksAtClick, ticksAtPress);

        // Stopping waits for the cycle on its way out, which needs the window
        // to go on reading meanwhile.
        auto stopped = std::async(std::launch::async, [this] { return robot->stopStreaming(); });
        QTRY_VERIFY_WITH_TIMEOUT(
            stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 5000);
        const std::uint64_t cycles = stopped.get();
        QVERIFY(cycles > 0);
        const qsizetype total = qsizetype(cycles) * kCycle;
        // A liveness bound: the backlog drains at the flood tick's pace, which
        // a loaded machine or a sanitizer build slows several-fold.
        QTRY_VERIFY_WITH_TIMEOUT(qsizetype(dispatched.values.size()) >= total, 30000);
        QTest::qWait(50);
        form->Tap().Unsubscribe(&dispatched);
        QCOMPARE(qsizetype(dispatched.values.size()), total);
        for (qsizetype i = 0; i < total; ++i)
            if (dispatched.values[i] != std::to_string(i % kCycle))
                QFAIL(qPrintable(QStringLiteral("message %1 is %2")
                                     .arg(i)
                                     .arg(QString::fromStdString(dispatched.values[i]))));
        // The log keeps the latest 100,000 lines: the stream's last ones, in
        // order (besides them it holds "connect success", the echo and, once
        // full, its notice).
        const QStringList lines = LogLines(*form).filter(QRegularExpression("^receive: "));
        QVERIFY(lines.size() == total || (lines.size() < total && lines.size() >= 100000 - 3));
        const qsizetype first = total - lines.size();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i] != QStringLiteral("receive: 19/%1").arg((first + i) % kCycle))
                QFAIL(qPrintable(QStringLiteral("line %1 is %2").arg(i).arg(lines[i])));
        QCOMPARE(reports, QStringList());
    }

    // Under a flood a tick that ends at its budget is followed by the next
    // without waiting for the poll interval (here one minute); once the link
    // is quiet, the poll timer has its interval back.
    void floodIsReadWithoutWaitingForThePollTimer() {
        DispatchedValues dispatched;
        form->Tap().Subscribe(&dispatched);
        connectToRobot(true);
        form->Timer->setInterval(60000);
        form->Timer->start();
        int timerTicks = 0;
        connect(form->Timer, &QTimer::timeout, this, [&] { ++timerTicks; });
        Payloads cycle;
        for (int i = 0; i < 50; ++i)
            cycle.push_back("19/" + std::to_string(i));
        robot->startStreaming(Frames(cycle));
        QTRY_VERIFY_WITH_TIMEOUT(form->TCPClient.BufferedBytes() > 0 ||
                                     form->TCPClient.PeekByte(0) !=
                                         station::protocol::LineBuffer::Peek::Nothing,
                                 5000);
        tick(); // as the timer would; a flood outlasts its budget
        const std::size_t afterOne = dispatched.values.size();
        QVERIFY(afterOne > 0);
        // Bounds well under the timer's 60 s, generous for a loaded machine
        // or the sanitizer build: reading that waited for the timer would
        // take a minute per tick.
        QTRY_VERIFY_WITH_TIMEOUT(dispatched.values.size() > afterOne + 100000, 30000);

        auto stopped = std::async(std::launch::async, [this] { return robot->stopStreaming(); });
        QTRY_VERIFY_WITH_TIMEOUT(
            stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 5000);
        const std::size_t total = std::size_t(stopped.get()) * cycle.size();
        QTRY_COMPARE_WITH_TIMEOUT(dispatched.values.size(), total, 30000);
        // Quiet: a frame now waits for the timer's next tick.
        robot->sendFrame("19/late");
        QTest::qWait(300);
        QCOMPARE(dispatched.values.size(), total);
        QVERIFY(timerTicks > 0);
        QCOMPARE(form->Timer->interval(), 60000);
        QVERIFY(form->Timer->isActive());
        form->Tap().Unsubscribe(&dispatched);
        QCOMPARE(reports, QStringList());
    }

    // A tick that meets a flood ends near its budget (6 ms) and not a
    // multiple of it later: the median of 15 ticks, each the first of a
    // flood (run by hand, the poll timer stopped), within 30 ms. A median
    // is what a loaded machine cannot push past the bound with one slow
    // tick; a budget ten times longer puts every one of them past it.
    void floodTickEndsNearItsBudget() {
        using Clock = std::chrono::steady_clock;
        connectToRobot(true);
        form->Timer->stop();
        robot->startStreaming(TelemetryCycleBytes());
        std::vector<double> ms;
        for (int i = 0; i < 15; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(form->TCPClient.BufferedBytes() > 0 ||
                                         form->TCPClient.PeekByte(0) !=
                                             station::protocol::LineBuffer::Peek::Nothing,
                                     5000);
            QTest::qWait(20); // the link fills up again
            const auto t0 = Clock::now();
            tick();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        qInfo("first flood ticks: median %.1f ms, longest %.1f ms", ms[ms.size() / 2], ms.back());
        QVERIFY2(ms[ms.size() / 2] <= 30, qPrintable(QString::number(ms[ms.size() / 2])));
        auto stopped = std::async(std::launch::async, [this] { return robot->stopStreaming(); });
        QTRY_VERIFY_WITH_TIMEOUT(
            stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 5000);
        QCOMPARE(reports, QStringList());
    }

    // What the operator relies on while a robot floods the link, in absolute
    // terms: no tick holds the window thread for more than 100 ms, and a Stop
    // clicked just as a tick begins reaches the robot within 100 ms. Both are
    // several times what the window takes on any machine we build on, and
    // short of what an operator notices as a window that has stopped.
    void floodBoundsTheTickAndStop_data() {
        QTest::addColumn<std::string>("cycle");
        QTest::addColumn<bool>("ccdTicked");
        Payloads logLines;
        for (int i = 0; i < 50; ++i)
            logLines.push_back("19/" + std::to_string(i));
        QTest::newRow("log lines") << Frames(logLines) << false;
        QTest::newRow("telemetry, CCD drawn") << TelemetryCycleBytes() << true;
    }
    void floodBoundsTheTickAndStop() {
        QFETCH(std::string, cycle);
        QFETCH(bool, ccdTicked);
        using Clock = LoopbackRobot::Clock;
        TForm2 ccd;
        form->Form2 = &ccd;
        form->CheckBoxCCD->setChecked(ccdTicked);
        connectToRobot(true);
        robot->startStreaming(cycle);
        QTRY_VERIFY_WITH_TIMEOUT(form->TCPClient.BufferedBytes() > 0, 5000);

        TickWatch watch;
        form->Timer->installEventFilter(&watch);
        int ticks = 0;
        qint64 longestTick = 0;
        connect(form->Timer, &QTimer::timeout, this, [&] {
            ++ticks;
            longestTick = std::max(longestTick, watch.running.elapsed());
        });
        const std::string stop = station::protocol::BuildFrame("A0/0");
        double worstStopMs = 0;
        bool armed = false;
        Clock::time_point posted{};
        watch.atStart = [&] {
            if (!armed)
                return;
            armed = false;
            robot->expect(stop);
            posted = Clock::now();
            QMetaObject::invokeMethod(form->BtnStop, "click", Qt::QueuedConnection);
        };
        for (int trial = 0; trial < 5; ++trial) {
            armed = true;
            QTRY_VERIFY_WITH_TIMEOUT(!armed && robot->seen() != Clock::time_point{}, 5000);
            worstStopMs =
                std::max(worstStopMs,
                         std::chrono::duration<double, std::milli>(robot->seen() - posted).count());
            QTest::qWait(30);
        }
        QVERIFY(ticks >= 10);
        qInfo("longest tick %lld ms, worst Stop %.1f ms over %d ticks", longestTick, worstStopMs,
              ticks);
        QVERIFY2(longestTick <= 100, qPrintable(QString::number(longestTick)));
        QVERIFY2(worstStopMs <= 100, qPrintable(QString::number(worstStopMs)));

        auto stopped = std::async(std::launch::async, [this] { return robot->stopStreaming(); });
        QTRY_VERIFY_WITH_TIMEOUT(
            stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 5000);
        QCOMPARE(reports, QStringList());
    }
};

QTEST_MAIN(TestTelemetry)
#include "tst_telemetry.moc"
