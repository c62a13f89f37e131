// The dashboard offscreen, on the stand-in station: adding and removing
// fields from each entry point, overlays, pause, the fall alarm, recording
// from its tool bar, settings, export. The settings live in a temporary
// config directory. What needs the whole station (the frames its handlers
// send, the link's status and log lines, Esc on the wire) is in
// tst_station_dashboard.cpp.
#include "app/station_options.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "protocol/frame.h"
#include "recording/recording_feature.h"
#include "stand_in_station.h"
#include "test_files.h"
#include "window_actions.h"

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

#include <memory>
#include <stdexcept>

class TestDashboard : public QObject {
    Q_OBJECT

    ConfigHome config_;
    std::unique_ptr<StandInStation> stand;
    std::unique_ptr<station::recording::RecordingFeature> recording;
    std::unique_ptr<station::dashboard::DashboardFeature> dashboard;

    // A station afresh, with the recording and the dashboard made from its
    // context, in the main window's order.
    void setUpStation() {
        tearDownStation();
        stand = std::make_unique<StandInStation>();
        recording = std::make_unique<station::recording::RecordingFeature>(
            stand->Context(), stand->SessionRecorder());
        dashboard = std::make_unique<station::dashboard::DashboardFeature>(stand->Context());
    }
    void tearDownStation() {
        dashboard.reset();
        recording.reset();
        stand.reset();
    }
    // The robot's frames, taken as the poll tick takes them.
    bool deliver(const QStringList& payloads) { return stand->Receive(payloads); }
    // Shows the main window and makes it the active one: true once it is.
    bool showActive() { return ShowActive(&stand->MainWindow()); }

    DashboardWindow* dash() const { return dashboard->Window(); }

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

