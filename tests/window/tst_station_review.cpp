// The review in the whole station, offscreen, beside the scripted loopback
// robot: Ctrl+E in the main window opens it and sends nothing, and Esc in
// the review and in the CCD history of a recording is Stop on the wire.
#include "byte_strings.h"
#include "ccd/ccd_history_window.h"
#include "dashboard/plot_rows.h"
#include "loopback_robot.h"
#include "protocol/frame.h"
#include "qtext/translations.h"
#include "review/recording.h"
#include "review/review_feature.h"
#include "review/review_window.h"
#include "review_runs.h"
#include "station_fixture.h"
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

using station::ccd::CcdHistoryWindow;
using Micros = station::ccd::Micros;
using namespace review_runs;

class TestReviewStation : public QObject, protected StationFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    QString write(const QString& name, const std::string& bytes) {
        const QString path = dir->filePath(name);
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }
    ReviewWindow* open(const QString& a, const QString& b = {}) {
        form->Review().Open(a, b);
        ReviewWindow* w = form->Review().Window();
        if (w != nullptr && !QTest::qWaitFor([w] { return !w->IsLoading(); }, 20000))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase() {
        // The screenshot shows the added texts as the operator's locale has
        // them (the station's own start does the same).
        if (!qEnvironmentVariableIsEmpty("REVIEW_CCD_SCREENSHOT"))
            station::qtext::InstallTranslations(QLocale::system());
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", dir->filePath("config").toUtf8());
        qputenv("XDG_CACHE_HOME", dir->filePath("cache").toUtf8()); // the indexes
        setUpStation();
    }
    void cleanup() {
        tearDownStation();
        dir.reset();
    }

    // Ctrl+E, where the letters drive (a motion button has the focus), opens
    // the review and its file dialog, and sends nothing to the robot.
    void ctrlEOpensTheReviewAndSendsNothing() {
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        form->BtnForward->setFocus();
        QTest::keyClick(form->BtnForward, Qt::Key_E, Qt::ControlModifier);
        ReviewWindow* w = form->Review().Window();
        QVERIFY(w != nullptr);
        QTRY_VERIFY(w->isVisible());
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = w->findChild<QFileDialog*>("ReviewFileDialog")) != nullptr);
        dialog->reject();
        QCOMPARE(wire(), QByteArray());
        QCOMPARE(reports, QStringList());
    }

    // Run A's scans (read in the same pass as the rest) open as a CCD
    // history image from the tool bar; the cursors and the time ranges of
    // the two windows follow each other both ways; Esc in it is Stop.
    void ccdHistoryOfTheRecording() {
        QVERIFY(connectRobot());
        std::string text = StepRun(2.0, "B1/40", 1, 4, "25");
        text += ScanRows(4.01, 4095) + ScanRows(4.02, 2048) + ScanRows(4.03, 1000, true);
        ReviewWindow* w = open(write("ccd.csv", text));
        QVERIFY(w != nullptr);
        QVERIFY2(w->Messages().isEmpty(), qPrintable(w->Messages().join('\n')));
        QVERIFY(w->CcdHistory() == nullptr);
        auto* action = w->findChild<QAction*>("ActionReviewCcdHistory");
        QVERIFY(action != nullptr);
        action->trigger();
        CcdHistoryWindow* ccd = w->CcdHistory();
        QVERIFY(ccd != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(ccd));
        QVERIFY(ccd->IsReview());
        QCOMPARE(ccd->Rows().Total(), std::uint64_t{3});
        QCOMPARE(ccd->Rows().At(1)->time, Micros(4'020'000));
        QCOMPARE(ccd->Rows().At(1)->rising, std::int16_t(69));
        QVERIFY(!ccd->Rows().At(1)->lineLost && ccd->Rows().At(2)->lineLost);

        // The review's view range is the history's: each scan's grey (the
        // lost one tinted) a few pixel rows above its time.
        w->SetViewRange(3'990'000, 4'040'000);
        QCOMPARE(ccd->RangeLo(), Micros(3'990'000));
        QCOMPARE(ccd->RangeHi(), Micros(4'040'000));
        const QImage image = ccd->ImageView()->grab().toImage();
        const int h = image.height();
        const int axis = std::min(CcdHistoryWindow::kAxisWidth, image.width() / 4);
        const int column = axis + (image.width() - axis) / 256; // sample 1
        auto rowAt = [h](Micros t) { return int((4'040'000 - t) * h / 50'000); };
        QCOMPARE(image.pixel(column, rowAt(4'012'000)) | 0xff000000u, Grey(4095));
        QCOMPARE(image.pixel(column, rowAt(4'022'000)) | 0xff000000u, Grey(2048));
        QCOMPARE(image.pixel(column, rowAt(4'032'000)) | 0xff000000u, Tinted(1000));

        // Zoomed in the history: the review shows the same range.
        ccd->ZoomAt(h / 2, 0.5);
        QCOMPARE(w->ViewLo(), ccd->RangeLo());
        QCOMPARE(w->ViewHi(), ccd->RangeHi());
        QVERIFY(w->ViewHi() - w->ViewLo() < 50'000);

        // The review's cursor puts the history's, on the scan then in effect.
        w->SetCursorTime(4'025'000);
        QCOMPARE(ccd->CursorTime(), std::optional<Micros>(4'025'000));
        QVERIFY(ccd->ProfileRow() != nullptr);
        QCOMPARE(ccd->ProfileRow()->raw[0], std::uint16_t(2048));
        // The history's cursor, as the mouse puts it, puts the review's.
        ccd->SetCursorRow(h / 4);
        QVERIFY(ccd->CursorTime().has_value());
        QVERIFY(*ccd->CursorTime() != 4'025'000);
        QCOMPARE(w->Plots()->CursorTime(), ccd->CursorTime());
        QCOMPARE(w->InEffectTable()->property("atTime").toLongLong(), qint64(*ccd->CursorTime()));

        // The action again shows the same window.
        ccd->hide();
        action->trigger();
        QCOMPARE(w->CcdHistory(), ccd);
        QVERIFY(ccd->isVisible());

        if (const QByteArray shot = qgetenv("REVIEW_CCD_SCREENSHOT"); !shot.isEmpty()) {
            w->setGeometry(0, 0, 1050, 900);
            ccd->setGeometry(1060, 0, 520, 900);
            w->SetViewRange(3'990'000, 4'040'000);
            w->SetCursorTime(4'025'000);
            w->Redraw();
            QTest::qWait(300);
            QVERIFY(QApplication::primaryScreen()->grabWindow(0).toImage().save(
                QString::fromLocal8Bit(shot)));
        }
        ccd->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ccd));
        QTest::keyClick(ccd->ImageView(), Qt::Key_Escape);
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("A0/0")));
        QCOMPARE(reports, QStringList());
    }

    // Ctrl+N in the review is the review's note into the recording shown
    // (the station's live note chord is taken out of that window, else the
    // two would be ambiguous and neither would fire); the main window keeps
    // the live one.
    void ctrlNInTheReviewNotesTheRecordingShown() {
        // Recording: the live note chord is enabled.
        qputenv("XDG_DATA_HOME", dir->filePath("data").toUtf8());
        form->StationAction("record")->trigger();
        QVERIFY(form->StationAction("note")->isEnabled());
        const QString path = write("a.csv", StepRun(2.0, "B1/40", 1, 4, "25"));
        ReviewWindow* w = open(path);
        QVERIFY(w != nullptr);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->SetCursorTime(1'500'000);
        QTest::keyClick(w->Plots()->Plot(), Qt::Key_N, Qt::ControlModifier);
        QInputDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = w->findChild<QInputDialog*>("ReviewNoteDialog")) != nullptr);
        dialog->setTextValue(QStringLiteral(u"增益 0.15 太大"));
        dialog->accept();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(
            f.readAll().endsWith(QStringLiteral(u"1.500000,note,,增益 0.15 太大,ok\n").toUtf8()));
        QVERIFY(form->actions().contains(form->StationAction("note")));
        QVERIFY(!w->actions().contains(form->StationAction("note")));
        form->StationAction("record")->trigger();
        QCOMPARE(reports, QStringList());
    }

    void escInTheWindowSendsStop() {
        QVERIFY(connectRobot());
        form->Review().Open();
        ReviewWindow* w = form->Review().Window();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w->Plots()->Plot(), Qt::Key_Escape);
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("A0/0")));
        QVERIFY(w->isVisible());
    }
};

QTEST_MAIN(TestReviewStation)
#include "tst_station_review.moc"
