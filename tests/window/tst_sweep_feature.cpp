// The sweep from the station menu, against the loopback robot: the window's
// Start sends the balance angle at the command rate through the link, Stop
// (停止G) ends it and the balance angle is put back to the value its field
// held, with one log line at the start and one at the end; a closed link
// refuses the start and says so.
#include "app/station_options.h"
#include "station_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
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
