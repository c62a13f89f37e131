// The sweep from the station menu, against the loopback robot: the window's
// Start sends the balance angle at the command rate through the link, Stop
// (停止G) ends it and the balance angle is put back to the value its field
// held, with one log line at the start and one at the end; a closed link
// refuses the start and says so.
#include "app/station_options.h"
#include "station_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

namespace {

QMainWindow* SweepWindowOf() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "SweepWindow" && w->isVisible())
            return qobject_cast<QMainWindow*>(w);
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

} // namespace

class TestSweepFeature : public QObject, public StationFixture {
    Q_OBJECT

private slots:
    void init() { setUpStation(); }
    void cleanup() { tearDownStation(); }

    void startThenStopPutsTheBalanceAngleBack() {
        QVERIFY(connectRobot());
        QVERIFY(form->SetFieldText("21", "0.5"));
        form->StationAction("sweep")->trigger();
        QMainWindow* window = SweepWindowOf();
        QVERIFY(window != nullptr);
        window->findChild<QDoubleSpinBox*>("SweepDuration")->setValue(20);
        QTest::mouseClick(window->findChild<QPushButton*>("SweepStart"), Qt::LeftButton);
        QVERIFY2(window->statusBar()->currentMessage().startsWith("Running"),
                 qPrintable(window->statusBar()->currentMessage()));
        // Well within the 1 s the tracked field may stay unreported.
        QTest::qWait(400);
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QTest::qWait(100);
        const QList<QByteArray> sent = Payloads(wire());
        const qsizetype stop =
            sent.indexOf("A0/0") >= 0 ? sent.indexOf("A0/0") : sent.indexOf("A0");
        QVERIFY2(stop > 0, sent.join(' ').left(400));
        int swept = 0;
        for (qsizetype i = 0; i < stop; ++i)
            swept += sent[i].startsWith("A1/") ? 1 : 0;
        // 200 a second for 0.4 s, with room for a loaded machine.
        QVERIFY2(swept >= 20, qPrintable(QString::number(swept)));
        QVERIFY(stop + 1 < sent.size());
        QCOMPARE(sent[stop + 1], QByteArray("A1/0.5"));
        // Nothing after the put-back.
        QTest::qWait(100);
        const QList<QByteArray> later = Payloads(wire());
        QCOMPARE(later.lastIndexOf("A1/0.5"), stop + 1);
        const QStringList log = LogLines(*form);
        QCOMPARE(log.filter("sweep of the angle loop started").size(), 1);
        const QStringList ended = log.filter("sweep of the angle loop stopped after");
        QCOMPARE(ended.size(), 1);
        QVERIFY2(ended[0].contains("Stop; A1 put back to 0.5"), qPrintable(ended[0]));
        QVERIFY(reports.isEmpty());
    }

    // A sweep kept for comparison is shown beside the next one, with the
    // angle-loop gains that differ between them named.
    void keptSweepNamesTheGainsThatDiffer() {
        QVERIFY(connectRobot());
        QVERIFY(form->SetFieldText("21", "0"));
        QVERIFY(form->SetFieldText("33", "3"));
        form->StationAction("sweep")->trigger();
        QMainWindow* window = SweepWindowOf();
        QVERIFY(window != nullptr);
        auto* start = window->findChild<QPushButton*>("SweepStart");
        auto* stop = window->findChild<QPushButton*>("SweepStop");
        QTest::mouseClick(start, Qt::LeftButton);
        QTest::qWait(200);
        QTest::mouseClick(stop, Qt::LeftButton);
        QTest::mouseClick(window->findChild<QPushButton*>("SweepKeep"), Qt::LeftButton);
        QVERIFY(form->SetFieldText("33", "2.4"));
        QTest::mouseClick(start, Qt::LeftButton);
        QTest::qWait(200);
        QTest::mouseClick(stop, Qt::LeftButton);
        auto* differences = window->findChild<QLabel*>("Differences");
        QTRY_VERIFY2_WITH_TIMEOUT(differences->text().contains("kept sweep: B3 3 -> 2.4"),
                                  qPrintable(differences->text()), 5000);
        QCOMPARE(LogLines(*form).filter("sweep of the angle loop started").size(), 2);
    }

