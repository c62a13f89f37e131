// Parameter sets in the main window and the comparison window, offscreen,
// against the scripted loopback robot: what Send puts on the wire (frames
// written out by hand), that Fill and a closed link send nothing, the
// robot's own set, the file errors and warnings, and the dialogs' folder.
#include "app/station_options.h"
#include "byte_strings.h"
#include "loopback_robot.h"
#include "params/param_file.h"
#include "params/params_feature.h"
#include "params/params_window.h"
#include "protocol/frame.h"
#include "special_files.h"
#include "station_fixture.h"
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

using namespace std::string_literals;
using station::params::ParamSet;

Q_DECLARE_METATYPE(ParamSet)

namespace {

// Current texts 1 everywhere; the file differs in 21, 44 and 91, agrees in
// 31 and 33, and lists its lines out of key order.
constexpr const char* kThreeChanged = "# three fields differ\n"
                                      "91 = 9600\n"
                                      "31 = 1\n"
                                      "44 =   0.75  \n"
                                      "21 = -2\n"
                                      "33 = 1\n";
// A1/-2 sums to 0x100, C4/0.75 to 0x170, F1/9600 to 0x175: checksum bytes
// 00, 70 and 75, in key order.
const std::string kThreeFrames = "A1/-2\x00\n"s
                                 "C4/0.75\x70\n"
                                 "F1/9600\x75\n";

} // namespace

class TestParamsWindow : public QObject, protected StationFixture {
    Q_OBJECT

