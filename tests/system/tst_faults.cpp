// What a misbehaving robot does to the station: closes, resets, garbage,
// endless lines, vanishing mid-drag. The station must keep working, report
// each fault once, and lose no valid frame.
#include "loopback_robot.h"
#include "protocol/frame.h"
#include "station_fixture.h"
#include "ui/error_display.h"
#include "ui/pad_panel.h"
#include "ui/unit1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QElapsedTimer>

#include <random>
#include <thread>

using namespace std::string_literals;

namespace {

// The values of the log lines "receive: 19/v<n>", in log order.
QStringList SequenceInLog(const TForm1& form) {
    QStringList seen;
    for (const QString& line : form.MemoReceive->toPlainText().split('\n'))
        if (line.startsWith("receive: 19/"))
            seen << line.mid(12);
    return seen;
}

// A line that no frame rule accepts, picked from the kinds the link meets.
std::string InvalidLine(std::mt19937& rng, int n) {
    const std::string payload = "19/x" + std::to_string(n);
    std::string line;
    switch (rng() % 6) {
    case 0:
        line = payload + char(station::protocol::Checksum(payload) + 1);
        break; // bad checksum
    case 1:
        line = "19x" + std::to_string(n) + "\x01";
        break; // no separator
    case 2:
        line = payload + char(station::protocol::Checksum(payload)) + "\r";
        break; // CRLF
    case 3:
        line = "";
        break; // empty line
    case 4:
        line = "\x07";
        break; // too short
    default:   // random bytes
        for (int i = 0, len = int(rng() % 40); i < len; ++i) {
            char c = char(rng());
            line += c == '\n' ? ' ' : c;
        }
    }
    if (!station::protocol::DecodeFrame(line).empty())
        line = "";
    return line + "\n";
}

} // namespace

class TestFaults : public QObject, protected StationFixture {
    Q_OBJECT

private slots:
    void init() {
        setUpStation();
        QVERIFY(reconnectToRobot());
    }
    void cleanup() { tearDownStation(); }

    void peerCloseIsReportedOnceAndTicksGoOn_data() {
        QTest::addColumn<std::string>("partial");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no partial line") << ""s << QStringList{"Connection Closed Gracefully."};
        QTest::newRow("partial line") << "01/1"s << QStringList{};
    }
    void peerCloseIsReportedOnceAndTicksGoOn() {
        QFETCH(std::string, partial);
        QFETCH(QStringList, expected);
        robot->sendFrame("01/7");
        robot->send(partial);
        robot->closeClient();
        QTRY_VERIFY(!form->LinkIsOpen());
        QCOMPARE(form->Field("01")->text(), QString("7"));
        QTest::qWait(100); // ten more ticks on the closed link
        QCOMPARE(reports, expected);
        QVERIFY(form->Timer->isActive());
        QCOMPARE(form->Field("01")->text(), QString("7"));
    }

    void resetMidLineIsOneReportAndReconnectWorks() {
        robot->send("01/12");
        QTest::qWait(30);
        robot->resetClient();
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(reports.first(), QString("Socket Error # 104\r\nConnection reset by peer."));
        QTest::qWait(100);
        QCOMPARE(reports.size(), 1);
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient(2));
        robot->sendFrame("01/3");
        QTRY_COMPARE(form->Field("01")->text(), QString("3"));
        QCOMPARE(reports.size(), 1);
    }

    // Garbage and valid frames interleaved, cut at random points and sent
    // with pauses: exactly the valid frames are applied, in order, once.
    void nothingValidIsLost() {
        std::mt19937 rng(20261222);
        std::string stream;
        QStringList sent;
        for (int n = 0; n < 600; ++n) {
            if (rng() % 2)
                stream += InvalidLine(rng, n);
            const std::string value = "v" + std::to_string(n);
            stream += station::protocol::BuildFrame("19/" + value);
            sent << QString::fromStdString(value);
        }
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t len = 1 + rng() % 60;
            robot->send(std::string_view(stream).substr(at, len));
            at += len;
            if (rng() % 8 == 0)
                QTest::qWait(int(rng() % 12)); // some pauses outlast the read wait
        }
        QTRY_COMPARE_WITH_TIMEOUT(SequenceInLog(*form).size(), sent.size(), 20000);
        QCOMPARE(SequenceInLog(*form), sent);
        QVERIFY(!form->MemoReceive->toPlainText().contains("19/x"));
        QCOMPARE(reports, QStringList());
    }

    void endlessLineKeepsMemoryBoundedAndTheLinkUsable() {
        std::thread sender([&] {
            const std::string block(1 << 16, 'a');
            for (int i = 0; i < 64; ++i) // 4 MiB without a line feed
                robot->send(block);
            // A pause before the line's end: the ticks meanwhile hold what
            // is kept of it while its end is awaited.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            robot->send("\n");
            robot->sendFrame("01/after");
        });
        std::size_t peak = 0;
        QElapsedTimer t;
        t.start();
        while (form->Field("01")->text() != "after" && t.elapsed() < 20000) {
            QTest::qWait(5);
            peak = std::max(peak, form->TCPClient.BufferedBytes());
        }
        sender.join();
        QCOMPARE(form->Field("01")->text(), QString("after"));
        // Near the 1 MiB line cap: the cap and at most two receive chunks.
        QVERIFY2(peak <= 1'048'576 + 65'536, std::to_string(peak).c_str());
        QCOMPARE(reports, QStringList());
    }

    void robotVanishingWhileThePadDrags() {
        form->Guard(
            [&] { form->PanelMouseMouseDown(form->PanelMouse, Qt::LeftButton, {}, 90, 10); });
        form->Guard([&] { form->PanelMouseMouseMove(form->PanelMouse, {}, 90, 10); });
        QVERIFY(robot->waitForReceived("A3/"));
        robot->resetClient();
        QTest::qWait(50);
        // Moves keep coming while the robot is gone: one report at most.
        for (int y = 10; y < 100; y += 5)
            form->Guard([&] { form->PanelMouseMouseMove(form->PanelMouse, {}, 90, y); });
        form->Guard(
            [&] { form->PanelMouseMouseUp(form->PanelMouse, Qt::LeftButton, {}, 90, 100); });
        QVERIFY(reports.size() <= 1);
        QVERIFY(!form->PadDragging);
        QCOMPARE(form->PanelMouse->caption(), QString("."));
        QCOMPARE(form->Field("22")->text(), QString("0"));
        QCOMPARE(form->Field("23")->text(), QString("0"));
        // And the station connects again.
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient(2));
        QVERIFY(form->LinkIsOpen());
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
