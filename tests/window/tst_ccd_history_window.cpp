// The CCD history window offscreen, on the stand-in station: a malformed
// value as a notice, pause, the image ring across its wrap, and its
// geometry in the settings (a temporary config directory). Its entry points
// in the main window, the CCD window left undrawn and Esc as Stop on the
// wire are in tst_station_ccd_history.cpp.
#include "app/station_options.h"
#include "ccd/ccd_history_feature.h"
#include "ccd/ccd_history_window.h"
#include "stand_in_station.h"
#include "test_files.h"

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
#include <memory>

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

class TestCcdHistoryWindow : public QObject {
    Q_OBJECT

    ConfigHome config_;
    std::unique_ptr<StandInStation> stand;
    std::unique_ptr<station::ccd::CcdHistory> feature;

    // A station afresh, with the CCD history made from its context.
    void setUpStation() {
        feature.reset();
        stand = std::make_unique<StandInStation>();
        feature = std::make_unique<station::ccd::CcdHistory>(stand->Context());
    }
    void tearDownStation() {
        feature.reset();
        stand.reset();
    }

    CcdHistoryWindow* history() const { return feature->Window(); }

    // The scans, one after the other, taken as the poll tick takes them.
    bool deliverScans(const std::vector<std::vector<std::string>>& scans) {
        QStringList payloads;
        for (const auto& scan : scans)
            for (const std::string& p : scan)
                payloads << QString::fromStdString(p);
        return stand->Receive(payloads);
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
        stand->MainWindow().show();
        QVERIFY(QTest::qWaitForWindowExposed(&stand->MainWindow()));
    }
    void cleanup() { tearDownStation(); }

    // A malformed value: no error box (the CCD box is unticked), one log
    // line however often it comes, the count in the status bar, the rows
    // around it kept.
    void malformedValueIsANotice() {
        stand->StationAction("ccd-history")->trigger();
        stand->OpenLink();
        QVERIFY(deliverScans({Scan(100), {"71/1,x,", "78/5"}, Scan(200), {"71/1,x,", "78/5"}}));
        history()->Feed().Sync();
        history()->Refresh();
        QVERIFY(stand->Reports().isEmpty());
        const QStringList log = stand->LogLines();
        QCOMPARE(log.filter("CCD history:").size(), 1);
        QVERIFY(history()->findChild<QLabel*>("CcdHistoryStatus")->text().contains("2 skipped"));
        QCOMPARE(history()->Feed().Rows().Total(), std::uint64_t{2});
        QCOMPARE(history()->Feed().Rows().At(1)->raw[0], std::uint16_t(200));
    }

    // Paused, the image holds still while the scans are kept; resumed, it
    // shows them all.
    void pauseKeepsTheScans() {
        stand->StationAction("ccd-history")->trigger();
        stand->OpenLink();
        QVERIFY(deliverScans({Scan(4095)}));
        history()->Feed().Sync();
        history()->Refresh();
        history()->SetPaused(true);
        QVERIFY(deliverScans({Scan(0), Scan(1365)}));
        history()->Feed().Sync(); // the scans are in the history, not on show
        QVERIFY(!history()->Refresh());
        QCOMPARE(sampleAt(shownImage(), 1, 0), qRgb(255, 255, 255));
        history()->SetPaused(false);
        const QImage image = shownImage();
        QCOMPARE(sampleAt(image, 1, 0), qRgb(85, 85, 85));
        QCOMPARE(sampleAt(image, 1, 1), qRgb(0, 0, 0));
        QCOMPARE(sampleAt(image, 1, 2), qRgb(255, 255, 255));
    }

    // The image ring across its wrap, written a refresh at a time, and
    // zoomed out: image row r shows the newest scan of its group, the
    // newest group at the top.
    void imageRowsAcrossTheRingsWrap_data() {
        QTest::addColumn<int>("perRow");
        QTest::newRow("one scan per row") << 1;
        QTest::newRow("four scans per row") << 4;
    }
    void imageRowsAcrossTheRingsWrap() {
        QFETCH(int, perRow);
        stand->StationAction("ccd-history")->trigger();
        history()->resize(500, 700);
        history()->SetScansPerRow(perRow);
        station::ccd::HistoryFeed& feed = history()->Feed();
        // Scan n holds level n * 7 mod 4096 in its first sample.
        auto offer = [&feed](int from, int to) {
            for (int n = from; n < to; ++n) {
                const std::string level = std::to_string(n * 7 % 4096) + ",";
                feed.Offer("71", level, n);
                feed.Offer("78", "1", n);
            }
            feed.Sync();
        };
        // Refreshes before, across and after image row 2,048, where the
        // ring wraps.
        const int total = 2140 * perRow + 3;
        offer(0, 2000 * perRow);
        history()->Refresh();
        offer(2000 * perRow, 2100 * perRow + 3);
        history()->Refresh();
        offer(2100 * perRow + 3, total);
        history()->Refresh();
        const QImage image = shownImage();
        QVERIFY(image.height() >= 300);
        const int newestGroup = (total - 1) / perRow;
        for (int r = 0; r < image.height(); ++r) {
            const int scan = std::min((newestGroup - r) * perRow + perRow - 1, total - 1);
            const int grey = int(std::lround(scan * 7 % 4096 * 255.0 / 4095.0));
            QCOMPARE(qRed(sampleAt(image, 1, r)), grey);
        }
    }

    // Opened and closed where it was placed, it writes no settings file;
    // resized, its geometry is remembered for the next station.
    void geometryRememberedOnlyWhenChanged() {
        stand->StationAction("ccd-history")->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(history()));
        history()->close();
        QVERIFY(!QFile::exists(config_.settingsFile()));
        stand->StationAction("ccd-history")->trigger();
        history()->resize(700, 650);
        history()->close();
        QVERIFY(QFile::exists(config_.settingsFile()));
        tearDownStation();
        setUpStation();
        stand->StationAction("ccd-history")->trigger();
        QCOMPARE(history()->size(), QSize(700, 650));
    }
};

QTEST_MAIN(TestCcdHistoryWindow)
#include "tst_ccd_history_window.moc"
