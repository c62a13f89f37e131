// The CCD history and the dashboard on one time in the whole station, fed
// by the scripted loopback robot: with STATION_SCREENSHOT_DIR set (under
// Xvfb), the two side by side, paused, the cursor in both, and a
// recording's history on its own.
#include "ccd/ccd_history_feature.h"
#include "ccd/ccd_history_window.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/plot_rows.h"
#include "station_fixture.h"
#include "test_files.h"
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <string>

using station::ccd::CcdHistoryWindow;
using Micros = station::session::Micros;

class TestCcdHistoryStationTime : public QObject, protected StationFixture {
    Q_OBJECT

    ConfigHome config_;

    DashboardWindow* dash() const { return form->Dashboard().Window(); }
    CcdHistoryWindow* history() const { return form->CcdHistoryFeature().Window(); }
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
        form->Dashboard().Open();
        form->CcdHistoryFeature().Open();
        return QTest::qWaitForWindowExposed(dash()) && QTest::qWaitForWindowExposed(history());
    }

private slots:
    void initTestCase() { QVERIFY(config_.install()); }
    void init() {
        setUpStation();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup() { tearDownStation(); }

    // With STATION_SCREENSHOT_DIR set (under Xvfb): the dashboard and the
    // history side by side, fed by the robot, paused, the cursor in both.
    void screenshotSideBySide() {
        const QByteArray dir = qgetenv("STATION_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set STATION_SCREENSHOT_DIR to take the screenshot");
        pointAtRobot();
        form->OpenLink();
        QVERIFY(robot->waitForClient(1));
        form->Dashboard().Open("13");
        form->CcdHistoryFeature().Open();
        QVERIFY(openBoth());
        form->move(0, 0);
        dash()->setGeometry(10, 440, 1060, 540);
        dash()->SetViewSeconds(4);
        history()->setGeometry(1080, 20, 510, 960);
        // Three seconds of a line that wanders, and field 13 with it.
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; clock.elapsed() < 3000; ++n) {
            const int centre = 64 + int(std::lround(40 * std::sin(n / 15.0)));
            std::string raw, bits;
            for (int i = 1; i <= 128; ++i) {
                const bool line = std::abs(i - centre) <= 5 && (n / 40) % 4 != 3;
                raw += std::to_string(line ? 400 : 3000 + 8 * (i % 13)) + ",";
                bits += line ? "0," : "1,";
            }
            robot->send(
                Frames({"71/" + raw, "72/" + bits, "73/" + bits, "74/" + std::to_string(centre + 5),
                        "75/" + std::to_string(centre - 5), "76/" + std::to_string(centre),
                        "78/2000", "13/" + std::to_string(centre)}));
            for (int k = 0; k < 3; ++k) {
                form->TimerTimer(form->Timer);
                QTest::qWait(5);
            }
        }
        pauseFrom("dashboard", true);
        dash()->SetCursorTime((dash()->ViewLo() * 1 + dash()->ViewHi() * 3) / 4);
        for (int i = 0; i < 10; ++i)
            QTest::qWait(40);
        QVERIFY(history()->CursorRow() >= 0);
        const QImage shot = QApplication::primaryScreen()->grabWindow(0).toImage();
        QVERIFY(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath("ccd-history-time.png")));

        // A recording's history on its own: ten seconds of a wandering line
        // at 50 scans a second, lost for a second in the middle.
        using station::session::Direction;
        using station::session::RowStatus;
        auto recording = std::make_unique<station::ccd::RecordingHistory>();
        for (int n = 0; n < 500; ++n) {
            const Micros t = Micros{n} * 20'000;
            const int centre = 64 + int(std::lround(40 * std::sin(n / 40.0)));
            const bool lost = n >= 240 && n < 290;
            std::string raw, bits;
            for (int i = 1; i <= 128; ++i) {
                const bool line = !lost && std::abs(i - centre) <= 5;
                raw += std::to_string(line ? 400 : 3000) + ",";
                bits += line ? "0," : "1,";
            }
            for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                     {"71", raw}, {"73", bits}, {"76", std::to_string(centre)}, {"78", "2000"}})
                recording->Add({t, Direction::Rx, RowStatus::Ok, key, value});
        }
        recording->Finish();
        CcdHistoryWindow review(form->Context(), std::move(recording), form.get());
        review.setGeometry(100, 100, 520, 700);
        review.show();
        QVERIFY(QTest::qWaitForWindowExposed(&review));
        review.SetCursorTime(5'000'000);
        QTest::qWait(100);
        QVERIFY(review.grab().save(
            QDir(QString::fromLocal8Bit(dir)).filePath("ccd-history-review.png")));
    }
};

QTEST_MAIN(TestCcdHistoryStationTime)
#include "tst_station_ccd_history_time.moc"
