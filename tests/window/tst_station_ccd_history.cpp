// The CCD history window in the whole station, offscreen, beside a scripted
// loopback robot: its entry points (Ctrl+H, the station menu,
// --ccd-history), the image fed by the tap with the CCD box unticked (the
// CCD window left undrawn), and Esc as Stop on the wire. The settings live
// in a temporary config directory.
#include "app/station_options.h"
#include "ccd/ccd_history_window.h"
#include "ccd/unit2.h"
#include "station_fixture.h"
#include "test_files.h"
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <cmath>

using station::ccd::CcdHistoryWindow;

namespace {

// A scan whose raw line is `level` everywhere but a dark run at samples 60
// to 69, with its edges and centre there; `lost` makes its deglitched line
// all floor.
std::vector<std::string> Scan(int level, bool lost = false) {
    std::string raw, bits;
    for (int i = 1; i <= 128; ++i) {
        const bool line = i >= 60 && i <= 69;
        raw += std::to_string(line ? 0 : level) + ",";
        bits += (line && !lost) ? "0," : "1,";
    }
    return {"71/" + raw, "72/" + bits, "73/" + bits, "74/69", "75/60", "76/65", "77/1", "78/2000"};
}

} // namespace

class TestCcdHistoryStation : public QObject, protected StationFixture {
    Q_OBJECT

    ConfigHome config_;

    CcdHistoryWindow* history() const { return form->findChild<CcdHistoryWindow*>(); }

    // The scans, one after the other, delivered to the window.
    bool deliverScans(const std::vector<std::vector<std::string>>& scans) {
        QStringList payloads;
        for (const auto& scan : scans)
            for (const std::string& p : scan)
                payloads << QString::fromStdString(p);
        return deliver(payloads);
    }
    // The picked entry of the station menu (right-click on the background).
    bool pickFromStationMenu(const QString& name) {
        return RightClickAndPick(form.get(), QPoint(600, 450), name).picked;
    }
    // The image as shown, one pixel row per image row.
    QImage shownImage() const {
        return history()->ImageView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The pixel shown for sample `index` (1..128) on image row `row`.
    static QRgb sampleAt(const QImage& image, int index, int row) {
        const int x = ((index - 1) * image.width() + image.width() / 2) / 128;
        return image.pixel(x, row) | 0xff000000u;
    }

private slots:
    void initTestCase() { QVERIFY(config_.install()); }
    void init() {
        config_.removeSettings();
        setUpStation();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup() { tearDownStation(); }

    // Every entry opens it; none sends anything to the robot.
    void openedByEveryEntry_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("Ctrl+H in a parameter field") << "ctrl-h field";
        QTest::newRow("Ctrl+H on a motion button") << "ctrl-h button";
        QTest::newRow("the station menu") << "menu";
        QTest::newRow("--ccd-history") << "option";
    }

    void openedByEveryEntry() {
        QFETCH(QString, entry);
        QVERIFY(connectRobot());
        robot->clearReceived();
        QVERIFY(history() == nullptr);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        if (entry == "ctrl-h field") {
            form->Field("31")->setFocus();
            QTest::keyClick(form->Field("31"), Qt::Key_H, Qt::ControlModifier);
            QCOMPARE(form->Field("31")->text(), QString()); // nothing typed
        } else if (entry == "ctrl-h button") {
            form->BtnForward->setFocus();
            QTest::keyClick(form->BtnForward, Qt::Key_H, Qt::ControlModifier);
        } else if (entry == "menu") {
            QVERIFY(pickFromStationMenu("Action_ccd-history"));
        } else {
            station::app::StationOptions options;
            options.ccdHistory = true;
            form->ApplyStartOptions(options);
            QCoreApplication::processEvents();
        }
        QVERIFY(history() != nullptr);
        QTRY_VERIFY(history()->isVisible());
        QCOMPARE(history()->windowTitle(), QString("CCD history"));
        for (int i = 0; i < 20; ++i) {
            form->TimerTimer(form->Timer);
            QCoreApplication::processEvents();
        }
        QCOMPARE(QString::fromStdString(robot->received()), QString());
        QVERIFY(!LogLines(*form).join('\n').contains("send:"));
        QVERIFY(reports.isEmpty());
    }

    // With the CCD box unticked the CCD window draws nothing, and the history
    // still shows every scan, newest at the top: grey by level, the dots,
    // the tint of the scan without a line.
    void fedByTheTapWithTheCcdBoxUnticked() {
        TForm2 ccd;
        form->Form2 = &ccd;
        QVERIFY(!form->CheckBoxCCD->isChecked());
        form->StationAction("ccd-history")->trigger();
        QVERIFY(history() != nullptr);
        QVERIFY(connectRobot());
        QVERIFY(deliverScans({Scan(4095), Scan(2730, true), Scan(1365)}));
        history()->Feed().Sync();
        history()->Refresh();
        const QImage image = shownImage();
        // Row 0 is the newest scan (level 1365, grey 85), row 2 the oldest.
        QCOMPARE(sampleAt(image, 1, 0), qRgb(85, 85, 85));
        QCOMPARE(sampleAt(image, 64, 0), qRgb(0, 0, 0));
        QCOMPARE(sampleAt(image, 60, 0), station::ccd::kFallingDot);
        QCOMPARE(sampleAt(image, 65, 0), station::ccd::kCentreDot);
        QCOMPARE(sampleAt(image, 69, 0), station::ccd::kRisingDot);
        QCOMPARE(sampleAt(image, 128, 1), qRgb(213, 213, 85)); // grey 170, tinted
        QCOMPARE(sampleAt(image, 1, 2), qRgb(255, 255, 255));
        QCOMPARE(sampleAt(image, 1, 3), station::ccd::kNoRow);
        // The toggle: the deglitched line instead (1 white, 0 black).
        history()->SetLayer(station::ccd::HistoryLayer::Deglitched);
        const QImage deglitched = shownImage();
        QCOMPARE(sampleAt(deglitched, 1, 0), qRgb(255, 255, 255));
        QCOMPARE(sampleAt(deglitched, 62, 0), qRgb(0, 0, 0));
        // The CCD window was never drawn.
        QVERIFY(!ccd.ImageOrigin->hasPicture());
        QVERIFY(!ccd.ImageGlitch->hasPicture());
        QVERIFY(reports.isEmpty());
        // The profile is the newest scan's; at the cursor, the row under it.
        QCOMPARE(history()->ProfileRow()->raw[0], std::uint16_t(1365));
        history()->SetCursorRow(2);
        QCOMPARE(history()->ProfileRow()->raw[0], std::uint16_t(4095));
        history()->SetCursorRow(1);
        QVERIFY(history()->ProfileRow()->lineLost);
        QVERIFY(history()->findChild<QLabel*>("CcdHistoryStatus")->text().contains("no line"));
        form->Form2 = nullptr;
    }

    // Esc in the history is 停止G: the same frame, the same log line.
    void escSendsStop() {
        QVERIFY(connectRobot());
        form->Field("22")->setText("42");
        form->StationAction("ccd-history")->trigger();
        history()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(history()));
        QTest::keyClick(history(), Qt::Key_Escape);
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("A0/0")));
        QCOMPARE(form->Field("22")->text(), QString("0"));
        QCOMPARE(LogLines(*form), (QStringList{"connect success", "send: A0/0"}));
    }
};

QTEST_MAIN(TestCcdHistoryStation)
#include "tst_station_ccd_history.moc"
