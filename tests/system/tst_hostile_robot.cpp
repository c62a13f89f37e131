// A robot that misbehaves on purpose, scripted on loopback: one case per way
// it could take the station from the operator. Each case asserts what the
// operator keeps: Stop reaches the robot, the window's event loop never
// stops for long, memory stays bounded, and what happened is told once.
#include "ccd/unit2.h"
#include "frames.h"
#include "loopback_robot.h"
#include "session/session_tap.h"
#include "station_fixture.h"
#include "ui/error_display.h"
#include "ui/pad_panel.h"
#include "ui/unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// What the operator relies on in every case, in generous terms: several
// times what the window takes on any machine we build on, and far short of
// the seconds the faults cost. The sanitizer build runs several times
// slower, on a machine busy with the rest of the suite.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kLongestStallMs = 3000;
#else
constexpr qint64 kLongestStallMs = 1000;
#endif

const std::string kStopFrame = station::protocol::BuildFrame("A0/0");

// The longest the window's event loop went without running a 10 ms timer:
// how long the operator's clicks and keys would have waited.
class StallWatch : public QObject {
public:
    StallWatch() {
        beat_.setInterval(10);
        beat_.setTimerType(Qt::PreciseTimer);
        connect(&beat_, &QTimer::timeout, this, [this] {
            if (since_.isValid())
                longest_ = std::max(longest_, since_.restart());
            else
                since_.start();
        });
        beat_.start();
    }
    qint64 longest() const { return longest_; }

private:
    QTimer beat_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// Plays the operator at the real error box: notes each box as soon as it is
// up and dismisses it `reactionMs` later, with OK or with Esc.
class BoxOperator : public QObject {
public:
    struct Box {
        QString text;
        Qt::TextFormat format;
        qint64 opened;
        qint64 closed = -1;
    };
    std::vector<Box> boxes;
    bool escape = false;
    int reactionMs = 100;
    QElapsedTimer clock;

    BoxOperator() {
        ErrorDisplay::SetSink({}); // the real box
        clock.start();
        poll_.setInterval(5);
        connect(&poll_, &QTimer::timeout, this, &BoxOperator::look);
        poll_.start();
    }
    bool boxUp() const { return !boxes.empty() && boxes.back().closed < 0; }

private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        if (!boxUp()) {
            boxes.push_back({box->text(), box->textFormat(), clock.elapsed()});
            return;
        }
        if (clock.elapsed() - boxes.back().opened < reactionMs)
            return;
        boxes.back().closed = clock.elapsed();
        if (escape) {
            QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box;
            QTest::keyClick(target, Qt::Key_Escape);
        } else {
            box->button(QMessageBox::Ok)->click();
        }
    }
    QTimer poll_;
};

// The sizes of the values the session tap saw, by key.
struct TapSizes : station::session::TapSubscriber {
    std::map<std::string, std::vector<std::size_t>> sizes;
    void OnTapEvent(const station::session::TapEvent& event) override {
        if (event.kind == station::session::TapEvent::Kind::Received)
            sizes[std::string(event.key)].push_back(event.value.size());
    }
};

// The process's resident size in bytes.
qint64 ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// The heap's bytes in use, in every arena: what the process holds, whatever
// the timing.
qint64 HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// Frames "19/<n>" for n in [from, to), less those few whose checksum byte is
// a line feed (a frame the link cannot carry whole); `last` the last one's
// log line.
std::string NumberedLines(int from, int to, QString& last) {
    std::string bytes;
    for (int n = from; n < to; ++n) {
        const std::string payload = "19/" + std::to_string(n);
        if (station::protocol::Checksum(payload) == '\n')
            continue;
        bytes += station::protocol::BuildFrame(payload);
        last = "receive: " + QString::fromStdString(payload);
    }
    return bytes;
}

qsizetype Count(const QStringList& lines, const QString& line) {
    return std::count(lines.begin(), lines.end(), line);
}

qsizetype Count(const QStringList& lines, const QRegularExpression& pattern) {
    return lines.filter(pattern).size();
}

} // namespace

class TestHostileRobot : public QObject, protected StationFixture {
    Q_OBJECT

    TForm2 ccd;

