// The step train from the station menu, against the loopback robot: the
// frames it sends and when, each end (Stop in its forms, the link's loss)
// with the setpoint put back, one log line at the start and one at the end,
// nothing sent before Start, one automatic sender for train and sweep, and
// the train marked in the recording.
#include "recording/recording_feature.h"
#include "session/session_file.h"
#include "station_fixture.h"
#include "ui/pad_panel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

namespace {

QWidget* TrainWindowOf() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "StepTrainWindow" && w->isVisible())
            return w;
    return nullptr;
}

// The payloads of the frames in `wire`, in order.
QList<QByteArray> Payloads(const QByteArray& wire) {
    QList<QByteArray> out;
    for (const QByteArray& line : wire.split('\n'))
        if (line.size() > 1)
            out << line.left(line.size() - 1);
    return out;
}

struct Arrival {
    QByteArray payload;
    qint64 ms; // from the start of the watch
};

} // namespace

class TestStepTrain : public QObject, public StationFixture {
    Q_OBJECT

    QWidget* train = nullptr;

    // Opens the train's window from the station menu with its settings.
    bool openTrain(int loop, double step, double hold, int repeats) {
        form->StationAction("step-train")->trigger();
        train = TrainWindowOf();
        if (train == nullptr)
            return false;
        train->findChild<QComboBox*>("TrainLoop")->setCurrentIndex(loop);
        train->findChild<QDoubleSpinBox*>("TrainStep")->setValue(step);
        train->findChild<QDoubleSpinBox*>("TrainHold")->setValue(hold);
        train->findChild<QSpinBox*>("TrainRepeats")->setValue(repeats);
        return true;
    }
    QString status() const { return train->findChild<QLabel*>("TrainStatus")->text(); }

    // For `ms`, the robot reports the tracked fields (pitch 02, speed 24)
    // every 50 ms, as a standing robot would; the frames the station sent
    // meanwhile are noted with when the robot had them: those after the
    // first `from` bytes it received (all so far by default).
    QList<Arrival> watch(qint64 ms, std::size_t from = std::string::npos) {
        QList<Arrival> seen;
        QElapsedTimer clock;
        clock.start();
        std::size_t taken = from == std::string::npos ? robot->received().size() : from;
        qint64 lastReport = -1000;
        while (clock.elapsed() < ms) {
            if (clock.elapsed() - lastReport >= 50 && robot->clientConnected()) {
                lastReport = clock.elapsed();
                robot->sendFrame("02/0.3");
                robot->sendFrame("24/0");
            }
            QTest::qWait(1);
            const std::string all = robot->received();
            while (true) {
                const std::size_t end = all.find('\n', taken);
                if (end == std::string::npos)
                    break;
                const QByteArray line = QByteArray::fromStdString(all.substr(taken, end - taken));
                taken = end + 1;
                if (line.size() > 1)
                    seen.push_back({line.left(line.size() - 1), clock.elapsed()});
            }
        }
        return seen;
    }

private slots:
    void init() {
        setUpStation();
        train = nullptr;
    }
    void cleanup() { tearDownStation(); }

