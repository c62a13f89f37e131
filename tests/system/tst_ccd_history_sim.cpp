// The CCD history against the simulated robot binary following its line: the
// station connected and the history opened from the command line, the CCD
// box ticked, patrol on. The history holds the scans as the CCD window draws
// them, its newest row shows the line where the robot reports it, and
// nothing is reported as an error. With CCD_HISTORY_SCREENSHOT=<file.png>
// the test saves the history beside the CCD window, and the whole screen as
// <file.png>.screen.png (run it under Xvfb with
// QT_QPA_PLATFORM=xcb to see the real thing).
#include "app/station_options.h"
#include "ccd/ccd_history_window.h"
#include "ccd/unit2.h"
#include "sim_station.h"
#include "ui/unit1.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include <memory>

using station::ccd::CcdHistoryWindow;

class TestCcdHistorySim : public QObject, SimStationFixture {
    Q_OBJECT

    std::unique_ptr<TForm2> ccd_;

private slots:
    void initTestCase() { QVERIFY(startSim()); }
    void cleanupTestCase() {
        tearDownSim(); // the main window first: it points at the CCD window
        ccd_.reset();
    }

    void followingTheLine() {
        form = std::make_unique<TForm1>();
        ccd_ = std::make_unique<TForm2>();
        form->Form2 = ccd_.get();
        station::app::StationOptions options;
        options.ccdHistory = true;
        startStation(options);
        QTRY_COMPARE(form->MemoReceive->toPlainText(), QString("connect success"));
        auto* history = form->findChild<CcdHistoryWindow*>();
        QVERIFY(history != nullptr);
        QTRY_VERIFY(history->isVisible());
        form->CheckBoxCCD->click();
        // Patrol: the robot follows its line.
        form->EditSend->setText("A8/1");
        QTest::keyClick(form->EditSend, Qt::Key_Return);
        QTest::qWait(3000);
        history->Feed().Sync();
        history->Refresh();

        const station::ccd::History& rows = history->Feed().Rows();
        QVERIFY2(rows.Total() > 50, qPrintable(QString::number(rows.Total())));
        QCOMPARE(history->Feed().Malformed(), std::uint64_t{0});
        std::uint64_t found = 0;
        for (std::uint64_t n = rows.First(); n < rows.Total(); ++n) {
            const station::ccd::HistoryRow& row = *rows.At(n);
            QCOMPARE(int(row.rawCount), 128);
            QCOMPARE(int(row.deglitchedCount), 128);
            QVERIFY(row.threshold >= 0);
            found += row.lineLost ? 0 : 1;
        }
        // The line is in view most of the time on its track.
        QVERIFY2(found * 2 > rows.Size(), qPrintable(QString::number(found)));
        // The newest row's centre dot stands at the reported centre.
        const station::ccd::HistoryRow& newest = *rows.At(rows.Total() - 1);
        const QImage image = history->ImageView()->grab().toImage();
        const int x = ((newest.centre - 1) * image.width() + image.width() / 2) / 128;
        QCOMPARE(image.pixel(x, 0) | 0xff000000u, station::ccd::kCentreDot);
        // The CCD window drew its passes from the same stream.
        QVERIFY(ccd_->ImageOrigin->hasPicture());
        QVERIFY(ccd_->ImageGlitch->hasPicture());

        if (const QByteArray path = qgetenv("CCD_HISTORY_SCREENSHOT"); !path.isEmpty()) {
            const QPixmap left = history->grab(), right = ccd_->grab();
            QImage both(left.width() + right.width() + 10, std::max(left.height(), right.height()),
                        QImage::Format_RGB32);
            both.fill(Qt::darkGray);
            QPainter painter(&both);
            painter.drawPixmap(0, 0, left);
            painter.drawPixmap(left.width() + 10, 0, right);
            painter.end();
            QVERIFY(both.save(QString::fromLocal8Bit(path)));
            // And the whole screen, to see where the windows stand.
            ccd_->show();
            QTest::qWait(300);
            QVERIFY(history->screen()->grabWindow(0).save(QString::fromLocal8Bit(path) +
                                                          ".screen.png"));
        }
        QCOMPARE(reports, QStringList());
    }
};

QTEST_MAIN(TestCcdHistorySim)
#include "tst_ccd_history_sim.moc"