    // Opened and closed with nothing changed (nor with --plot, which holds
    // for its run): still no settings file.
    void openedWithoutAChangeWritesNothing() {
        station::app::StationOptions options;
        options.dashboard = true;
        options.plotKeys = {"02"};
        dashboard->ApplyOptions(options);
        QTRY_VERIFY(dash()->isVisible());
        QVERIFY(dash()->Redraw());
        dash()->close();
        dashboard->Open();
        tearDownStation();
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
        QLineEdit* field = stand->Field("13");
        field->setText("-250");
        if (entry == "menu") {
            QCOMPARE(fieldMenu(field, "ActionPlot"),
                     (QStringList{"ActionPlot", "ActionCopyValue"}));
        } else if (entry.startsWith("ctrl+p")) {
            QVERIFY(showActive());
            QWidget* focus = entry == "ctrl+p" ? field : stand->AddressField(); // no numbered field
            focus->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), focus);
            QTest::keyClick(focus, Qt::Key_P, Qt::ControlModifier);
        } else if (entry == "action") {
            QVERIFY(showActive());
            field->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), field);
            stand->StationAction("dashboard")->trigger();
        } else if (entry == "list") {
            dashboard->Open();
            QVERIFY(dash()->Rows().isEmpty());
            listItem("13")->setCheckState(Qt::Checked);
        } else {
            station::app::StationOptions options;
            options.plotKeys = {"13", "02"};
            dashboard->ApplyOptions(options);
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
        QCOMPARE(stand->LogLines(), QStringList());
        QCOMPARE(stand->Reports(), QStringList());
    }

    void removeFromEachEntryPoint_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("field menu: Remove from plot") << "menu";
        QTest::newRow("the dashboard's field list") << "list";
    }
    void removeFromEachEntryPoint() {
        QFETCH(QString, entry);
        dashboard->Open("13");
        dashboard->Open("02");
        QCOMPARE(dash()->Rows(), (QStringList{"13", "02"}));
        if (entry == "menu")
            QCOMPARE(fieldMenu(stand->Field("13"), "ActionUnplot"),
                     (QStringList{"ActionUnplot", "ActionCopyValue"}));
        else
            listItem("13")->setCheckState(Qt::Unchecked);
        QCOMPARE(dash()->Rows(), QStringList{"02"});
        QCOMPARE(listItem("13")->checkState(), Qt::Unchecked);
        QVERIFY(!dash()->IsPlotted("13"));
        // The field menu offers to plot it again.
        QCOMPARE(fieldMenu(stand->Field("13"), QString()),
                 (QStringList{"ActionPlot", "ActionCopyValue"}));
    }

    void overlayAndSeparate() {
        dashboard->Open("01");
        dashboard->Open("02");
        dashboard->Open("13");
        QVERIFY(dash()->OverlayFields({"13", "01"}));
        QCOMPARE(dash()->Rows(), (QStringList{"02", "13+01"}));
        QCOMPARE(dash()->RowCount(), 2);
        stand->OpenLink();
        QVERIFY(deliver({"01/4", "13/-7"}));
        QVERIFY(dash()->Redraw());
        const QStringList texts = dash()->RowTexts(1);
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].startsWith(QString::fromUtf8("13 左轮PWM   -7")), qPrintable(texts[0]));
        QVERIFY2(texts[1].startsWith(QString::fromUtf8("01 X轴角度   4")), qPrintable(texts[1]));
        QVERIFY(dash()->SeparateField("01"));
        QCOMPARE(dash()->Rows(), (QStringList{"02", "13", "01"}));
    }

    // Paused, the view stands still while data keeps coming and is kept;
    // the cursor reads each row at its time; Resume jumps back to now.
    void pauseKeepsData() {
        stand->OpenLink();
        QVERIFY(showActive());
        dashboard->Open("02");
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
        dash()->SetViewRange(lo + 1'000'000, stand->Tap().Now() + 1'000'000);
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

    void fallAlarm() {
        stand->OpenLink();
        dashboard->Open("02"); // 81 is watched whether plotted or not
        dash()->Redraw();
        QVERIFY(!dash()->AlarmShown());
        QVERIFY(deliver({"81/1"}));
        dash()->Redraw();
        QVERIFY(dash()->AlarmShown());
        QVERIFY(dash()->AlarmText().contains(QString::fromUtf8("停止G")));
        QVERIFY(dash()->AlarmText().contains("reset"));
        // With English captions it names the field and the button as the
        // main window then does, switched while shown, and back.
        stand->StationAction("captions")->trigger();
        QVERIFY2(dash()->AlarmText().contains("E-stop (field 81)") &&
                     dash()->AlarmText().contains("Stop (G)") &&
                     !dash()->AlarmText().contains(QString::fromUtf8("停止")) &&
                     !dash()->AlarmText().contains(QString::fromUtf8("急停")),
                 qPrintable(dash()->AlarmText()));
        stand->StationAction("captions")->trigger();
        QVERIFY(dash()->AlarmText().contains(QString::fromUtf8("急停状态 (field 81)")));
        QCOMPARE(stand->Field("81")->text(), QString("1"));
        QVERIFY(deliver({"81/0"}));
        dash()->Redraw();
        QVERIFY(!dash()->AlarmShown());
        QCOMPARE(stand->Field("81")->text(), QString("0"));
    }

    // The tool bar's record button is the station's own action: started
    // there, the main window's menu shows it checked, the file fills, and
    // the status bar counts the rows.
    void recordFromTheToolBar() {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        stand->OpenLink();
        dashboard->Open();
        QAction* record = stand->StationAction("record");
        auto* bar = dash()->findChild<QToolBar*>("DashboardTools");
        QVERIFY(bar != nullptr);
        QVERIFY(bar->actions().contains(record));
        bar->widgetForAction(record)->setFocus();
        QTest::mouseClick(bar->widgetForAction(record), Qt::LeftButton);
        QVERIFY(recording->IsRecording());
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
        QVERIFY(!recording->IsRecording());
        QVERIFY(!record->isChecked());
        QVERIFY(stand->SentFrames().isEmpty()); // recording sends nothing
        qunsetenv("XDG_DATA_HOME");
    }

    void rememberedAcrossRuns() {
        dashboard->Open("02");
        dashboard->Open("13");
        dashboard->Open("81");
        dash()->OverlayFields({"02", "13"});
        dash()->SetViewSeconds(12);
        dash()->SetHistoryMinutes(3);
        dash()->resize(900, 640);
        dash()->close();
        QVERIFY(QFile::exists(config_.settingsFile()));
        setUpStation();
        dashboard->Open();
        QCOMPARE(dash()->Rows(), (QStringList{"02+13", "81"}));
        QCOMPARE(dash()->ViewSeconds(), 12);
        QCOMPARE(dash()->HistoryMinutes(), 3);
        QCOMPARE(dash()->size(), QSize(900, 640));
        // --plot sets this run's fields.
        setUpStation();
        station::app::StationOptions options;
        options.dashboard = true;
        options.plotKeys = {"24"};
        dashboard->ApplyOptions(options);
        QCOMPARE(dash()->Rows(), QStringList{"24"});
        setUpStation();
        dashboard->Open();
        QCOMPARE(dash()->Rows(), (QStringList{"02+13", "81"}));
    }

    void exports() {
        stand->OpenLink();
        dashboard->Open("02");
        dashboard->Open("13");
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
        stand->StationAction("captions")->trigger();
        dash()->ExportCsv(out.filePath("english.csv"));
        QFile english(out.filePath("english.csv"));
        QVERIFY(english.open(QIODevice::ReadOnly));
        QCOMPARE(english.readLine(), QByteArray("# time_s,02 Y angle,13 Left PWM\n"));
        stand->StationAction("captions")->trigger();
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