    // Two speed steps of 14 held 0.3 s: A2/14 and A2/0 at each edge, the
    // put-back at the end, each within generous bounds of its time.
    void sendsEachStepOnTime() {
        QVERIFY(connectRobot());
        QVERIFY(openTrain(1, 14, 0.3, 2));
        // With nothing started nothing is sent.
        const QList<Arrival> idle = watch(300);
        QVERIFY2(idle.isEmpty(), idle.isEmpty() ? "" : idle.first().payload.constData());
        // The first step goes out inside the click: watched from before it.
        const std::size_t before = robot->received().size();
        QTest::mouseClick(train->findChild<QPushButton*>("TrainStart"), Qt::LeftButton);
        QCOMPARE(status(), QString("Running"));
        const QList<Arrival> sent = watch(1800, before);
        QStringList payloads;
        for (const Arrival& a : sent)
            payloads << QString::fromLatin1(a.payload);
        QCOMPARE(payloads, QStringList({"A2/14", "A2/0", "A2/14", "A2/0", "A2/0"}));
        const qint64 due[] = {0, 300, 600, 900, 1200};
        for (int i = 1; i < 5; ++i) {
            const qint64 at = sent[i].ms - sent[0].ms;
            QVERIFY2(
                at >= due[i] - 30 && at <= due[i] + 250,
                qPrintable(QString("frame %1 at %2 ms, due at %3 ms").arg(i).arg(at).arg(due[i])));
        }
        const QStringList log = LogLines(*form);
        QCOMPARE(log.filter("step train of").size(), 2);
        QCOMPARE(log.filter("step train of the speed loop started (A2 around 0): 2 steps of 14, "
                            "held 0.3 s")
                     .size(),
                 1);
        const QStringList ended = log.filter("step train of the speed loop completed after");
        QCOMPARE(ended.size(), 1);
        QVERIFY2(ended[0].endsWith("A2 put back to 0"), qPrintable(ended[0]));
        QCOMPARE(status(), ended[0]);
        QVERIFY(reports.isEmpty());
        // For a look at it under a real X server (xcb), not a check.
        if (const QString shots = qEnvironmentVariable("STATION_SCREENSHOT_DIR"); !shots.isEmpty())
            train->grab().save(shots + "/step-train.png");
    }

