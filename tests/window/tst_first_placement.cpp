// The dashboard and the CCD history opened for the first time (no settings
// file), on a small screen: each placed whole on the screen, and clear of
// the main window, of the CCD window when it is shown, and of each other,
// whichever opens first; the overlay of responses placed as they are. The offscreen screen is 1366
// x 768, or the size PLACEMENT_SCREEN gives ("1920x1080"), set before the application starts.
#include "ccd/ccd_history_feature.h"
#include "ccd/ccd_history_window.h"
#include "ccd/unit2.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/response_overlay_window.h"
#include "dashboard/responses_panel.h"
#include "placement/window_placement.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QSize ScreenSize() {
    const QByteArray given = qgetenv("PLACEMENT_SCREEN");
    const QList<QByteArray> parts = given.split('x');
    if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0)
        return {parts[0].toInt(), parts[1].toInt()};
    return {1366, 768};
}

// Where a window lies with its frame: as the window manager framed it, or,
// before that, with the room the placement leaves for one.
QRect Frame(const QWidget& window) {
    QRect frame = window.frameGeometry();
    if (frame == window.geometry())
        frame.setSize(frame.size() + station::placement::kFrameAllowance);
    return frame;
}

QString Text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestFirstPlacement : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<TForm2> ccd_;

private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }
    void init() {
        QFile::remove(config_.filePath("robot-station/robot-station.ini"));
        form_ = std::make_unique<TForm1>();
        ccd_ = std::make_unique<TForm2>();
        form_->Form2 = ccd_.get();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void cleanup() {
        form_.reset();
        ccd_.reset();
    }

    void clearOfEachOther_data() {
        QTest::addColumn<bool>("historyFirst");
        QTest::addColumn<bool>("ccdShown");
        QTest::newRow("dashboard, then history") << false << false;
        QTest::newRow("history, then dashboard") << true << false;
        QTest::newRow("CCD window shown, dashboard, history") << false << true;
        QTest::newRow("CCD window shown, history, dashboard") << true << true;
    }
    void clearOfEachOther() {
        QFETCH(bool, historyFirst);
        QFETCH(bool, ccdShown);
        const QRect screen = form_->screen()->availableGeometry();
        QCOMPARE(screen.size(), ScreenSize());
        if (ccdShown) {
            form_->CheckBoxCCDClick(nullptr);
            QVERIFY(QTest::qWaitForWindowExposed(ccd_.get()));
        }
        if (historyFirst)
            form_->CcdHistoryFeature().Open();
        form_->Dashboard().Open();
        if (!historyFirst)
            form_->CcdHistoryFeature().Open();
        QWidget* history = form_->CcdHistoryFeature().Window();
        QWidget* dashboard = form_->Dashboard().Window();
        QVERIFY(QTest::qWaitForWindowExposed(history));
        QVERIFY(QTest::qWaitForWindowExposed(dashboard));

        QList<std::pair<QString, QRect>> shown{{"main", Frame(*form_)},
                                               {"dashboard", Frame(*dashboard)},
                                               {"history", Frame(*history)}};
        if (ccdShown)
            shown.push_back({"CCD", Frame(*ccd_)});
        for (const auto& [name, frame] : shown)
            if (name == "dashboard" || name == "history")
                QVERIFY2(screen.contains(frame), qPrintable(name + " at " + Text(frame)));
        // Every added window clear of every other window. The CCD window
        // stands where it is specified, over the main window's corner and
        // partly off a small screen: only its part on the screen counts.
        for (qsizetype i = 0; i < shown.size(); ++i)
            for (qsizetype j = i + 1; j < shown.size(); ++j) {
                if (shown[i].first == "main" && shown[j].first == "CCD")
                    continue;
                const QRect a = shown[i].second & screen, b = shown[j].second & screen;
                QVERIFY2(!a.intersects(b), qPrintable(shown[i].first + " at " + Text(a) + ", " +
                                                      shown[j].first + " at " + Text(b)));
            }
    }

    // The dashboard's overlay of responses, first opened: whole on the
    // screen, at no less than its least size, and, where the screen has
    // room (1920 x 1080), clear of the main window and the dashboard.
    void overlayPlacedAsTheDashboard() {
        const QRect screen = form_->screen()->availableGeometry();
        form_->Dashboard().Open();
        QWidget* dashboard = form_->Dashboard().Window();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard));
        QWidget* overlay = form_->Dashboard().Window()->Responses()->OpenOverlay();
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        const QRect frame = Frame(*overlay);
        QVERIFY2(screen.contains(frame), qPrintable(Text(frame)));
        QVERIFY2(
            overlay->width() >= station::dashboard::ResponseOverlayWindow::kLeastSize.width() &&
                overlay->height() >= station::dashboard::ResponseOverlayWindow::kLeastSize.height(),
            qPrintable(Text(frame)));
        if (screen.width() >= 1920 && screen.height() >= 1080)
            for (const auto& [name, other] : {std::pair{QString("main"), Frame(*form_)},
                                              std::pair{QString("dashboard"), Frame(*dashboard)}})
                QVERIFY2(!frame.intersects(other), qPrintable("overlay at " + Text(frame) + ", " +
                                                              name + " at " + Text(other)));
    }
};

int main(int argc, char** argv) {
    // The offscreen screen's size comes from a configuration file named on
    // the platform's arguments.
    QTemporaryDir platformDir;
    const QSize size = ScreenSize();
    QFile file(platformDir.filePath("offscreen.json"));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QString(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, )"
                       R"("height": %2}]})")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file.fileName()));
    QApplication app(argc, argv);
    TestFirstPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_first_placement.moc"
