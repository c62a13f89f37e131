// A session recorded by the real station against the robot-sim binary, then
// opened in review in the same station: the review shows the same field
// histories and markers as the live dashboard had, the parameters in effect
// before and after the tuning frame, and the link's outage. With
// REVIEW_SCREENSHOT=<file.png> the test saves the review window (run it
// under Xvfb with QT_QPA_PLATFORM=xcb to see the real thing).
#include "app/station_options.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_feed.h"
#include "dashboard/plot_rows.h"
#include "recording/recording_feature.h"
#include "review/recording.h"
#include "review/review_feature.h"
#include "review/review_window.h"
#include "sim_process.h"
#include "ui/error_display.h"
#include "ui/unit1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

using station::dashboard::Micros;
using station::dashboard::Series;

// The row of `key` in the in-effect table.
int LineOf(QTableWidget* table, const QString& key) {
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == key)
            return r;
    return -1;
}

} // namespace

class TestReviewSim : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QStringList reports_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", dir_.filePath("cache").toLocal8Bit()); // the indexes
        ErrorDisplay::SetSink([this](const QString& text) { reports_ << text; });
    }
    void cleanupTestCase() { ErrorDisplay::SetSink({}); }

    void recordedSessionReviewsAsItWasShownLive() {
        SimProcess sim({"--seed", "7"});
        QVERIFY(sim.port() != 0);
        const QString path = dir_.filePath("run.csv");
        TForm1 form;
        station::app::StationOptions options;
        options.host = "127.0.0.1";
        options.port = QString::number(sim.port());
        options.connect = true;
        options.plotKeys = {"02", "24"};
        options.recordFile = path;
        form.ApplyStartOptions(options);
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(form.LinkIsOpen(), 10000);
        QTest::qWait(1500);
        const QString before = form.Field("31")->text();
        QVERIFY(before != "55");
        form.Field("31")->setText("55");
        QTest::keyClick(form.Field("31"), Qt::Key_Return);
        QTest::qWait(1500);
        form.BtnReconnect->click(); // closes and opens: an outage of the link
        QTRY_VERIFY_WITH_TIMEOUT(form.LinkIsOpen(), 10000);
        QTest::qWait(700);
        form.Recording().Stop();

        // The review, opened from the station menu's path, as the live
        // station runs on.
        form.Review().Open(path);
        ReviewWindow* review = form.Review().Window();
        QVERIFY(review != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!review->IsLoading(), 20000);
        QVERIFY2(review->Messages().isEmpty(), qPrintable(review->Messages().join('\n')));
        const station::review::Recording* rec = review->RecordingOf(ReviewWindow::Run::A);
        QVERIFY(rec != nullptr);

        const station::dashboard::Feed& live = form.Dashboard().Source();
        // The recording started before the dashboard's first sample and
        // stopped while the dashboard went on: its samples are the first of
        // the dashboard's, the same time apart from the first.
        for (const char* key : {"02", "24"}) {
            const Series* a = live.Find(key);
            const Series* b = rec->Find(key);
            QVERIFY(a != nullptr && b != nullptr);
            QVERIFY2(b->Size() > 40, key);
            QVERIFY2(a->Size() >= b->Size(), key);
            for (std::size_t i = 0; i < b->Size(); ++i) {
                QCOMPARE((*b)[i].v, (*a)[i].v);
                QCOMPARE((*b)[i].t - (*b)[0].t, (*a)[i].t - (*a)[0].t);
            }
        }
        // The markers: every frame sent, as the dashboard had them.
        QVERIFY(live.Markers().Size() >= 1);
        QCOMPARE(rec->Markers().Size(), live.Markers().Size()); // nothing sent since
        const std::size_t tuning = [&] {
            for (std::size_t i = 0; i < rec->Markers().Size(); ++i)
                if (rec->Markers()[i].text == "B1/55")
                    return i;
            return rec->Markers().Size();
        }();
        QVERIFY(tuning < rec->Markers().Size());
        for (std::size_t i = 0; i < live.Markers().Size(); ++i)
            QCOMPARE(rec->Markers()[i].text, live.Markers()[i].text);
        // The close and the reconnect: one outage.
        QCOMPARE(rec->LinkOutages().Size(), std::size_t(1));

        // Parameters in effect: the field's text before the frame, the value
        // sent from its marker on.
        const Micros t = rec->Markers()[tuning].t;
        QTableWidget* table = review->InEffectTable();
        review->SetCursorTime(t - 1);
        const int line = LineOf(table, "31");
        QVERIFY(line >= 0);
        QCOMPARE(table->item(line, 3)->text(), before.isEmpty() ? QString("–") : before);
        review->SetCursorTime(t);
        QCOMPARE(table->item(line, 3)->text(), QString("55"));
        QCOMPARE(table->item(line, 4)->text(), QString("sent"));

        // The marker selected: the responses of each plotted row, over a
        // window that fits the short run.
        review->SetResponseWindow(1'000'000);
        QVERIFY(review->SelectMarker(tuning));
        QTableWidget* responses = review->ResponsesTable();
        QCOMPARE(responses->rowCount(), review->PlottedKeys().size());
        int measured = 0;
        for (int r = 0; r < responses->rowCount(); ++r)
            for (int c = 2; c < responses->columnCount(); ++c)
                measured += responses->item(r, c)->text() != "–";
        QVERIFY(measured > 0);
        review->Redraw();
        QVERIFY(review->Plots()->PlottedPoints(0) > 40);
        QVERIFY(review->Plots()->OutagesDrawn(0) == 1);
        QVERIFY(review->Plots()->MarkerLinesDrawn(0) >= 1);

        review->resize(1500, 900);
        if (const QByteArray shot = qgetenv("REVIEW_SCREENSHOT"); !shot.isEmpty()) {
            QVERIFY(QTest::qWaitForWindowExposed(review));
            review->SetCursorTime(t + 500'000);
            review->Redraw();
            QTest::qWait(300);
            QVERIFY(review->grab().save(QString::fromLocal8Bit(shot)));
            // And the parameters in effect at the cursor.
            review->findChild<QTabWidget*>()->setCurrentIndex(1);
            QTest::qWait(100);
            QVERIFY(review->grab().save(QString::fromLocal8Bit(shot) + ".effect.png"));
        }
        // The live station was left alone: still connected.
        QVERIFY(form.LinkIsOpen());
        QCOMPARE(reports_, QStringList());
    }
};

QTEST_MAIN(TestReviewSim)
#include "tst_review_sim.moc"