    // Every form of Stop ends a balance-angle train at once and puts the
    // angle back to the text field 21 held at the start; nothing follows.
    void stopEndsItWithThePutBack_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("停止G") << "button" << QStringList{"A1/1.5", "A0/0", "A1/0.5"};
        QTest::newRow("Esc in the train's window")
            << "esc" << QStringList{"A1/1.5", "A0/0", "A1/0.5"};
        QTest::newRow("the pad's release") << "pad" << QStringList{"A1/1.5", "A0/0", "A1/0.5"};
        QTest::newRow("the train's own Stop") << "train" << QStringList{"A1/1.5", "A1/0.5"};
    }
    void stopEndsItWithThePutBack() {
        QFETCH(QString, how);
        QFETCH(QStringList, expected);
        QVERIFY(connectRobot());
        QVERIFY(form->SetFieldText("21", "0.5"));
        QVERIFY(openTrain(0, 1, 5, 3));
        QTest::mouseClick(train->findChild<QPushButton*>("TrainStart"), Qt::LeftButton);
        watch(300);
        if (how == "button") {
            QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        } else if (how == "esc") {
            train->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(train));
            QTest::keyClick(train, Qt::Key_Escape);
        } else if (how == "pad") {
            // Real pointer events through the main window, as the operator's.
            QVERIFY(showActive());
            const QPoint at = form->PanelMouse->mapTo(form.get(), QPoint(20, 20));
            QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(train->findChild<QPushButton*>("TrainStop"), Qt::LeftButton);
        }
        watch(400); // long enough for a next step, were the train still on
        QStringList payloads;
        for (const QByteArray& p : Payloads(wire()))
            payloads << QString::fromLatin1(p);
        if (payloads.size() > 1 && payloads[1] == "A0")
            payloads[1] = "A0/0"; // 停止G's frame with or without its value
        QCOMPARE(payloads, expected);
        const QStringList ended = LogLines(*form).filter("step train of the angle loop stopped");
        QCOMPARE(ended.size(), 1);
        QVERIFY2(ended[0].contains("Stop; A1 put back to 0.5"), qPrintable(ended[0]));
        QCOMPARE(status(), ended[0]);
    }

    // The link's loss ends the train; nothing is sent over the closed link
    // and the log says what to set again.
    void linkLossEndsIt() {
        QVERIFY(connectRobot());
        QVERIFY(openTrain(1, 14, 5, 3));
        QTest::mouseClick(train->findChild<QPushButton*>("TrainStart"), Qt::LeftButton);
        watch(200);
        robot->resetClient();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && !status().contains("the link closed")) {
            tick();
            QTest::qWait(20);
        }
        QVERIFY2(status().contains("the link closed; A2/0 not sent"), qPrintable(status()));
        const QStringList ended = LogLines(*form).filter("step train of the speed loop stopped");
        QCOMPARE(ended.size(), 1);
        QCOMPARE(Payloads(QByteArray::fromStdString(robot->received())),
                 QList<QByteArray>{"A2/14"});
    }

    // Recorded, the train's frames are tx rows as any sent frame is, and its
    // start and end lines are note rows around them, so that the file tells
    // which sends the station made itself.
    void markedInTheRecording() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = QFile::encodeName(dir.filePath("train.csv")).toStdString();
        QVERIFY(connectRobot());
        form->Recording().Start(path);
        QVERIFY(openTrain(2, -30, 0.2, 1));
        QTest::mouseClick(train->findChild<QPushButton*>("TrainStart"), Qt::LeftButton);
        watch(600);
        QVERIFY2(status().contains("completed"), qPrintable(status()));
        form->Recording().Stop();
        const station::session::ReadResult r = station::session::ReadSessionFile(path);
        QVERIFY(r.Ok());
        using station::session::Direction;
        std::vector<std::string> seen; // the notes and the A3 rows, in order
        std::vector<station::session::Micros> times;
        for (const station::session::SessionRow& row : r.rows) {
            if (row.direction == Direction::Note)
                seen.push_back("note " + row.value.substr(0, row.value.find(':')));
            else if (row.direction == Direction::Tx && row.key == "A3")
                seen.push_back("tx A3/" + row.value);
            else
                continue;
            times.push_back(row.time);
        }
        // Each line before the frames it speaks of: the end's before its put-back.
        const std::vector<std::string> expected{
            "note step train of the steering loop started (A3 around 0)", "tx A3/-30", "tx A3/0",
            "note step train of the steering loop completed after 0.4 s; A3 put back to 0",
            "tx A3/0"};
        QCOMPARE(seen, expected);
        for (std::size_t i = 1; i < times.size(); ++i)
            QVERIFY(times[i] >= times[i - 1]);
    }

    // Train and sweep are one sender: neither starts while the other runs,
    // and a closed link refuses the train.
    void refusedWhileASweepRunsOrTheLinkIsClosed() {
        QVERIFY(openTrain(1, 14, 1, 1));
        QTest::mouseClick(train->findChild<QPushButton*>("TrainStart"), Qt::LeftButton);
        QVERIFY2(status().contains("Not started: the link is closed"), qPrintable(status()));
        QVERIFY(connectRobot());
        QVERIFY(form->SetFieldText("21", "0"));
        form->StationAction("sweep")->trigger();
        QMainWindow* sweep = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "SweepWindow" && w->isVisible())
                sweep = qobject_cast<QMainWindow*>(w);
        QVERIFY(sweep != nullptr);
        QTest::mouseClick(sweep->findChild<QPushButton*>("SweepStart"), Qt::LeftButton);
        QTest::mouseClick(train->findChild<QPushButton*>("TrainStart"), Qt::LeftButton);
        QVERIFY2(status().contains("Not started: a sweep is under way"), qPrintable(status()));
        // The train's Stop leaves the sweep alone.
        QTest::mouseClick(train->findChild<QPushButton*>("TrainStop"), Qt::LeftButton);
        watch(100);
        QVERIFY(LogLines(*form).filter("sweep of the angle loop stopped").isEmpty());
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        watch(100);
        QCOMPARE(LogLines(*form).filter("sweep of the angle loop stopped").size(), 1);
        QVERIFY(LogLines(*form).filter("step train of").isEmpty());
    }
};

QTEST_MAIN(TestStepTrain)
#include "tst_step_train.moc"