    void connectWithTimer() { QVERIFY(reconnectToRobot()); }
    // One click of 停止G, seen by the robot.
    bool stopReachesTheRobot() {
        robot->expect(kStopFrame);
        form->BtnStop->click();
        QElapsedTimer t;
        t.start();
        while (robot->seen() == LoopbackRobot::Clock::time_point{} && t.elapsed() < 5000)
            QTest::qWait(5);
        return robot->seen() != LoopbackRobot::Clock::time_point{};
    }

    // Streams the lines [from, to) and waits for the last in the log; then
    // the heap in use and the resident size, with the log's text store
    // compacted first. The store keeps the text of dropped lines until it
    // compacts itself, at points that the machine's timing moves (how many
    // lines each tick takes); compacted, it holds what the log holds.
    struct Held {
        qint64 heap = 0;
        qint64 resident = 0;
        bool done = false; // the last line reached the log
    };
    Held streamAndMeasure(int from, int to) {
        QString last;
        QTextDocument* log = form->MemoReceive->document();
        robot->startStreaming(NumberedLines(from, to, last), false);
        Held held;
        QDeadlineTimer limit(60000);
        while (!(held.done = log->lastBlock().text() == last) && !limit.hasExpired())
            QTest::qWait(5);
        robot->stopStreaming();         // the stream's bytes are freed with its thread
        log->setUndoRedoEnabled(false); // (it is off: this compacts the store)
        ::malloc_trim(0);
        held.heap = HeapInUse();
        held.resident = ResidentBytes();
        return held;
    }

private slots:
    void init() {
        setUpStation();
        form->Form2 = &ccd;
    }
    void cleanup() {
        ErrorDisplay::SetSink({});
        tearDownStation();
    }

