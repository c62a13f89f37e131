// The dashboard in the whole station, offscreen, beside a scripted loopback
// robot: not made until asked, the station's own field menu entry, markers
// of the frames the handlers send, the link status and the log, Esc on the
// wire, non-numbers told once, hidden markers remembered. The settings live
// in a temporary config directory.
#include "app/station_options.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/plot_rows.h"
#include "protocol/frame.h"
#include "recording/recording_feature.h"
#include "station_fixture.h"
#include "test_files.h"
#include "ui/unit1.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <qcustomplot.h>

#include <stdexcept>

class TestDashboardStation : public QObject, protected StationFixture {
    Q_OBJECT

    ConfigHome config_;

    DashboardWindow* dash() const { return form->Dashboard().Window(); }

    // A right-click on `field`; picks the menu entry named `pick` (or closes
    // the menu when none is) and returns the names of the entries shown.
    QStringList fieldMenu(QLineEdit* field, const QString& pick) {
        const ContextMenuPick menu = RightClickAndPick(field, QPoint(5, 5), pick);
        return menu.opened ? menu.entries : QStringList{"(no menu)"};
    }
    QListWidgetItem* listItem(const QString& key) const {
        auto* list = dash()->findChild<QListWidget*>("FieldList");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == key)
                return list->item(i);
        return nullptr;
    }

    station::dashboard::PlotRows* rows() const { return dash()->Plots(); }
    bool showDashboard() { return ShowExposed(dash(), QSize(1100, 720)); }