    QTemporaryDir dir;

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }
    // Opens the link with the poll timer stopped (only deliverToFields()
    // reads) and the log emptied.
    bool connectRobot() {
        const bool up = StationFixture::connectRobot();
        form->Timer->stop();
        form->MemoReceive->clear();
        return up;
    }
    // Sends the robot's frames and ticks until the window has taken them
    // all. A key that names no field ends them, and its log line is
    // dropped: every numbered field, 10 too, is the test's.
    bool deliverToFields(const std::vector<std::string>& payloads) {
        std::vector<std::string> all = payloads;
        all.push_back("88/end");
        robot->send(Frames(all));
        QDeadlineTimer deadline(10000);
        while (!LogLines(*form).contains("receive: 88/end")) {
            if (deadline.hasExpired())
                return false;
            tick();
            QTest::qWait(1);
        }
        form->MemoReceive->clear();
        return true;
    }
    void setAllFields(const QString& text) {
        for (const auto& f : station::params::EditableFields())
            form->Field(f.key)->setText(text);
    }
    ParamsWindow* openWindow(const QString& path) {
        form->Guard([&] { form->ParamSets().Open(path); });
        return form->ParamSets().View();
    }
    QStringList tickedKeys(ParamsWindow* w) {
        QStringList keys;
        for (const auto& [key, text] : w->Ticked())
            keys << QString::fromStdString(key);
        return keys;
    }
    QStringList markedKeys(ParamsWindow* w) {
        QStringList keys;
        for (const auto& f : station::params::EditableFields())
            if (w->IsMarked(f.key))
                keys << QString::fromStdString(f.key);
        return keys;
    }
    QString otherText(ParamsWindow* w, const QString& key) {
        for (int row = 0; row < w->Table->rowCount(); ++row)
            if (w->Table->item(row, ParamsWindow::kKey)->text() == key)
                return w->Table->item(row, ParamsWindow::kOther)->text();
        return "(no row)";
    }
    QString robotText(ParamsWindow* w, const QString& key) {
        for (int row = 0; row < w->Table->rowCount(); ++row)
            if (w->Table->item(row, ParamsWindow::kKey)->text() == key)
                return w->Table->item(row, ParamsWindow::kRobot)->text();
        return "(no row)";
    }
    QStringList notRunKeys(ParamsWindow* w) {
        QStringList keys;
        for (const auto& f : station::params::EditableFields())
            if (w->DiffersFromRobot(f.key))
                keys << QString::fromStdString(f.key);
        return keys;
    }
    QString settingsFile() const { return dir.filePath("robot-station/robot-station.ini"); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // The settings of this run live in the temporary folder.
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    }
    void init() {
        QFile::remove(settingsFile());
        setUpStation();
    }
    void cleanup() { tearDownStation(); }

    void sendPutsExactlyTheTickedFieldsOnTheWireInKeyOrder() {
        QVERIFY(connectRobot());
        setAllFields("1");
        ParamsWindow* w = openWindow(writeFile("three.params", kThreeChanged));
        QVERIFY(w != nullptr && w->isVisible());
        QCOMPARE(markedKeys(w), QStringList({"21", "44", "91"}));
        QCOMPARE(tickedKeys(w), QStringList({"21", "44", "91"}));
        QTRY_VERIFY(w->BtnSend->isEnabled());
        QTest::mouseClick(w->BtnSend, Qt::LeftButton);
        QCOMPARE(wire(), Bytes(kThreeFrames));
        QCOMPARE(LogLines(*form), QStringList({"send: A1/-2", "send: C4/0.75", "send: F1/9600"}));
        QCOMPARE(form->Field("21")->text(), QString("-2"));
        QCOMPARE(form->Field("44")->text(), QString("0.75"));
        QCOMPARE(form->Field("91")->text(), QString("9600"));
        QCOMPARE(form->Field("31")->text(), QString("1"));
        // Now the fields hold the file's texts: no row differs.
        QCOMPARE(markedKeys(w), QStringList());
        QCOMPARE(reports, QStringList());
    }

    void fillSetsTheTextsAndSendsNothing() {
        QVERIFY(connectRobot());
        setAllFields("1");
        ParamsWindow* w = openWindow(writeFile("three.params", kThreeChanged));
        QVERIFY(w != nullptr);
        QTest::mouseClick(w->BtnFill, Qt::LeftButton);
        QCOMPARE(form->Field("21")->text(), QString("-2"));
        QCOMPARE(form->Field("44")->text(), QString("0.75"));
        QCOMPARE(form->Field("91")->text(), QString("9600"));
        QCOMPARE(wire(), QByteArray());
        QCOMPARE(LogLines(*form), QStringList());
        // Ticks stay: Send after Fill enters what was filled.
        QCOMPARE(tickedKeys(w), QStringList({"21", "44", "91"}));
    }

    void sendIsDisabledWhileTheLinkIsClosed() {
        pointAtRobot();
        setAllFields("1");
        ParamsWindow* w = openWindow(writeFile("three.params", kThreeChanged));
        QVERIFY(w != nullptr);
        QVERIFY(!w->BtnSend->isEnabled());
        QVERIFY(w->BtnFill->isEnabled());
        QVERIFY(w->Summary->text().contains("sending is disabled"));
        w->SendClick(); // even past the button
        QCOMPARE(form->Field("21")->text(), QString("1"));
        form->OpenLink();
        form->Timer->stop();
        QVERIFY(robot->waitForClient());
        QTRY_VERIFY(w->BtnSend->isEnabled());
        form->CloseLink();
        QTRY_VERIFY(!w->BtnSend->isEnabled());
        QCOMPARE(LogLines(*form), QStringList({"connect success"}));
        QVERIFY(robot->waitForClientClosed());
        QCOMPARE(robot->received(), ""s);
    }

    // Sending a setpoint sets the robot moving: a differing 22 or 23 is
    // marked, but only a tick by hand sends it.
    void setpointsAreMarkedButNotTicked() {
        QVERIFY(connectRobot());
        setAllFields("0");
        ParamsWindow* w = openWindow(writeFile("moving.params", "22 = 70\n23 = 30\n31 = 2\n"));
        QVERIFY(w != nullptr);
        QCOMPARE(markedKeys(w), QStringList({"22", "23", "31"}));
        QCOMPARE(tickedKeys(w), QStringList({"31"}));
        QTest::mouseClick(w->BtnSend, Qt::LeftButton);
        QCOMPARE(wire(), Bytes("B1/2\xd4\n"s)); // sum 0xd4
    }

    // Rows without a text on the file's side cannot be ticked; the current
    // column follows the fields, and so does the mark.
    void theTableFollowsTheFields() {
        setAllFields("1");
        ParamsWindow* w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr);
        QCOMPARE(w->Table->rowCount(), 39);
        QCOMPARE(otherText(w, "32"), QString("—"));
        QCOMPARE(markedKeys(w), QStringList({"31"}));
        form->Field("31")->setText("2");
        QCOMPARE(markedKeys(w), QStringList());
        form->Field("32")->setText("5");
        QCOMPARE(markedKeys(w), QStringList());
        QVERIFY(!(w->Table->item(1, ParamsWindow::kField)->flags() & Qt::ItemIsUserCheckable));
    }

    void warningsAreListedInTheWindow() {
        ParamsWindow* w = openWindow(writeFile("warned.params", "31 = 2\nnonsense\n24 = 1\n"));
        QVERIFY(w != nullptr);
        QCOMPARE(reports, QStringList());
        QVERIFY(w->Warnings->isVisibleTo(w));
        QCOMPARE(w->Warnings->count(), 2);
        QVERIFY(w->Warnings->item(0)->text().startsWith("line 2: "));
        QVERIFY(w->Warnings->item(1)->text().startsWith("line 3: "));
        // A clean file clears them.
        openWindow(writeFile("clean.params", "31 = 2\n"));
        QCOMPARE(w->Warnings->count(), 0);
        QVERIFY(!w->Warnings->isVisibleTo(w));
    }

    // What cannot be read is one error naming the file, whether asked for
    // on the command line or from the menu.
    void filesThatCannotBeOpened_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // null: no such file
        QTest::addColumn<QString>("says");
        QTest::newRow("no such file") << "missing.params" << QByteArray() << "Cannot read";
        QTest::newRow("no usable line")
            << "bad.params" << QByteArray("nonsense\n99 = 1\n") << "is no parameter set";
        QTest::newRow("only comments")
            << "empty.params" << QByteArray("# 31 = 1\n") << "is no parameter set";
    }
    void filesThatCannotBeOpened() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        const QString path = bytes.isNull() ? dir.filePath(name) : writeFile(name, bytes);
        station::app::StationOptions options;
        options.paramsFile = path;
        form->ApplyStartOptions(options);
        QTRY_COMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(path) && reports[0].contains(says), qPrintable(reports[0]));
        QVERIFY(form->ParamSets().View() == nullptr || !form->ParamSets().View()->isVisible());
    }

    // A FIFO or a device is refused by name before anything waits on it or
    // writes it, whichever way it is named: the command line, the open
    // dialog (which hands its choice to OpenParams), the save.
    void specialFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("way");
        for (const char* kind : {"fifo", "device"})
            for (const char* way : {"option", "open", "save"})
                QTest::addRow("%s, %s", kind, way) << kind << way;
    }
    void specialFilesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, way);
        const QString path = dir.filePath(kind + "-" + way + ".params");
        const std::string name = QFile::encodeName(path).toStdString();
        QVERIFY(kind == "fifo" ? MakeFifo(name) : MakeZeroDevice(name));
        setAllFields("1");
        if (way == "option") {
            station::app::StationOptions options;
            options.paramsFile = path;
            form->ApplyStartOptions(options);
        } else if (way == "open") {
            form->Guard([&] { form->ParamSets().Open(path); });
        } else {
            form->Guard([&] { form->ParamSets().Save(path, false); });
        }
        QTRY_COMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(path) && reports[0].contains("not a regular file"),
                 qPrintable(reports[0]));
        QVERIFY(form->ParamSets().View() == nullptr || !form->ParamSets().View()->isVisible());
        // Still what it was: not replaced by a file of the set.
        QVERIFY(kind == "fifo" ? IsStillFifo(name) : IsStillDevice(name));
    }

    void theCommandLineOpensAWindow() {
        setAllFields("1");
        station::app::StationOptions options;
        options.paramsFile = writeFile("three.params", kThreeChanged);
        form->ApplyStartOptions(options);
        QTRY_VERIFY(form->ParamSets().View() != nullptr && form->ParamSets().View()->isVisible());
        QCOMPARE(tickedKeys(form->ParamSets().View()), QStringList({"21", "44", "91"}));
        QVERIFY(form->ParamSets().View()->Source->text().contains("three.params"));
        QVERIFY(!QFile::exists(settingsFile()));
    }

    void saveWritesTheFieldsThatHoldText() {
        setAllFields("");
        form->Field("31")->setText("1.5");
        form->Field("97")->setText("a = #b");
        const QString path = dir.filePath("saved.params");
        form->Guard([&] { form->ParamSets().Save(path, false); });
        QCOMPARE(reports, QStringList());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto read = station::params::ReadParamFile(file.readAll().toStdString());
        QVERIFY(read.set == ParamSet({{"31", "1.5"}, {"97", "a = #b"}}));
        QVERIFY(read.warnings.empty());
    }

    // Nothing is written then: the error names the file and the field.
    void saveRefusesWhatTheFileCannotKeep_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text44");
        QTest::addColumn<QString>("says");
        QTest::newRow("blanks around a text") << "blanks.params"
                                              << " 2"
                                              << "field 44 (C4)";
        QTest::newRow("every field empty") << "nothing.params"
                                           << ""
                                           << "every parameter field";
        QTest::newRow("no such folder") << "no/such/folder.params"
                                        << "2"
                                        << "Cannot write";
    }
    void saveRefusesWhatTheFileCannotKeep() {
        QFETCH(QString, name);
        QFETCH(QString, text44);
        QFETCH(QString, says);
        setAllFields("");
        form->Field("44")->setText(text44);
        const QString path = dir.filePath(name);
        form->Guard([&] { form->ParamSets().Save(path, false); });
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(path) && reports[0].contains(says), qPrintable(reports[0]));
        QVERIFY(!QFile::exists(path));
    }

    // The robot's set is its first report of each field after a connect,
    // and a new connect starts it afresh.
    void theRobotsSetIsTheFirstReportAfterAConnect() {
        QVERIFY(connectRobot());
        QVERIFY(deliverToFields({"31/1.0", "41/2", "01/5", "31/1.5"}));
        QCOMPARE(form->Field("31")->text(), QString("1.5"));
        form->Guard([this] { form->ParamSets().RobotClick(); });
        ParamsWindow* w = form->ParamSets().View();
        QVERIFY(w != nullptr && w->isVisible());
        QCOMPARE(otherText(w, "31"), QString("1.0"));
        QCOMPARE(otherText(w, "41"), QString("2"));
        QCOMPARE(otherText(w, "42"), QString("—"));
        // What the operator (here: the robot's later report) changed since.
        QCOMPARE(tickedKeys(w), QStringList({"31"}));
        QTest::mouseClick(w->BtnSend, Qt::LeftButton);
        QCOMPARE(wire(), Bytes("B1/1.0\x31\n"s)); // sum 0x131

        form->BtnReconnectClick(form->BtnReconnect);
        form->Timer->stop();
        QVERIFY(robot->waitForClient(2));
        QVERIFY(deliverToFields({"41/7", "41/8"}));
        QVERIFY(form->ParamSets().Robot().Values() == ParamSet({{"41", "7"}}));
        const QString path = dir.filePath("robot.params");
        form->Guard([&] { form->ParamSets().Save(path, true); });
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(station::params::ReadParamFile(bytes.toStdString()).set == ParamSet({{"41", "7"}}));
        QVERIFY(bytes.contains("from the robot at 127.0.0.1:" + QByteArray::number(robot->port())));
        QCOMPARE(reports, QStringList());
    }

    // The last column follows the robot's latest reports, and marks the
    // fields whose text is not what the robot reports (typed, not entered).
    void theRobotsLatestReportsAreShownBesideTheFields() {
        QVERIFY(connectRobot());
        QVERIFY(deliverToFields({"31/25", "41/0.5"}));
        form->Field("31")->setText("25.0");
        form->Field("41")->setText("0.7"); // typed, not entered
        form->Field("42")->setText("3");   // never reported
        ParamsWindow* w = openWindow(writeFile("three.params", kThreeChanged));
        QVERIFY(w != nullptr && w->isVisible());
        QCOMPARE(robotText(w, "31"), QString("25"));
        QCOMPARE(robotText(w, "41"), QString("0.5"));
        QCOMPARE(robotText(w, "42"), QString("—"));
        QCOMPARE(notRunKeys(w), QStringList{"41"});
        QVERIFY(w->Summary->text().contains("1 not what the robot reports"));

        // Entered: the field shows what the robot runs.
        form->Field("41")->setText("0.5");
        QCOMPARE(notRunKeys(w), QStringList());
        // The robot changes a value of its own: shown while the window is
        // (and in the field, which its report writes).
        QVERIFY(deliverToFields({"31/26", "42/4"}));
        QTRY_COMPARE(robotText(w, "31"), QString("26"));
        QCOMPARE(robotText(w, "42"), QString("4"));
        // Typed over what the robot reported.
        form->Field("42")->setText("5");
        QCOMPARE(notRunKeys(w), QStringList{"42"});
        // A new connect starts afresh: nothing reported, nothing marked.
        form->BtnReconnectClick(form->BtnReconnect);
        form->Timer->stop();
        QVERIFY(robot->waitForClient(2));
        QTRY_COMPARE(robotText(w, "31"), QString("—"));
        QCOMPARE(notRunKeys(w), QStringList());
    }

    void noRobotsSetBeforeAReport() {
        form->Guard([this] { form->ParamSets().RobotClick(); });
        form->Guard([this] { form->ParamSets().RobotSaveClick(); });
        QCOMPARE(reports.size(), 2);
        QVERIFY(reports[0].contains("no robot's set"));
        QCOMPARE(form->ParamSets().View(), nullptr);
    }

    void escInTheWindowSendsStop() {
        QVERIFY(connectRobot());
        ParamsWindow* w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w->Table, Qt::Key_Escape);
        QCOMPARE(wire(), Bytes("A0/0\xd0\n"s));
        QCOMPARE(LogLines(*form), QStringList({"send: A0/0"}));
        QVERIFY(w->isVisible());
    }

    // Ctrl+S and Ctrl+O open their dialogs, even where the letters drive
    // (a motion button has the focus), and send nothing. The dialogs start
    // in the folder used last; only they write it.
    void theShortcutsAndTheDialogsFolder() {
        QVERIFY(connectRobot());
        setAllFields("1");
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->BtnBackward->setFocus();
        QVERIFY(QDir(dir.path()).mkpath("sets"));
        const QString path = dir.filePath("sets/chosen.params");
        bool answered = false;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept(); // QDialog's is public
            answered = true;
        });
        QTest::keyClick(form->BtnBackward, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(answered);
        QCOMPARE(reports, QStringList());
        QVERIFY(QFile::exists(path));
        QSettings settings(settingsFile(), QSettings::IniFormat);
        QCOMPARE(settings.value("params/folder").toString(), dir.filePath("sets"));

        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QString startedIn;
        QTimer::singleShot(0, this, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                startedIn = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        QTest::keyClick(form->BtnBackward, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(startedIn, dir.filePath("sets"));
        QCOMPARE(form->ParamSets().View(), nullptr);
        QCOMPARE(wire(), QByteArray());
        QCOMPARE(LogLines(*form), QStringList());
    }

    void theWindowKeepsItsGeometry() {
        ParamsWindow* w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr);
        w->resize(640, 480);
        QVERIFY(w->close());
        QVERIFY(QFile::exists(settingsFile()));
        tearDownStation();
        setUpStation();
        w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr);
        QCOMPARE(w->size(), QSize(640, 480));
    }

    // The window belongs to the main window: it does not keep the program
    // alive once the main window is closed, and it goes with it.
    // The window belongs to the main window: it does not keep the program
    // running once the main window is closed, it closes with it, and its
    // geometry is kept.
    void closingTheMainWindowEndsTheProgram() {
        form->show();
        ParamsWindow* w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr && w->isVisible());
        w->resize(600, 400);
        QTimer::singleShot(0, form.get(), [this] { form->close(); });
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // still running
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!w->isVisible());
        tearDownStation();
        setUpStation();
        w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr);
        QCOMPARE(w->size(), QSize(600, 400));
    }

    void theStationMenuOffersTheActions() {
        for (const char* id : {"params-save", "params-open", "params-robot", "params-robot-save"})
            QVERIFY2(form->StationAction(id)->isEnabled(), id);
    }
};

QTEST_MAIN(TestParamsWindow)
#include "tst_params_window.moc"
