// The CCD history and the dashboard offscreen, on one time: pause, the view's
// range and the cursor move both windows while both are shown, from either;
// a window alone behaves as it does without the other. And the history of
// a recording (review): shown by time, its cursor driven from outside. On
// the stand-in station; the screenshot fed by the robot is in
// tst_station_ccd_history_time.cpp.
#include "ccd/ccd_history_feature.h"
#include "ccd/ccd_history_window.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/plot_rows.h"
#include "stand_in_station.h"
#include "test_files.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <string>

using station::ccd::CcdHistoryWindow;
using station::ccd::kNoRow;
using Micros = station::session::Micros;

namespace {

// The pixel of sample 1 on image row `row` of a grab of the image, right
// of the time axis' strip while a time range is shown.
QRgb FirstSample(const QImage& image, int row, bool range = true) {
    const int axis = range ? std::min(CcdHistoryWindow::kAxisWidth, image.width() / 4) : 0;
    return image.pixel(axis + (image.width() - axis) / 256, row) | 0xff000000u;
}

} // namespace

class TestCcdHistoryTime : public QObject {
    Q_OBJECT

    ConfigHome config_;
    std::unique_ptr<StandInStation> stand;
    std::unique_ptr<station::dashboard::DashboardFeature> dashboard;
    std::unique_ptr<station::ccd::CcdHistory> ccdHistory;

    // A station afresh, with the dashboard and the CCD history made from
    // its context, in the main window's order.
    void setUpStation() {
        tearDownStation();
        stand = std::make_unique<StandInStation>();
        dashboard = std::make_unique<station::dashboard::DashboardFeature>(stand->Context());
        ccdHistory = std::make_unique<station::ccd::CcdHistory>(stand->Context());
    }
    void tearDownStation() {
        ccdHistory.reset();
        dashboard.reset();
        stand.reset();
    }

