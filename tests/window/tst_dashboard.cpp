// The dashboard offscreen, beside the main window and a scripted loopback
// robot: adding and removing fields from each entry point, markers of the
// frames sent, pause, the link status, the fall alarm, Esc, settings, export.
// The settings live in a temporary config directory.
#include "app/station_options.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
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
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <qcustomplot.h>

#include <stdexcept>

class TestDashboard : public QObject, protected StationFixture {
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

private slots:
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

    // Opened and closed with nothing changed (nor with --plot, which holds
    // for its run): still no settings file.
    void openedWithoutAChangeWritesNothing() {
        station::app::StationOptions options;
        options.dashboard = true;
        options.plotKeys = {"02"};
        form->ApplyStartOptions(options);
        QTRY_VERIFY(dash()->isVisible());
        QVERIFY(dash()->Redraw());
        dash()->close();
        form->Dashboard().Open();
        form.reset();
        QVERIFY(!QFile::exists(config_.settingsFile()));
    }

    void addFromEachEntryPoint_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("field menu: Plot") << "menu" << QStringList{"13"};
        QTest::newRow("Ctrl+P on the field") << "ctrl+p" << QStringList{"13"};
        QTest::newRow("Ctrl+P, no field focused") << "ctrl+p elsewhere" << QStringList{};
        QTest::newRow("station menu's entry") << "action" << QStringList{"13"};
        QTest::newRow("the dashboard's field list") << "list" << QStringList{"13"};
        QTest::newRow("--plot") << "--plot" << QStringList{"13", "02"};
    }
    void addFromEachEntryPoint() {
        QFETCH(QString, entry);
        QFETCH(QStringList, rows);
        QLineEdit* field = form->Field("13");
        field->setText("-250");
        if (entry == "menu") {
            QCOMPARE(fieldMenu(field, "ActionPlot"),
                     (QStringList{"ActionPlot", "ActionCopyValue"}));
        } else if (entry.startsWith("ctrl+p")) {
            QVERIFY(showActive());
            QWidget* focus = entry == "ctrl+p" ? field : form->EditSend;
            focus->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), focus);
            QTest::keyClick(focus, Qt::Key_P, Qt::ControlModifier);
        } else if (entry == "action") {
            QVERIFY(showActive());
            field->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), field);
            form->StationAction("dashboard")->trigger();
        } else if (entry == "list") {
            form->Dashboard().Open();
            QVERIFY(dash()->Rows().isEmpty());
            listItem("13")->setCheckState(Qt::Checked);
        } else {
            station::app::StationOptions options;
            options.plotKeys = {"13", "02"};
            form->ApplyStartOptions(options);
            QVERIFY(dash() != nullptr);
        }
        QVERIFY(dash() != nullptr);
        QTRY_VERIFY(dash()->isVisible());
        QCOMPARE(dash()->Rows(), rows);
        QCOMPARE(dash()->RowCount(), int(rows.size()));
        for (const QString& key : rows)
            QCOMPARE(listItem(key)->checkState(), Qt::Checked);
        // The main window is as it was: the field's text, the log, no frame.
        QCOMPARE(field->text(), QString("-250"));
        QCOMPARE(LogLines(*form), QStringList());
        QCOMPARE(reports, QStringList());
    }

    void removeFromEachEntryPoint_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("field menu: Remove from plot") << "menu";
        QTest::newRow("the dashboard's field list") << "list";
    }
    void removeFromEachEntryPoint() {
        QFETCH(QString, entry);
        form->Dashboard().Open("13");
        form->Dashboard().Open("02");
        QCOMPARE(dash()->Rows(), (QStringList{"13", "02"}));
        if (entry == "menu")
            QCOMPARE(fieldMenu(form->Field("13"), "ActionUnplot"),
                     (QStringList{"ActionUnplot", "ActionCopyValue"}));
        else
            listItem("13")->setCheckState(Qt::Unchecked);
        QCOMPARE(dash()->Rows(), QStringList{"02"});
        QCOMPARE(listItem("13")->checkState(), Qt::Unchecked);
        QVERIFY(!dash()->IsPlotted("13"));
        // The field menu offers to plot it again.
        QCOMPARE(fieldMenu(form->Field("13"), QString()),
                 (QStringList{"ActionPlot", "ActionCopyValue"}));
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

    void overlayAndSeparate() {
        form->Dashboard().Open("01");
        form->Dashboard().Open("02");
        form->Dashboard().Open("13");
        QVERIFY(dash()->OverlayFields({"13", "01"}));
        QCOMPARE(dash()->Rows(), (QStringList{"02", "13+01"}));
        QCOMPARE(dash()->RowCount(), 2);
        QVERIFY(connectRobot());
        QVERIFY(deliver({"01/4", "13/-7"}));
        QVERIFY(dash()->Redraw());
        const QStringList texts = dash()->RowTexts(1);
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].startsWith(QString::fromUtf8("13 左轮PWM   -7")), qPrintable(texts[0]));
        QVERIFY2(texts[1].startsWith(QString::fromUtf8("01 X轴角度   4")), qPrintable(texts[1]));
        QVERIFY(dash()->SeparateField("01"));
        QCOMPARE(dash()->Rows(), (QStringList{"02", "13", "01"}));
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

    // Paused, the view stands still while data keeps coming and is kept;
    // the cursor reads each row at its time; Resume jumps back to now.
    void pauseKeepsData() {
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        form->Dashboard().Open("02");
        QVERIFY(QTest::qWaitForWindowActive(dash()));
        QVERIFY(deliver({"02/1", "02/2", "02/3"}));
        QVERIFY(dash()->Redraw());
        QTest::keyClick(dash(), Qt::Key_Space);
        QVERIFY(dash()->IsPaused());
        dash()->Redraw(); // the pause itself shows
        const auto lo = dash()->ViewLo(), hi = dash()->ViewHi();
        QTest::qWait(20);
        QVERIFY(deliver({"02/40", "02/41"}));
        QVERIFY(!dash()->Redraw());
        QCOMPARE(dash()->ViewLo(), lo);
        QCOMPARE(dash()->ViewHi(), hi);
        // The cursor at the pause's moment reads the last value before it.
        dash()->SetCursorTime(hi);
        QVERIFY(dash()->Redraw());
        QVERIFY2(dash()->RowTexts(0).at(0).contains("at 0.00 s: 3"),
                 qPrintable(dash()->RowTexts(0).at(0)));
        // The mouse moves the cursor: at the row's left edge, the start of
        // the view, before any value came.
        const QRect row = dash()->Plot()->axisRect(0)->rect();
        QMouseEvent move(QEvent::MouseMove, QPointF(row.left() + 1, row.center().y()),
                         dash()->Plot()->mapToGlobal(QPointF(row.left() + 1, row.center().y())),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dash()->Plot(), &move);
        QVERIFY(dash()->Redraw());
        QVERIFY2(dash()->RowTexts(0).at(0).contains(QString::fromUtf8(": –")),
                 qPrintable(dash()->RowTexts(0).at(0)));
        // Panning right shows what came while paused.
        dash()->SetViewRange(lo + 1'000'000, form->Tap().Now() + 1'000'000);
        QVERIFY(dash()->Redraw());
        QTemporaryDir out;
        dash()->ExportCsv(out.filePath("paused.csv"));
        QFile paused(out.filePath("paused.csv"));
        QVERIFY(paused.open(QIODevice::ReadOnly));
        const QByteArray csv = paused.readAll();
        QVERIFY2(csv.contains(",40\n") && csv.contains(",41\n"), csv.constData());
        QTest::keyClick(dash(), Qt::Key_Space);
        QVERIFY(!dash()->IsPaused());
        QVERIFY(dash()->Redraw());
        QVERIFY(dash()->ViewHi() > hi);
        QVERIFY2(dash()->RowTexts(0).at(0).contains("   41"),
                 qPrintable(dash()->RowTexts(0).at(0)));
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

    void fallAlarm() {
        QVERIFY(connectRobot());
        form->Dashboard().Open("02"); // 81 is watched whether plotted or not
        dash()->Redraw();
        QVERIFY(!dash()->AlarmShown());
        QVERIFY(deliver({"81/1"}));
        dash()->Redraw();
        QVERIFY(dash()->AlarmShown());
        QVERIFY(dash()->AlarmText().contains(QString::fromUtf8("停止G")));
        QVERIFY(dash()->AlarmText().contains("reset"));
        // With English captions it names the field and the button as the
        // main window then does, switched while shown, and back.
        form->StationAction("captions")->trigger();
        QVERIFY2(dash()->AlarmText().contains("E-stop (field 81)") &&
                     dash()->AlarmText().contains("Stop (G)") &&
                     !dash()->AlarmText().contains(QString::fromUtf8("停止")) &&
                     !dash()->AlarmText().contains(QString::fromUtf8("急停")),
                 qPrintable(dash()->AlarmText()));
        form->StationAction("captions")->trigger();
        QVERIFY(dash()->AlarmText().contains(QString::fromUtf8("急停状态 (field 81)")));
        QCOMPARE(form->Field("81")->text(), QString("1"));
        QVERIFY(deliver({"81/0"}));
        dash()->Redraw();
        QVERIFY(!dash()->AlarmShown());
        QCOMPARE(form->Field("81")->text(), QString("0"));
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

    // The tool bar's record button is the station's own action: started
    // there, the main window's menu shows it checked, the file fills, and
    // the status bar counts the rows.
    void recordFromTheToolBar() {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        QVERIFY(connectRobot());
        form->Dashboard().Open();
        QAction* record = form->StationAction("record");
        auto* bar = dash()->findChild<QToolBar*>("DashboardTools");
        QVERIFY(bar != nullptr);
        QVERIFY(bar->actions().contains(record));
        bar->widgetForAction(record)->setFocus();
        QTest::mouseClick(bar->widgetForAction(record), Qt::LeftButton);
        QVERIFY(form->Recording().IsRecording());
        QVERIFY(record->isChecked());
        QVERIFY(deliver({"02/1.5", "02/1.75"}));
        QTRY_VERIFY_WITH_TIMEOUT(
            dash()->findChild<QLabel*>("ViewState") != nullptr &&
                dash()
                    ->findChild<QLabel*>("ViewState")
                    ->text()
                    .contains(QRegularExpression("recording: [1-9][0-9]* rows")),
            10000);
        QTest::mouseClick(bar->widgetForAction(record), Qt::LeftButton);
        QVERIFY(!form->Recording().IsRecording());
        QVERIFY(!record->isChecked());
        QVERIFY(robot->received().empty()); // recording sends nothing
        qunsetenv("XDG_DATA_HOME");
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

    void rememberedAcrossRuns() {
        form->Dashboard().Open("02");
        form->Dashboard().Open("13");
        form->Dashboard().Open("81");
        dash()->OverlayFields({"02", "13"});
        dash()->SetViewSeconds(12);
        dash()->SetHistoryMinutes(3);
        dash()->resize(900, 640);
        dash()->close();
        QVERIFY(QFile::exists(config_.settingsFile()));
        form = std::make_unique<TForm1>();
        form->Dashboard().Open();
        QCOMPARE(dash()->Rows(), (QStringList{"02+13", "81"}));
        QCOMPARE(dash()->ViewSeconds(), 12);
        QCOMPARE(dash()->HistoryMinutes(), 3);
        QCOMPARE(dash()->size(), QSize(900, 640));
        // --plot sets this run's fields.
        form = std::make_unique<TForm1>();
        station::app::StationOptions options;
        options.dashboard = true;
        options.plotKeys = {"24"};
        form->ApplyStartOptions(options);
        QCOMPARE(dash()->Rows(), QStringList{"24"});
        form = std::make_unique<TForm1>();
        form->Dashboard().Open();
        QCOMPARE(dash()->Rows(), (QStringList{"02+13", "81"}));
    }

    void exports() {
        QVERIFY(connectRobot());
        form->Dashboard().Open("02");
        form->Dashboard().Open("13");
        QVERIFY(deliver({"02/1.25", "13/-3", "02/1.5"}));
        QVERIFY(dash()->Redraw());
        QTemporaryDir out;
        dash()->ExportPng(out.filePath("plots.png"));
        const QImage image(out.filePath("plots.png"));
        QCOMPARE(image.size(), dash()->Plot()->size());
        dash()->ExportCsv(out.filePath("data.csv"));
        QFile file(out.filePath("data.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.takeFirst(), QByteArray("time_s,02,13"));
        QCOMPARE(lines.takeLast(), QByteArray()); // the last line ends too
        // Samples a microsecond apart or less share a line.
        QByteArrayList column02, column13;
        double last = 0;
        for (const QByteArray& line : lines) {
            const QByteArrayList cells = line.split(',');
            QCOMPARE(cells.size(), 3);
            QVERIFY(cells[0].toDouble() >= last);
            last = cells[0].toDouble();
            if (!cells[1].isEmpty())
                column02 << cells[1];
            if (!cells[2].isEmpty())
                column13 << cells[2];
        }
        QCOMPARE(column02, (QByteArrayList{"1.25", "1.5"}));
        QCOMPARE(column13, QByteArrayList{"-3"});
        // For a spreadsheet: each field's last value carried forward, and a
        // comment line naming the fields before the header.
        dash()->CsvFillAction()->setChecked(true);
        dash()->CsvCaptionsAction()->setChecked(true);
        dash()->ExportCsv(out.filePath("filled.csv"));
        QFile filled(out.filePath("filled.csv"));
        QVERIFY(filled.open(QIODevice::ReadOnly));
        lines = filled.readAll().split('\n');
        const QByteArray names = lines.takeFirst();
        QCOMPARE(names, QByteArray("# time_s,02 Y轴角度,13 左轮PWM"));
        QCOMPARE(lines.takeFirst(), QByteArray("time_s,02,13"));
        QVERIFY(lines.takeLast().isEmpty());
        QVERIFY(lines.size() >= 2);
        // Once both fields have a value, no cell is empty again.
        QByteArray previous13;
        for (const QByteArray& line : lines) {
            const QByteArrayList cells = line.split(',');
            if (!previous13.isEmpty())
                QCOMPARE(cells[2], previous13);
            if (!cells[2].isEmpty())
                previous13 = cells[2];
        }
        QCOMPARE(lines.last().split(','),
                 (QByteArrayList{lines.last().split(',')[0], "1.5", "-3"}));
        // The comment line in the captions shown.
        form->StationAction("captions")->trigger();
        dash()->ExportCsv(out.filePath("english.csv"));
        QFile english(out.filePath("english.csv"));
        QVERIFY(english.open(QIODevice::ReadOnly));
        QCOMPARE(english.readLine(), QByteArray("# time_s,02 Y angle,13 Left PWM\n"));
        form->StationAction("captions")->trigger();
        dash()->CsvFillAction()->setChecked(false);
        dash()->CsvCaptionsAction()->setChecked(false);
        // A FIFO is never replaced by the export's rename.
        const QByteArray fifo = QFile::encodeName(out.filePath("fifo.csv"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, dash()->ExportCsv(out.filePath("fifo.csv")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, dash()->ExportPng(out.filePath("fifo.csv")));
        QVERIFY(QFileInfo(out.filePath("fifo.csv")).isFile() == false);
        const QString bad = out.filePath("missing/data.csv");
        try {
            dash()->ExportCsv(bad);
            QFAIL("no error for a folder that does not exist");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString(e.what()).contains(bad), e.what());
        }
    }
};

QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