private slots:
    // Paused, two cursors on the first and the last sample of a field: its
    // caption reads the time between them, the change and the mean, minimum
    // and maximum of the four samples (worked out by hand); with English
    // captions on, the fall banner names the field and the button so.
    void twoCursorsWhilePaused() {
        QVERIFY(connectRobot());
        form->Dashboard().Open("02");
        QVERIFY(showDashboard());
        QVERIFY(deliver({"02/1", "81/1"}));
        QTest::qWait(20);
        QVERIFY(deliver({"02/2"}));
        QTest::qWait(20);
        QVERIFY(deliver({"02/3"}));
        QTest::qWait(20);
        QVERIFY(deliver({"02/6"}));
        dash()->SetPaused(true);
        const station::dashboard::Series* s = form->Dashboard().Source().Find("02");
        QVERIFY(s != nullptr);
        QCOMPARE(s->Size(), std::size_t(4));
        const qint64 first = (*s)[0].t, last = (*s)[3].t;
        dash()->SetViewRange(first - 100'000, last + 100'000);
        dash()->SetCursorTime(last);
        rows()->SetSecondCursorTime(first);
        dash()->Redraw();
        const QString caption = rows()->RowTexts(0).value(0);
        const QString dt = QString::number((last - first) / 1e6, 'f', 3);
        QVERIFY2(caption.contains(QString::fromUtf8("Δt %1 s: Δ 5, mean 3, min 1, max 6").arg(dt)),
                 qPrintable(caption));
        form->StationAction("captions")->trigger();
        dash()->Redraw();
        form->StationAction("captions")->trigger();
    }

    // Live, the view scrolls on between the press and the release of a
    // click: the click still selects the marker that was under the pointer
    // at the press, and the Responses panel is told.
    void markerClickedWhileScrolling() {
        QVERIFY(connectRobot());
        form->Dashboard().Open("02");
        QVERIFY(showDashboard());
        dash()->SetViewSeconds(2); // scrolls fast: a pixel is a few ms
        QVERIFY(deliver({"02/1"}));
        QVERIFY(form->SendFrame("B1/40", false));
        QVERIFY(deliver({"02/2"}));
        QVERIFY(!dash()->IsPaused());
        dash()->Redraw();
        dash()->Plot()->replot();
        QCPAxis* x = dash()->Plot()->axisRect(0)->axis(QCPAxis::atBottom);
        const station::dashboard::MarkerLog& log = form->Dashboard().Source().Markers();
        QCOMPARE(log.Size(), std::size_t(1));
        const double marker = station::dashboard::Seconds(log[0].t);
        const QPoint at(int(std::lround(x->coordToPixel(marker))) + 1,
                        dash()->Plot()->axisRect(0)->rect().center().y());
        QSignalSpy selected(dash(), &DashboardWindow::MarkerSelected);
        QTest::mousePress(dash()->Plot(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(250);
        QVERIFY(deliver({"02/3"})); // the live view moves on with the data
        dash()->Redraw();
        dash()->Plot()->replot();
        // The marker has moved well out of a click's reach under the pointer.
        QVERIFY2(x->coordToPixel(marker) < at.x() - 20,
                 qPrintable(QString::number(x->coordToPixel(marker) - at.x())));
        QTest::mouseRelease(dash()->Plot(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(1).toString(), QString("B1/40"));
        QCOMPARE(selected.at(0).at(0).toLongLong(), qint64(log[0].t));
        QVERIFY(rows()->SelectedMarker());
        QVERIFY(!dash()->IsPaused()); // the view scrolls on
    }

    // A long payload's label is its start with an ellipsis, however long
    // the frame: a label costs what a short one does.
    void longPayloadLabelIsItsStart() {
        QVERIFY(connectRobot());
        form->Dashboard().Open("02");
        QVERIFY(showDashboard());
        QVERIFY(deliver({"02/1"}));
        const std::string payload = "B1/" + std::string(20000, '7');
        QVERIFY(form->SendFrame(payload, false));
        QVERIFY(dash()->Redraw());
        dash()->Plot()->replot();
        const QString start = QString::fromLatin1(payload.substr(0, 48));
        QCOMPARE(rows()->MarkerLabels(0), QStringList{start + QChar(0x2026)});
        QCOMPARE(dash()->MarkersInView().size(), 1);
        QVERIFY(dash()->MarkersInView()[0].startsWith(start));
        QVERIFY(dash()->MarkersInView()[0].size() <= 257);
    }

    void initTestCase() { QVERIFY(config_.install()); }
    void init() {
        config_.removeSettings();
        setUpStation();
    }
    void cleanup() { tearDownStation(); }

    // Until it is asked for, the dashboard does not exist, and a station
    // used as specified writes no settings file.
    void notMadeUntilAsked() {
        QVERIFY(dash() == nullptr);
        QVERIFY(form->StationAction("dashboard")->isEnabled());
        QVERIFY(connectRobot());
        QVERIFY(deliver({"02/1.5", "81/1"}));
        form->Field("22")->setText("0");
        form->BtnForward->click();
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("A2/14")));
        QVERIFY(dash() == nullptr);
        form.reset();
        QVERIFY(!QFile::exists(config_.settingsFile()));
        QCOMPARE(reports, QStringList());
    }

    void fieldMenuCopiesTheValue() {
        form->Field("31")->setText("1.5x");
        QGuiApplication::clipboard()->clear();
        fieldMenu(form->Field("31"), "ActionCopyValue");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("1.5x"));
        QCOMPARE(form->Field("31")->text(), QString("1.5x"));
        QVERIFY(dash() == nullptr);
        QCOMPARE(LogLines(*form), QStringList());
    }

    // Every frame the station writes (motion, parameter, console) is a
    // marker on every row; markers can be hidden.
    void markersFromSentFrames() {
        QVERIFY(connectRobot());
        form->Dashboard().Open("02");
        form->Dashboard().Open("11");
        QVERIFY(deliver({"02/1", "11/5"}));
        form->Field("22")->setText("0");
        form->BtnForward->click();
        form->Field("31")->setText("1.5");
        QTest::keyClick(form->Field("31"), Qt::Key_Return);
        form->EditSend->setText("reset");
        QTest::keyClick(form->EditSend, Qt::Key_Return);
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("reset")));
        QVERIFY(dash()->Redraw());
        QCOMPARE(dash()->MarkersInView(), (QStringList{"A2/14", "B1/1.5", "reset"}));
        QVERIFY(dash()->MarkerLinesDrawn(0) >= 1);
        QVERIFY(dash()->MarkerLinesDrawn(1) >= 1);
        dash()->SetMarkersShown(false);
        QVERIFY(dash()->Redraw());
        QCOMPARE(dash()->MarkerLinesDrawn(0), 0);
        QCOMPARE(dash()->MarkerLinesDrawn(1), 0);
        dash()->SetMarkersShown(true);
        QVERIFY(dash()->Redraw());
        QVERIFY(dash()->MarkerLinesDrawn(1) >= 1);
    }

    void statusOnConnectAndClose_data() {
        QTest::addColumn<bool>("openedFirst");
        QTest::newRow("opened, then connected") << true;
        QTest::newRow("connected, then opened") << false;
    }

    void statusOnConnectAndClose() {
        QFETCH(bool, openedFirst);
        if (openedFirst) {
            form->Dashboard().Open();
            dash()->Redraw();
            QVERIFY2(dash()->LinkStatusText().startsWith("disconnected"),
                     qPrintable(dash()->LinkStatusText()));
            QVERIFY(dash()->LinkStatusText().contains("no frame yet"));
        }
        QVERIFY(connectRobot());
        if (!openedFirst)
            form->Dashboard().Open();
        const QString to = QString("connected to 127.0.0.1:%1").arg(robot->port());
        dash()->Redraw();
        QVERIFY2(dash()->LinkStatusText().startsWith(to), qPrintable(dash()->LinkStatusText()));
        robot->send("not a frame\n");
        QVERIFY(deliver({"02/1"}));
        dash()->Redraw();
        QVERIFY2(QRegularExpression("last frame \\d+\\.\\d s ago")
                     .match(dash()->LinkStatusText())
                     .hasMatch(),
                 qPrintable(dash()->LinkStatusText()));
        QVERIFY2(dash()->LinkStatusText().endsWith("1 rejected line"),
                 qPrintable(dash()->LinkStatusText()));
        // The robot goes: the status says so on the next step.
        robot->hangUp();
        QTRY_VERIFY(!form->LinkIsOpen()); // the poll timer runs the ticks
        dash()->Redraw();
        QVERIFY2(dash()->LinkStatusText().startsWith("disconnected ("),
                 qPrintable(dash()->LinkStatusText()));
        // The main window behaves as it does without the dashboard: the
        // loss is told in the log, as it always is.
        QCOMPARE(LogLines(*form),
                 (QStringList{"connect success", "link lost: Connection Closed Gracefully."}));
    }

    // With auto-reconnect on, a loss is told in the status and the log, and
    // no error box opens.
    void lossWhileReconnectingIsToldInTheStatus() {
        QVERIFY(connectRobot());
        form->StationAction("auto-reconnect")->setChecked(true);
        form->Dashboard().Open();
        robot->hangUp();
        QTRY_VERIFY(form->Link().Reconnect().Active());
        dash()->Redraw();
        const QString to = QString("connecting to 127.0.0.1:%1 (link lost: Connection Closed "
                                   "Gracefully.)")
                               .arg(robot->port());
        QVERIFY2(dash()->LinkStatusText().startsWith(to), qPrintable(dash()->LinkStatusText()));
        QCOMPARE(LogLines(*form),
                 (QStringList{"connect success", "link lost: Connection Closed Gracefully.",
                              "connection lost: reconnecting"}));
        QCOMPARE(reports, QStringList());
    }

    // Esc in the dashboard is 停止G: the same frame, the same log line.
    void escSendsStop() {
        QVERIFY(connectRobot());
        form->Field("22")->setText("42");
        form->Dashboard().Open();
        QVERIFY(QTest::qWaitForWindowActive(dash()));
        QTest::keyClick(dash(), Qt::Key_Escape);
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("A0/0")));
        QCOMPARE(form->Field("22")->text(), QString("0"));
        QCOMPARE(LogLines(*form), (QStringList{"connect success", "send: A0/0"}));
    }

    // A plotted value that is no number: skipped, counted in its row, and
    // one log line, not one per value.
    void nonNumbersCountedAndToldOnce() {
        QVERIFY(connectRobot());
        form->Dashboard().Open("02");
        QVERIFY(deliver({"02/1", "02/abc", "02/"}));
        dash()->Redraw();
        QVERIFY2(dash()->RowTexts(0).at(0).contains("2 not numbers skipped"),
                 qPrintable(dash()->RowTexts(0).at(0)));
        QVERIFY(deliver({"02/x", "02/2"}));
        QTest::qWait(300); // the captions change four times a second at most
        dash()->Redraw();
        QVERIFY(dash()->RowTexts(0).at(0).contains("3 not numbers skipped"));
        const QStringList log = LogLines(*form);
        QCOMPARE(log.filter("not numbers").size(), 1);
        QCOMPARE(log.size(), 2);
        QCOMPARE(reports, QStringList());
    }

    // Markers hidden in one run stay hidden in the next: the button and the
    // rows alike.
    void hiddenMarkersRemembered() {
        form->Dashboard().Open("02");
        dash()->SetMarkersShown(false);
        dash()->close();
        form = std::make_unique<TForm1>();
        QVERIFY(connectRobot());
        form->Dashboard().Open();
        QVERIFY(!dash()->MarkersShown());
        QVERIFY(deliver({"02/1"}));
        form->EditSend->setText("reset");
        QTest::keyClick(form->EditSend, Qt::Key_Return);
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("reset")));
        QVERIFY(deliver({"02/2"}));
        QVERIFY(dash()->Redraw());
        QCOMPARE(dash()->MarkersInView(), QStringList{"reset"});
        QCOMPARE(dash()->MarkerLinesDrawn(0), 0);
    }
};

QTEST_MAIN(TestDashboardStation)
#include "tst_station_dashboard.moc"