    // 1. A tick error whose text changes every cycle: after each dismissal
    // the operator has five seconds of window, not one tick.
    void changingTickErrorsLeaveTheWindowToTheOperator() {
        form->CheckBoxCCD->setChecked(true);
        connectWithTimer();
        BoxOperator op;
        op.reactionMs = 300;
        StallWatch stalls;
        std::atomic<bool> feeding{true};
        std::thread feeder([&] {
            for (int n = 0; feeding; ++n) {
                robot->send(Frames({"71/bad" + std::to_string(n) + ",", "78/100"}));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // The operator clicks Stop every 50 ms, where the window lets it.
        int clicks = 0, blocked = 0;
        QTimer clicker;
        connect(&clicker, &QTimer::timeout, this, [&] {
            if (QApplication::activeModalWidget() != nullptr) {
                ++blocked;
                return;
            }
            form->BtnStop->click();
            ++clicks;
        });
        clicker.start(50);
        QStringList logAtSecondBox;
        QTimer logWatch;
        connect(&logWatch, &QTimer::timeout, this, [&] {
            if (op.boxes.size() == 2 && logAtSecondBox.isEmpty())
                logAtSecondBox = LogLines(*form);
        });
        logWatch.start(5);
        QTest::qWait(7000);
        feeding = false;
        feeder.join();
        clicker.stop();
        QTRY_VERIFY(!op.boxUp());

        // Two boxes in 7 s: the second once the quiet period after the first
        // one's dismissal was over.
        QCOMPARE(op.boxes.size(), std::size_t(2));
        const qint64 quiet = op.boxes[1].opened - op.boxes[0].closed;
        QVERIFY2(quiet >= 4900 && quiet < 6500, std::to_string(quiet).c_str());
        for (const auto& box : op.boxes)
            QVERIFY2(QRegularExpression("^'bad\\d+' is not a valid integer value\\.$")
                         .match(box.text)
                         .hasMatch(),
                     qPrintable(box.text));
        // What was held back is told once, before the second box.
        const QRegularExpression summary("^(\\d+) error reports not shown; the last: 'bad\\d+' is "
                                         "not a valid integer value\\.$");
        QCOMPARE(Count(logAtSecondBox, summary), 1);
        const int held = summary.match(logAtSecondBox.filter(summary).first()).captured(1).toInt();
        QVERIFY2(held >= 50, std::to_string(held).c_str()); // about one per tick
        QCOMPARE(Count(LogLines(*form), summary), 1);
        // The operator could click nearly all the time, and every Stop went out.
        QVERIFY2(blocked * 4 < clicks, qPrintable(QString("%1 of %2").arg(blocked).arg(clicks)));
        QTRY_COMPARE(qsizetype(QByteArray::fromStdString(robot->received()).count(kStopFrame)),
                     qsizetype(clicks));
        QVERIFY2(stalls.longest() < kLongestStallMs, std::to_string(stalls.longest()).c_str());
    }

    // Esc in the error box dismisses it and stops the robot, as 停止G does;
    // OK only dismisses it. The box shows a robot's markup as the text it is.
    void escInTheErrorBoxStops_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("OK") << false;
    }
    void escInTheErrorBoxStops() {
        QFETCH(bool, escape);
        form->CheckBoxCCD->setChecked(true);
        connectWithTimer();
        form->Field("22")->setText("50");
        form->Field("23")->setText("-20");
        BoxOperator op;
        op.escape = escape;
        const std::string forged = "<table bgcolor=lime><tr><td>Robot OK</td></tr></table><!--";
        robot->send(Frames({"74/" + forged, "78/100"}));
        QTRY_VERIFY(!op.boxes.empty() && !op.boxUp());
        QCOMPARE(op.boxes.size(), std::size_t(1));
        QCOMPARE(op.boxes[0].format, Qt::PlainText);
        QCOMPARE(op.boxes[0].text,
                 QString::fromStdString("'" + forged + "' is not a valid integer value."));
        if (escape) {
            QVERIFY(robot->waitForReceived(kStopFrame));
            QCOMPARE(form->Field("22")->text(), QString("0"));
            QCOMPARE(form->Field("23")->text(), QString("0"));
            QCOMPARE(LogLines(*form).last(), QString("send: A0/0"));
        } else {
            QTest::qWait(100);
            QCOMPARE(robot->received(), ""s);
            QCOMPARE(form->Field("22")->text(), QString("50"));
        }
    }

    // 3. A 30 kB CCD value that is no number, and a 100 kB value for a key
    // that names no field: the box and the log show them cut, the session
    // tap gets them whole, and the window goes on. (A CCD value stays below
    // the 32,767 characters a field holds: a longer one reaches the drawer
    // whole only when its threshold frame is read in the same tick, which
    // depends on the machine's speed.)
    void hugeValuesAreShownCut() {
        form->CheckBoxCCD->setChecked(true);
        connectWithTimer();
        TapSizes tapped;
        form->Tap().Subscribe(&tapped);
        BoxOperator op;
        StallWatch stalls;
        robot->startStreaming(Frames({"95/3", "71/" + std::string(30'000, 'z') + ",", "78/100",
                                      "19/" + std::string(100'000, 'q')}),
                              false);
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(*form).last().startsWith("receive: 19/"), 10000);
        QTRY_VERIFY(!op.boxes.empty() && !op.boxUp());
        form->Tap().Unsubscribe(&tapped);

        QCOMPARE(op.boxes.size(), std::size_t(1));
        QCOMPARE(op.boxes[0].text, "'" + QString(200, 'z') +
                                       QString::fromUtf8("… (30000 bytes)' is not a valid "
                                                         "integer value."));
        QCOMPARE(LogLines(*form).last(),
                 "receive: 19/" + QString(1000, 'q') + QString::fromUtf8("… (100000 bytes)"));
        QCOMPARE(tapped.sizes["71"], std::vector<std::size_t>{30'001});
        QCOMPARE(tapped.sizes["19"], std::vector<std::size_t>{100'000});
        QVERIFY2(stalls.longest() < kLongestStallMs, std::to_string(stalls.longest()).c_str());
        QVERIFY(stopReachesTheRobot());
    }

    // 4. Lines for a key that names no field, without end: the log keeps
    // the latest 100,000 and says once that it drops the oldest.
    void theLogKeepsTheLatestLines() {
        connectWithTimer();
        TapSizes tapped;
        form->Tap().Subscribe(&tapped);
        StallWatch stalls;
        // 120,000 lines, less those few whose checksum byte is a line feed
        // (a frame the link cannot carry whole).
        QStringList sent;
        std::vector<std::string> payloads;
        for (int n = 0; n < 120'000; ++n) {
            const std::string payload = "19/" + std::to_string(n);
            if (station::protocol::Checksum(payload) == '\n')
                continue;
            payloads.push_back(payload);
            sent << "receive: " + QString::fromStdString(payload);
        }
        robot->startStreaming(Frames(payloads), false);
        QTextDocument* log = form->MemoReceive->document();
        QTRY_COMPARE_WITH_TIMEOUT(log->lastBlock().text(), sent.last(), 30000);
        form->Tap().Unsubscribe(&tapped);

        QCOMPARE(log->blockCount(), 100000);
        const QStringList lines = LogLines(*form);
        QCOMPARE(Count(lines, "the log is full: it keeps the latest 100000 lines and drops the "
                              "oldest from now on"),
                 1);
        QVERIFY(!lines.contains("connect success"));
        QCOMPARE(lines.mid(lines.size() - 1000), sent.mid(sent.size() - 1000));
        QVERIFY(log->characterCount() < 100000 * 40);
        QCOMPARE(qsizetype(tapped.sizes["19"].size()), sent.size()); // the tap has every one
        QVERIFY2(stalls.longest() < kLongestStallMs, std::to_string(stalls.longest()).c_str());
        QVERIFY(stopReachesTheRobot());

        // Half a million lines more, twice: the memory they pass through is
        // used again (a log that only looked bounded grew by some 70 MB per
        // half million). Measured from a log that has been full for a
        // while, in the same state each time. The log's tables grow by
        // doubling and never shrink, and how many entries they need at
        // most moves with the machine's timing: one doubling may fall into
        // either run, never into both (that would be a log that grows), so
        // the smaller growth of the two is bounded.
        const Held settled = streamAndMeasure(120'000, 220'000);
        const Held later = streamAndMeasure(220'000, 700'000);
        const Held last = streamAndMeasure(700'000, 1'180'000);
        QVERIFY(settled.done && later.done && last.done);
        qInfo("heap in use grew by %lld kB then %lld kB, the resident size by %lld kB then %lld kB",
              (later.heap - settled.heap) / 1024, (last.heap - later.heap) / 1024,
              (later.resident - settled.resident) / 1024, (last.resident - later.resident) / 1024);
        QCOMPARE(log->blockCount(), 100000);
#if !defined(__SANITIZE_ADDRESS__)
        // (A sanitizer's quarantine holds freed memory back on purpose.)
        const qint64 heapGrowth = std::min(later.heap - settled.heap, last.heap - later.heap);
        const qint64 growth =
            std::min(later.resident - settled.resident, last.resident - later.resident);
        QVERIFY2(heapGrowth < 16 << 20, std::to_string(heapGrowth).c_str());
        QVERIFY2(growth < 16 << 20, std::to_string(growth).c_str());
#endif
    }

    // 5. A robot that stops reading: the write that finds no room gives up
    // after 3 s and closes the link, one report says why, and the station
    // connects again once the robot reads.
    void aRobotThatStopsReadingCostsOneWriteTimeOut() {
        connectWithTimer();
        robot->stopReading();
        form->EditSend->setText(QString(30000, 'w'));
        QElapsedTimer press;
        qint64 longest = 0;
        for (int i = 0; i < 2000 && reports.isEmpty(); ++i) { // far beyond the buffers
            press.start();
            QTest::keyClick(form->EditSend, Qt::Key_Return);
            longest = std::max(longest, press.elapsed());
        }
        QCOMPARE(reports, QStringList{"Socket Error # 110\r\nConnection timed out."});
        QVERIFY2(longest >= 2900 && longest < 10000, std::to_string(longest).c_str());
        QVERIFY(!form->LinkIsOpen());
        form->BtnStop->click();
        QCOMPARE(LogLines(*form).last(), QString("not connected: A0/0 not sent"));

        robot->resumeReading();
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient(2));
        QVERIFY(stopReachesTheRobot());
        QCOMPARE(reports.size(), 1);
    }

    // 7. Line noise at full rate: the display keeps up with the robot, every
    // rejected line is counted, and Stop goes out meanwhile.
    void lineNoiseDoesNotHoldTheDisplayBack() {
        connectWithTimer();
        StallWatch stalls;
        constexpr int kNoise = 50'000;
        std::string noise;
        std::string bad = station::protocol::BuildFrame("01/old");
        bad[bad.size() - 2] ^= 1; // wrong checksum
        const std::string crlf = station::protocol::BuildFrame("01/old").insert(7, "\r");
        for (int i = 0; i < kNoise; ++i)
            noise += i % 3 == 0 ? "\n"s : i % 3 == 1 ? bad : crlf;
        robot->startStreaming(noise + Frames({"01/caught-up"}), false);
        QVERIFY(stopReachesTheRobot());
        // One rejected line per tick would take 500 s.
        QTRY_COMPARE_WITH_TIMEOUT(form->Field("01")->text(), QString("caught-up"), 10000);
        QCOMPARE(form->RejectedLines(), std::uint64_t(kNoise));
        QCOMPARE(reports, QStringList());
        QVERIFY2(stalls.longest() < kLongestStallMs, std::to_string(stalls.longest()).c_str());
    }

    // 8. Half a line, then the robot closes: the log says so, once per
    // connection, and every command the closed link cannot send is named,
    // once per operator action.
    void aSilentCloseAndWhatCannotBeSent() {
        connectWithTimer();
        const QString closed = "connection closed by the robot";
        robot->send("01/12");
        robot->closeClient();
        QTRY_VERIFY(!form->LinkIsOpen());
        QTest::qWait(100); // ten more ticks on the closed link
        QCOMPARE(Count(LogLines(*form), closed), 1);
        QCOMPARE(LogLines(*form).last(), closed);
        QCOMPARE(reports, QStringList());

        const QString notSent = "not connected: A0/0 not sent";
        form->BtnStop->click();
        form->BtnStop->click();
        QCOMPARE(Count(LogLines(*form), notSent), 2);
        // A drag is one action, whatever it tries to send.
        form->Guard(
            [&] { form->PanelMouseMouseDown(form->PanelMouse, Qt::LeftButton, {}, 90, 90); });
        for (int y = 80; y > 20; y -= 20)
            form->Guard([&] { form->PanelMouseMouseMove(form->PanelMouse, {}, 90, y); });
        form->Guard([&] { form->PanelMouseMouseUp(form->PanelMouse, Qt::LeftButton, {}, 90, 20); });
        QCOMPARE(Count(LogLines(*form), QRegularExpression("^not connected: A2/\\S+ not sent$")),
                 1);
        QCOMPARE(Count(LogLines(*form), QRegularExpression("^not connected:")), 3);
        QCOMPARE(robot->received(), ""s);

        // A new connection's close is told again.
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient(2));
        QVERIFY(stopReachesTheRobot());
        robot->send("01/");
        robot->closeClient();
        QTRY_VERIFY(!form->LinkIsOpen());
        QTest::qWait(100);
        QCOMPARE(Count(LogLines(*form), closed), 2);
        QCOMPARE(reports, QStringList());
    }

    // 9. The robot reports an address: EditIP takes it, and the log says so
    // once per change, with the old and the new address.
    void aRobotRedirectingTheNextConnectIsTold() {
        connectWithTimer();
        for (int i = 0; i < 5; ++i) { // the same address, cycle after cycle
            robot->sendFrame("IP/127.0.0.2");
            QTest::qWait(30);
        }
        QTRY_COMPARE(form->EditIP->text(), QString("127.0.0.2"));
        robot->sendFrame("ip/127.0.0.1");
        QTRY_COMPARE(form->EditIP->text(), QString("127.0.0.1"));
        robot->sendFrame("IP/" + std::string(5000, 'h'));
        QTRY_COMPARE(form->EditIP->text().size(), 5000);
        const QStringList notices =
            LogLines(*form).filter(QRegularExpression("^the robot changed EditIP"));
        QCOMPARE(
            notices,
            (QStringList{"the robot changed EditIP from 127.0.0.1 to 127.0.0.2; the next connect "
                         "goes there",
                         "the robot changed EditIP from 127.0.0.2 to 127.0.0.1; the next connect "
                         "goes there",
                         "the robot changed EditIP from 127.0.0.1 to " + QString(1000, 'h') +
                             QString::fromUtf8("… (5000 bytes); the next connect goes there")}));
        QVERIFY(stopReachesTheRobot());
    }
};

QTEST_MAIN(TestHostileRobot)
#include "tst_hostile_robot.moc"