    DashboardWindow* dash() const { return dashboard->Window(); }
    CcdHistoryWindow* history() const { return ccdHistory->Window(); }
    QAction* pauseOf(QWidget* window, const char* name) const {
        return window->findChild<QAction*>(QString::fromLatin1(name));
    }
    // Pauses or resumes from a window's own tool bar.
    void pauseFrom(const QString& which, bool paused) {
        QAction* action = which == "dashboard" ? pauseOf(dash(), "ActionPause")
                                               : pauseOf(history(), "ActionCcdHistoryPause");
        QVERIFY(action != nullptr);
        QCOMPARE(action->isChecked(), !paused);
        action->trigger();
    }
    bool openBoth() {
        dashboard->Open();
        ccdHistory->Open();
        return QTest::qWaitForWindowExposed(dash()) && QTest::qWaitForWindowExposed(history());
    }
    // A scan whose first sample is `level`, at tap time `time`.
    static void offerScan(station::ccd::HistoryFeed& feed, int level, Micros time) {
        feed.Offer("71", std::to_string(level) + ",0,", time);
        feed.Offer("78", "1", time);
    }
    QImage shownImage() const {
        return history()->ImageView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    static void moveMouse(QWidget* widget, int y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(10, y), widget->mapToGlobal(QPointF(10, y)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }

private slots:
    void initTestCase() { QVERIFY(config_.install()); }
    void init() {
        setUpStation();
        stand->MainWindow().show();
        QVERIFY(QTest::qWaitForWindowExposed(&stand->MainWindow()));
    }
    void cleanup() { tearDownStation(); }

    // Either window's pause pauses both, the history then showing the
    // dashboard's frozen range; either's resume resumes both.
    void pauseMovesBoth_data() {
        QTest::addColumn<QString>("pauser");
        QTest::addColumn<QString>("resumer");
        QTest::newRow("dashboard, dashboard") << "dashboard"
                                              << "dashboard";
        QTest::newRow("dashboard, history") << "dashboard"
                                            << "history";
        QTest::newRow("history, dashboard") << "history"
                                            << "dashboard";
        QTest::newRow("history, history") << "history"
                                          << "history";
    }
    void pauseMovesBoth() {
        QFETCH(QString, pauser);
        QFETCH(QString, resumer);
        QVERIFY(openBoth());
        pauseFrom(pauser, true);
        QVERIFY(dash()->IsPaused());
        QVERIFY(history()->Paused());
        QVERIFY(pauseOf(history(), "ActionCcdHistoryPause")->isChecked());
        QVERIFY(pauseOf(dash(), "ActionPause")->isChecked());
        QVERIFY(history()->ShowsTimeRange());
        QVERIFY(dash()->ViewHi() > dash()->ViewLo());
        QCOMPARE(history()->RangeLo(), dash()->ViewLo());
        QCOMPARE(history()->RangeHi(), dash()->ViewHi());
        pauseFrom(resumer, false);
        QVERIFY(!dash()->IsPaused());
        QVERIFY(!history()->Paused());
        QVERIFY(!history()->ShowsTimeRange());
        QVERIFY(stand->Reports().isEmpty());
    }

    // A zoom or pan of the dashboard's view is the history's range (its
    // image shows the scans at their times); the history's wheel zooms the
    // dashboard's view about the time under the mouse.
    void zoomMovesBoth() {
        QVERIFY(openBoth());
        station::ccd::HistoryFeed& feed = history()->Feed();
        // A second per pixel row of the image (more than the hold of a scan
        // into the rows above it).
        const int h = history()->ImageView()->height();
        QVERIFY(h >= 100);
        constexpr Micros s = 1'000'000;
        const Micros hi = 5000 * s, lo = hi - h * s;
        // In time order, as the tap offers them.
        offerScan(feed, 4095, lo - 1);             // outside
        offerScan(feed, 1365, hi - 20 * s);        // row 20 (an edge belongs below)
        offerScan(feed, 4095, hi - 5 * s - s / 2); // row 5
        feed.Sync();
        pauseFrom("dashboard", true);
        const Micros zero = dash()->ViewHi(); // the dashboard's axis: seconds before this
        dash()->SetViewRange(lo, hi);
        QCOMPARE(history()->RangeLo(), lo);
        QCOMPARE(history()->RangeHi(), hi);
        // The history's axis reads the dashboard's seconds: marks a round
        // step apart from its 0, at most one per 80 rows, on their rows.
        const auto ticks = history()->Ticks();
        QVERIFY(ticks.size() >= 2);
        const Micros step = ticks[1].time - ticks[0].time;
        QVERIFY(step > 0);
        QVERIFY(step / s * 1 >= 80 * (hi - lo) / s / h);
        for (const auto& tick : ticks) {
            QVERIFY(tick.time > lo && tick.time <= hi);
            QCOMPARE((tick.time - zero) % step, Micros(0));
            QCOMPARE(tick.row, int((hi - tick.time) / s));
            QVERIFY(tick.text.endsWith(" s"));
            QCOMPARE(std::llround(tick.text.chopped(2).toDouble()),
                     std::llround(double(tick.time - zero) / s));
        }
        const QImage image = shownImage();
        QCOMPARE(FirstSample(image, 5), qRgb(255, 255, 255));
        QCOMPARE(FirstSample(image, 4), kNoRow);
        QCOMPARE(FirstSample(image, 6), kNoRow);
        QCOMPARE(FirstSample(image, 20), qRgb(85, 85, 85));
        QCOMPARE(FirstSample(image, h - 1), kNoRow);

        // Half the span about the top row's time (hi).
        history()->ZoomAt(0, 0.5);
        QCOMPARE(dash()->ViewHi(), hi);
        QCOMPARE(dash()->ViewLo(), hi - h * s / 2);
        // One notch of the wheel at the top: 0.8 of that.
        QWheelEvent wheel(QPointF(10, 0), history()->ImageView()->mapToGlobal(QPointF(10, 0)),
                          QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(history()->ImageView(), &wheel);
        QCOMPARE(dash()->ViewLo(), hi - h * s * 4 / 10);
        QCOMPARE(history()->RangeLo(), hi - h * s * 4 / 10);
        // The scan at hi - 5.5 s is now on row 5.5 / 0.4 = 13.75: row 13.
        const QImage zoomed = shownImage();
        QCOMPARE(FirstSample(zoomed, 13), qRgb(255, 255, 255));
        QCOMPARE(FirstSample(zoomed, 12), kNoRow);
    }

    // The cursor in one window is the cursor in the other.
    void cursorMovesBoth() {
        QVERIFY(openBoth());
        station::ccd::HistoryFeed& feed = history()->Feed();
        const int h = history()->ImageView()->height();
        constexpr Micros s = 1'000'000;
        const Micros hi = 8000 * s, lo = hi - h * s;
        offerScan(feed, 1365, hi - 7900 * s / 1000);
        offerScan(feed, 4095, hi - 5200 * s / 1000);
        feed.Sync();
        pauseFrom("history", true);
        dash()->SetViewRange(lo, hi);
        // The dashboard's cursor: the history's row of that time, the
        // profile that row's scan.
        dash()->SetCursorTime(hi - 5500 * s / 1000);
        QCOMPARE(history()->CursorRow(), 5);
        QVERIFY(history()->ProfileRow() != nullptr);
        QCOMPARE(history()->ProfileRow()->raw[0], std::uint16_t(4095));
        // The mouse over the history's row 7: the middle of its span.
        QSignalSpy told(history(), &CcdHistoryWindow::cursorTimeChanged);
        moveMouse(history()->ImageView(), 7);
        QCOMPARE(dash()->Plots()->CursorTime(), std::optional<Micros>(hi - 7500 * s / 1000));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.at(0).at(0).toLongLong(), qint64(hi - 7500 * s / 1000));
        QVERIFY(history()->ProfileRow() != nullptr);
        QCOMPARE(history()->ProfileRow()->raw[0], std::uint16_t(1365));
        QVERIFY(history()
                    ->findChild<QLabel*>("CcdHistoryStatus")
                    ->text()
                    .contains(QStringLiteral("cursor:")));
        // Resumed, neither shows a cursor.
        pauseFrom("dashboard", false);
        QVERIFY(!dash()->Plots()->CursorTime());
        QCOMPARE(history()->CursorRow(), -1);
    }

    // Alone (the other never opened, or closed), a window pauses and
    // resumes by itself as it does without the other; the history paused
    // alone freezes its rows, not a time range. Opened again while the
    // other is paused, it joins the pause.
    void aloneAsWithoutTheOther_data() {
        QTest::addColumn<bool>("otherOpenedBefore");
        QTest::newRow("never opened") << false;
        QTest::newRow("opened and closed") << true;
    }
    void aloneAsWithoutTheOther() {
        QFETCH(bool, otherOpenedBefore);
        ccdHistory->Open();
        if (otherOpenedBefore) {
            dashboard->Open();
            QVERIFY(QTest::qWaitForWindowExposed(dash()));
            dash()->close();
        }
        station::ccd::HistoryFeed& feed = history()->Feed();
        offerScan(feed, 4095, 1000);
        offerScan(feed, 0, 2000);
        feed.Sync();
        history()->Refresh();
        pauseFrom("history", true);
        QVERIFY(history()->Paused());
        QVERIFY(!history()->ShowsTimeRange());
        if (otherOpenedBefore)
            QVERIFY(!dash()->IsPaused());
        // The cursor is on scans, the newest at the top.
        history()->SetCursorRow(1);
        QCOMPARE(history()->CursorTime(), std::optional<Micros>(1000));
        history()->SetCursorTime(2000);
        QCOMPARE(history()->CursorRow(), 0);
        QCOMPARE(FirstSample(shownImage(), 1, false), qRgb(255, 255, 255));

        // The dashboard opened now joins the pause and lends its range.
        dashboard->Open();
        QVERIFY(QTest::qWaitForWindowExposed(dash()));
        QVERIFY(dash()->IsPaused());
        QVERIFY(history()->ShowsTimeRange());
        QCOMPARE(history()->RangeHi(), dash()->ViewHi());
        // The history closed, the dashboard resumes alone.
        history()->close();
        pauseFrom("dashboard", false);
        QVERIFY(history()->Paused());
        pauseFrom("dashboard", true);
        pauseFrom("dashboard", false);
        QVERIFY(!dash()->IsPaused());
        QVERIFY(stand->Reports().isEmpty());
    }

    // Review: the history of a recording's rows, shown by time (the whole
    // recording at first), the skipped rows in the status bar; its cursor
    // follows a time it is given without telling it back, and tells the
    // time the mouse puts it at; the station's shared time leaves it be.
    void reviewOfARecording() {
        using station::session::Direction;
        using station::session::RowStatus;
        auto recording = std::make_unique<station::ccd::RecordingHistory>();
        const std::vector<station::session::SessionRow> rows = {
            {10'000'000, Direction::Rx, RowStatus::Ok, "71", "4095,0,"},
            {10'000'000, Direction::Rx, RowStatus::Ok, "78", "9"},
            {12'000'000, Direction::Rx, RowStatus::Ok, "71", "1,x,"},
            {12'000'000, Direction::Rx, RowStatus::Ok, "78", "9"},
            {14'000'000, Direction::Tx, RowStatus::Ok, "71", "0,0,"},
            {14'000'000, Direction::Rx, RowStatus::Ok, "71", "1365,0,"},
        };
        for (const auto& row : rows)
            recording->Add(row);
        recording->Finish();
        CcdHistoryWindow review(stand->Context(), std::move(recording), &stand->MainWindow());
        review.show();
        QVERIFY(QTest::qWaitForWindowExposed(&review));
        QVERIFY(review.IsReview());
        QVERIFY(review.ShowsTimeRange());
        QCOMPARE(review.RangeLo(), Micros(9'999'999));
        QCOMPARE(review.RangeHi(), Micros(14'000'000));
        QCOMPARE(review.Rows().Total(), std::uint64_t{2});
        QVERIFY(review.findChild<QLabel*>("CcdHistoryStatus")->text().contains("1 skipped"));
        QVERIFY(!pauseOf(&review, "ActionCcdHistoryPause")->isVisible());
        // The whole recording: the newest scan on the top row, the first on
        // the bottom one.
        QImage image = review.ImageView()->grab().toImage();
        QCOMPARE(FirstSample(image, 0), qRgb(85, 85, 85));
        QCOMPARE(FirstSample(image, image.height() - 1), qRgb(255, 255, 255));

        const int h = review.ImageView()->height();
        constexpr Micros s = 1'000'000;
        const Micros hi = 16'500'000, lo = hi - h * s;
        QSignalSpy told(&review, &CcdHistoryWindow::cursorTimeChanged);
        QSignalSpy zoomed(&review, &CcdHistoryWindow::timeRangeChanged);
        review.SetTimeRange(lo, hi);
        review.SetCursorTime(14'000'000); // in (13.5 s, 14.5 s]: row 2
        QCOMPARE(review.CursorRow(), 2);
        QVERIFY(review.ProfileRow() != nullptr);
        QCOMPARE(review.ProfileRow()->raw[0], std::uint16_t(1365));
        QVERIFY(review.findChild<QLabel*>("CcdHistoryStatus")->text().contains("at 14.00 s"));
        QCOMPARE(told.size(), 0);
        QCOMPARE(zoomed.size(), 0);
        moveMouse(review.ImageView(), 9);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.at(0).at(0).toLongLong(), qint64(hi - 9500 * s / 1000));
        review.ZoomAt(0, 0.5);
        QCOMPARE(zoomed.size(), 1);
        QCOMPARE(zoomed.at(0).at(0).toLongLong(), qint64(hi - h * s / 2));

        // The live windows' pause does not reach it.
        dashboard->Open();
        QVERIFY(QTest::qWaitForWindowExposed(dash()));
        pauseFrom("dashboard", true);
        QCOMPARE(review.RangeHi(), hi);
        QVERIFY(!review.Paused());
    }
};

QTEST_MAIN(TestCcdHistoryTime)
#include "tst_ccd_history_time.moc"