    // Field 92 too long for the band (50 ms against the 31 ms that f_max
    // 8 Hz needs): the window offers to set it; taken up, the start enters
    // 31 in field 92 and the end enters 50 again, whatever ended the sweep;
    // over a closed link the field gets its text back and the log says it
    // was not sent. Not taken up, or short enough, nothing goes out on F2.
    void intervalSetForTheBandAndPutBack_data() {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("take");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QList<QByteArray>>("f2"); // the F2 frames sent, in order
        QTest::newRow("taken up, Stop")
            << "50" << true << "stop" << QList<QByteArray>{"F2/31", "F2/50"};
        QTest::newRow("taken up, the window's Stop")
            << "50" << true << "window" << QList<QByteArray>{"F2/31", "F2/50"};
        QTest::newRow("taken up, the link's loss")
            << "50" << true << "loss" << QList<QByteArray>{"F2/31"};
        QTest::newRow("not taken up") << "50" << false << "stop" << QList<QByteArray>{};
        QTest::newRow("short enough") << "20" << true << "stop" << QList<QByteArray>{};
    }
    void intervalSetForTheBandAndPutBack() {
        QFETCH(QString, interval);
        QFETCH(bool, take);
        QFETCH(QString, end);
        QFETCH(QList<QByteArray>, f2);
        QVERIFY(connectRobot());
        QVERIFY(form->SetFieldText("21", "0"));
        QVERIFY(form->SetFieldText("92", interval));
        form->StationAction("sweep")->trigger();
        QMainWindow* window = SweepWindowOf();
        QVERIFY(window != nullptr);
        auto* offer = window->findChild<QCheckBox*>("SweepSetInterval");
        auto* note = window->findChild<QLabel*>("SweepIntervalNote");
        const bool tooLong = interval == "50";
        QCOMPARE(offer->isVisible(), tooLong);
        if (tooLong) {
            QVERIFY2(note->text().contains("Field 92, 50 ms") && note->text().contains("31 ms"),
                     qPrintable(note->text()));
            QCOMPARE(offer->text(),
                     QString("Set field 92 to 31 ms for the sweep, and back to 50 after"));
        }
        offer->setChecked(take);
        // For a look at it under a real X server (xcb), not a check.
        if (const QString shots = qEnvironmentVariable("STATION_SCREENSHOT_DIR");
            !shots.isEmpty() && tooLong && take)
            window->grab().save(shots + "/sweep-interval-offer.png");
        window->findChild<QDoubleSpinBox*>("SweepDuration")->setValue(20);
        QTest::mouseClick(window->findChild<QPushButton*>("SweepStart"), Qt::LeftButton);
        QTest::qWait(300);
        if (take && tooLong)
            QCOMPARE(form->Field("92")->text(), QString("31"));
        if (end == "stop") {
            QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        } else if (end == "window") {
            QTest::mouseClick(window->findChild<QPushButton*>("SweepStop"), Qt::LeftButton);
        } else {
            robot->resetClient();
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 5000 && LogLines(*form).filter("the link closed").isEmpty()) {
                tick();
                QTest::qWait(20);
            }
        }
        QTest::qWait(100);
        QCOMPARE(form->Field("92")->text(), interval);
        const QList<QByteArray> sent =
            Payloads(end == "loss" ? QByteArray::fromStdString(robot->received()) : wire());
        QList<QByteArray> f2s;
        for (const QByteArray& p : sent)
            if (p.startsWith("F2/"))
                f2s << p;
        QCOMPARE(f2s, f2);
        if (!f2.isEmpty()) {
            // The band's interval before anything of the end, the old one
            // after the setpoint's put-back.
            const qsizetype set = sent.indexOf("F2/31");
            QVERIFY(set >= 1 && set < 4);
            QVERIFY(sent[0].startsWith("A1/"));
            if (f2.size() == 2) {
                QCOMPARE(sent.back(), QByteArray("F2/50"));
                QCOMPARE(sent[sent.size() - 2], QByteArray("A1/0"));
            }
        }
        const QStringList notSent = LogLines(*form).filter("field 92 not sent back to 50");
        QCOMPARE(notSent.size(), end == "loss" && take ? 1 : 0);
    }

    // --sweep opens the window at start-up.
    void sweepOptionOpensTheWindow() {
        station::app::StationOptions options;
        options.sweep = true;
        QVERIFY(SweepWindowOf() == nullptr);
        form->ApplyStartOptions(options);
        QTRY_VERIFY(SweepWindowOf() != nullptr);
    }

    void closedLinkRefusesTheStart() {
        form->StationAction("sweep")->trigger();
        QMainWindow* window = SweepWindowOf();
        QVERIFY(window != nullptr);
        QTest::mouseClick(window->findChild<QPushButton*>("SweepStart"), Qt::LeftButton);
        QVERIFY2(window->statusBar()->currentMessage().contains("the link is closed"),
                 qPrintable(window->statusBar()->currentMessage()));
        QVERIFY(LogLines(*form).filter("sweep of").isEmpty());
    }
};

QTEST_MAIN(TestSweepFeature)
#include "tst_sweep_feature.moc"
