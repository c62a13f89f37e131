// Parameter sets in the whole station, offscreen, against the scripted
// loopback robot: what Send and Esc put on the wire (frames written out by
// hand), that a closed link sends nothing, the robot's own set after a
// connect, and the dialogs' shortcuts and folder.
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

class TestParamsStation : public QObject, protected StationFixture {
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
};

QTEST_MAIN(TestParamsStation)
#include "tst_station_params.moc"
