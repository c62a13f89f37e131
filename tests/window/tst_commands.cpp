// The operator's commands in the main window: motion buttons, their keys and
// access keys, the joystick pad, parameter entry and the console line,
// checked byte for byte at a scripted loopback robot and in the log.
#include "byte_strings.h"
#include "loopback_robot.h"
#include "protocol/frame.h"
#include "station_fixture.h"
#include "ui/error_display.h"
#include "ui/pad_panel.h"
#include "ui/unit1.h"

#include "ccd/unit2.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <string>
#include <utility>

using namespace std::string_literals;

namespace {

// Frames() of texts as the window holds them, as bytes to compare.
QByteArray SentFrames(const QStringList& payloads) {
    // Each text becomes UTF-8 bytes through toStdString before it is framed, so the comparison is
    // made on bytes rather than on Qt strings.
    std::vector<std::string> bytes;
    for (const QString& p : payloads)
        bytes.push_back(p.toStdString());
    // Judging by the frames written out in hex further down, a frame is the payload, one checksum
    // byte and 0x0A. The checksum is the low byte of the payload's byte sum: for A0/0, 0x41 + 0x30
    // + 0x2F + 0x30 = 0xD0, so the wire carries 41 30 2F 30 D0 0A.
    return Bytes(Frames(bytes));
}

} // namespace

class TestCommands : public QObject, protected StationFixture {
    Q_OBJECT

    // Opens the link and empties the log, so that tests see their own lines.
    bool connectRobot() {
        // Hides the fixture's method of the same name. The log is cleared whatever the outcome,
        // and the result is passed on, so a caller must check it with QVERIFY. Without the
        // clearing, the exact comparisons of LogLines() would also have to list the connection's
        // own line.
        const bool up = StationFixture::connectRobot();
        form->MemoReceive->clear();
        return up;
    }
    // A pointer position on the pad in window coordinates.
    QPoint onPad(int x, int y) const { return form->PanelMouse->mapTo(form.get(), QPoint(x, y)); }
    // Pointer events go to the native window instead of the pad widget, so Qt's own dispatch
    // decides who receives them; the drags that leave the pad depend on that. The handle exists
    // only once the window has been created, hence showActive() before the first pointer event.
    QWindow* window() const { return form->windowHandle(); }

private slots:
    // Qt Test calls this before every row as well as before every plain test, so the form and the
    // robot are new each time.
    void init() { setUpStation(); }
    // Runs after a failed test too, which matters because QVERIFY and QCOMPARE leave the test
    // function at once on failure and skip whatever follows them.
    void cleanup() { tearDownStation(); }

    // Stop must not depend on the setpoints being readable: the rows put in nothing, text that is
    // no number, and ordinary values.
    void stopFromAnyContents_data() {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("turn");
        QTest::newRow("empty at start") << ""
                                        << "";
        QTest::newRow("not numbers") << "abc"
                                     << "1,5x";
        QTest::newRow("numbers") << "84"
                                 << "-30";
    }
    // The click overwrites both setpoints with 0 without parsing them, so even "abc" and "1,5x"
    // raise no report. One frame stops both motions: no separate A2/ or A3/ frame is expected.
    void stopFromAnyContents() {
        QFETCH(QString, speed);
        QFETCH(QString, turn);
        QVERIFY(connectRobot());
        form->Field("22")->setText(speed);
        form->Field("23")->setText(turn);
        form->BtnStop->click();
        QCOMPARE(form->Field("22")->text(), QString("0"));
        QCOMPARE(form->Field("23")->text(), QString("0"));
        QCOMPARE(wire(), SentFrames({"A0/0"}));
        QCOMPARE(LogLines(*form), QStringList{"send: A0/0"});
        QCOMPARE(reports, QStringList());
    }

    // Each click reads the field as it stands, steps it, writes it and sends
    // the written text. The other setpoint is never read: it stays empty.
    void steps_data() {
        // A click changes the speed (field 22) by 14, or the turn (field 23) by 30; forward and
        // left add, backward and right subtract. The list in `texts` has one entry per click, so
        // its length also sets how often the button is pressed.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("texts"); // after each click
        QTest::newRow("forward") << "BtnForward"
                                 << "22"
                                 << "0" << QStringList{"14"};
        // The second click starts from the text the first one wrote: 0 - 14 = -14, then -14 - 14 =
        // -28.
        QTest::newRow("backward twice") << "BtnBackward"
                                        << "22"
                                        << "0" << QStringList{"-14", "-28"};
        QTest::newRow("turn left") << "BtnTurnLeft"
                                   << "23"
                                   << "0" << QStringList{"30"};
        QTest::newRow("turn right") << "BtnTurnRight"
                                    << "23"
                                    << "0" << QStringList{"-30"};
        // 1.1 + 14 is 15.1, which single precision can hold only as about 15.10000038147. Written
        // with 15 significant digits that gives 15.1000003814697, so a sum carried in double
        // precision would fail this row.
        QTest::newRow("single-precision sum") << "BtnForward"
                                              << "22"
                                              << "1.1" << QStringList{"15.1000003814697"};
        // Surrounding blanks are accepted when a button reads the setpoint, and they are gone from
        // the result: " 5 " + 14 is written as 19. A field sent with Return keeps its blanks
        // instead.
        QTest::newRow("blanks around") << "BtnForward"
                                       << "22"
                                       << " 5 " << QStringList{"19"};
        // 70 is what the pad writes at a quarter of its height; the buttons carry on from there,
        // 70 + 14 = 84.
        QTest::newRow("from a pad value") << "BtnForward"
                                          << "22"
                                          << "70" << QStringList{"84"};
    }
    void steps() {
        QFETCH(QString, button);
        QFETCH(QString, key);
        QFETCH(QString, start);
        QFETCH(QStringList, texts);
        QVERIFY(connectRobot());
        // Speed goes out under the code A2/, turn under A3/. The opposite field is remembered so
        // that the end of the test can show it was left empty.
        const QString code = key == "22" ? "A2/" : "A3/";
        const QString other = key == "22" ? "23" : "22";
        QLineEdit* field = form->Field(key.toStdString());
        field->setText(start);
        QStringList payloads, log;
        // The expected frames and log lines are built up in step with the clicks, so the checks
        // after the loop cover their order and number as well as their contents.
        for (const QString& text : texts) {
            form->findChild<QPushButton*>(button)->click();
            QCOMPARE(field->text(), text);
            payloads << code + text;
            log << "send: " + code + text;
        }
        QCOMPARE(wire(), SentFrames(payloads));
        QCOMPARE(LogLines(*form), log);
        QCOMPARE(form->Field(other.toStdString())->text(), QString());
        QCOMPARE(reports, QStringList());
    }

    void badSetpointSendsNothing_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty at start") << "BtnForward"
                                        << "22"
                                        << "";
        QTest::newRow("letters") << "BtnTurnRight"
                                 << "23"
                                 << "abc";
        QTest::newRow("trailing word") << "BtnBackward"
                                       << "22"
                                       << "5 x";
        // What a robot may report in a setpoint field: spellings of no
        // number, and numbers beyond what a setpoint (a single) can hold.
        QTest::newRow("nan") << "BtnForward"
                             << "22"
                             << "nan";
        QTest::newRow("INF as written for infinity") << "BtnTurnRight"
                                                     << "23"
                                                     << "INF";
        QTest::newRow("inf") << "BtnTurnLeft"
                             << "23"
                             << "inf";
        QTest::newRow("1e308") << "BtnForward"
                               << "22"
                               << "1e308";
        QTest::newRow("-1e308") << "BtnBackward"
                                << "22"
                                << "-1e308";
        QTest::newRow("3.5e38 beyond a single") << "BtnTurnRight"
                                                << "23"
                                                << "3.5e38";
    }
    void badSetpointSendsNothing() {
        QFETCH(QString, button);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QVERIFY(connectRobot());
        form->Field(key.toStdString())->setText(text);
        form->findChild<QPushButton*>(button)->click();
        QCOMPARE(reports, QStringList{"'" + text + "' is not a valid floating point value."});
        QCOMPARE(form->Field(key.toStdString())->text(), text);
        QCOMPARE(wire(), QByteArray());
        QCOMPARE(LogLines(*form), QStringList());
    }

    // Whichever path catches a key (the access keys or the buttons' key
    // handler), one key press is one click: at once, not after an animation,
    // and without moving the focus.
    void keysClickOnce_data() {
        // The expected payloads start from speed 5 and turn 7, which the test sets: W gives 5 + 14
        // = 19, S gives 5 - 14 = -9, A gives 7 + 30 = 37 and D gives 7 - 30 = -23. A bare letter
        // works from a button or the check box; in a text control it takes Alt, since the plain
        // letter is typing.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("payload"); // empty: nothing sent
        const int none = Qt::NoModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
        QTest::newRow("w on a motion button") << "BtnForward" << int(Qt::Key_W) << none << "A2/19";
        QTest::newRow("W on another button") << "BtnStop" << int(Qt::Key_W) << shift << "A2/19";
        QTest::newRow("s") << "BtnTurnLeft" << int(Qt::Key_S) << none << "A2/-9";
        QTest::newRow("a") << "BtnTurnRight" << int(Qt::Key_A) << none << "A3/37";
        QTest::newRow("d") << "BtnBackward" << int(Qt::Key_D) << none << "A3/-23";
        QTest::newRow("g on the check box") << "CheckBoxCCD" << int(Qt::Key_G) << none << "A0/0";
        QTest::newRow("Alt+W in a parameter field") << "Edit31" << int(Qt::Key_W) << alt << "A2/19";
        QTest::newRow("Alt+G in the console line") << "EditSend" << int(Qt::Key_G) << alt << "A0/0";
        QTest::newRow("Alt+D on a button") << "BtnStop" << int(Qt::Key_D) << alt << "A3/-23";
        QTest::newRow("Alt+A in the log") << "MemoReceive" << int(Qt::Key_A) << alt << "A3/37";
        // The counterpart of the Alt+W row: without Alt the letter belongs to the field being
        // edited and must not move the robot.
        QTest::newRow("w typed into a field") << "Edit31" << int(Qt::Key_W) << none << "";
        QTest::newRow("other letter on a button") << "BtnForward" << int(Qt::Key_X) << none << "";
    }
    void keysClickOnce() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, payload);
        QVERIFY(connectRobot());
        form->Field("22")->setText("5");
        form->Field("23")->setText("7");
        QVERIFY(showActive());
        // The controls are looked up by object name, so the names in the data rows must match
        // those the form gives its widgets.
        QWidget* target = form->findChild<QWidget*>(focus);
        target->setFocus();
        // Checked before the key is sent: if the window were not active, the focus would not be on
        // the control and the row would test another path.
        QCOMPARE(QApplication::focusWidget(), target);

        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The setpoints are read straight after the key press, before the event loop runs again.
        // Comparing them once more after the wait separates a click made during the press from one
        // made by a timer later.
        const QString speed = form->Field("22")->text(), turn = form->Field("23")->text();
        QTest::qWait(300); // room for a delayed second click to show up
        QCOMPARE(form->Field("22")->text(), speed);
        QCOMPARE(form->Field("23")->text(), turn);
        // An exact match of the whole byte stream, so a key caught by both the access key and the
        // button's key handler would show up as a second frame.
        QCOMPARE(wire(), payload.isEmpty() ? QByteArray() : SentFrames({payload}));
        QCOMPARE(LogLines(*form),
                 payload.isEmpty() ? QStringList() : QStringList{"send: " + payload});
        // The click happened during the key press, not after it.
        if (payload.startsWith("A0/"))
            QCOMPARE(speed + turn, QString("00"));
        // `speed` was taken before the wait, so this fails if the field was written only later.
        // The "00" and "57" in the neighbouring checks are the two field texts joined, not sums:
        // "0" and "0" after Stop, "5" and "7" when nothing happened.
        if (payload.startsWith("A2/"))
            QCOMPARE("A2/" + speed, payload);
        if (payload.startsWith("A3/"))
            QCOMPARE("A3/" + turn, payload);
        if (payload.isEmpty())
            QCOMPARE(speed + turn, QString("57"));
        QCOMPARE(QApplication::focusWidget(), target);
    }

    // Esc is the Stop of 停止G wherever the focus is: the same frame, the same
    // log line, the setpoints zeroed, once per press, and the focus stays.
    void escapeStopsFromEveryControl_data() {
        // The rows cover editable fields, a read-only one, the log, buttons and the check box,
        // because these treat Esc differently on their own. The empty name stands for the form
        // itself holding the focus.
        QTest::addColumn<QString>("focus");
        for (const char* name :
             {"EditSend", "EditIP", "EditPort", "MemoReceive", "Edit31", "Edit01", "Edit22",
              "BtnStop", "BtnForward", "BtnReconnect", "CheckBoxCCD"})
            QTest::newRow(name) << name;
        QTest::newRow("no control") << "";
    }
    void escapeStopsFromEveryControl() {
        QFETCH(QString, focus);
        QVERIFY(connectRobot());
        form->Field("22")->setText("5");
        form->Field("23")->setText("7");
        // Text waiting in the console line must survive Esc: the key may neither clear nor send
        // it.
        form->EditSend->setText("typed");
        QVERIFY(showActive());
        QWidget* target = focus.isEmpty() ? form.get() : form->findChild<QWidget*>(focus);
        if (focus.isEmpty())
            form->setFocus();
        else
            target->setFocus();
        QCOMPARE(QApplication::focusWidget(), focus.isEmpty() ? form.get() : target);

        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(form->Field("22")->text(), QString("0"));
        QCOMPARE(form->Field("23")->text(), QString("0"));
        // The second press comes when both setpoints are already 0 and must still send a frame.
        // Stop is never skipped as a repeat, so the wire holds A0/0 twice.
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::qWait(300); // room for a delayed extra click to show up
        QCOMPARE(wire(), SentFrames({"A0/0", "A0/0"}));
        QCOMPARE(LogLines(*form), (QStringList{"send: A0/0", "send: A0/0"}));
        QCOMPARE(form->EditSend->text(), QString("typed"));
        QCOMPARE(QApplication::focusWidget(), focus.isEmpty() ? form.get() : target);
        QCOMPARE(reports, QStringList());
    }

    // Only the access keys, the letter keys on a button and Esc drive the
    // robot: a Ctrl chord never does, whatever its letter, nor does any
    // other key.
    void otherKeysAndChordsSendNoMotion_data() {
        // Each row is one key that must leave the robot alone. The letters include the access keys
        // G, W, S, A, D and R, which do act when pressed alone on a button or with Alt, so the
        // modifier is what decides.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
                  meta = Qt::MetaModifier, none = Qt::NoModifier;
        // The station menu's own chords are the features' (a dialog, a
        // window, a recording): the test disables them, so that every chord
        // goes the way of a key no action takes, to the focused control.
        const std::pair<Qt::Key, const char*> letters[] = {
            {Qt::Key_G, "G"}, {Qt::Key_W, "W"}, {Qt::Key_S, "S"}, {Qt::Key_A, "A"},
            {Qt::Key_D, "D"}, {Qt::Key_R, "R"}, {Qt::Key_P, "P"}, {Qt::Key_O, "O"}};
        for (const auto& [key, name] : letters) {
            QTest::addRow("Ctrl+%s on a motion button", name) << "BtnForward" << int(key) << ctrl;
            QTest::addRow("Ctrl+%s in a parameter field", name) << "Edit31" << int(key) << ctrl;
        }
        QTest::newRow("Ctrl+Shift+W on the check box")
            << "CheckBoxCCD" << int(Qt::Key_W) << (ctrl | shift);
        QTest::newRow("Ctrl+Alt+G in the console line")
            << "EditSend" << int(Qt::Key_G) << (ctrl | alt);
        QTest::newRow("Meta+W on a motion button") << "BtnStop" << int(Qt::Key_W) << meta;
        QTest::newRow("Ctrl+Esc in the log") << "MemoReceive" << int(Qt::Key_Escape) << ctrl;
        QTest::newRow("Alt+Esc on a motion button") << "BtnForward" << int(Qt::Key_Escape) << alt;
        // Plain Return in this field sends the setpoint; with Ctrl, or with Meta in the next row,
        // it must not.
        QTest::newRow("Ctrl+Return in the speed field") << "Edit22" << int(Qt::Key_Return) << ctrl;
        QTest::newRow("Meta+Return in the turn field") << "Edit23" << int(Qt::Key_Return) << meta;
        QTest::newRow("Return on a motion button") << "BtnForward" << int(Qt::Key_Return) << none;
        QTest::newRow("a digit on a motion button") << "BtnForward" << int(Qt::Key_1) << none;
        QTest::newRow("F1 on a motion button") << "BtnStop" << int(Qt::Key_F1) << none;
        QTest::newRow("Backspace on a motion button")
            << "BtnTurnLeft" << int(Qt::Key_Backspace) << none;
        QTest::newRow("Alt+X in a field") << "Edit31" << int(Qt::Key_X) << alt;
        // Edit01 only displays, so Return has nothing to send from it.
        QTest::newRow("Return in a read-only field") << "Edit01" << int(Qt::Key_Return) << none;
    }
    void otherKeysAndChordsSendNoMotion() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QVERIFY(connectRobot());
        form->Field("22")->setText("5");
        form->Field("23")->setText("7");
        // A disabled action gives up its shortcut, so the chord travels on to the focused control.
        // Stop stays enabled on purpose: the Ctrl+Esc and Alt+Esc rows have to show that the live
        // Esc shortcut ignores a press with a modifier.
        for (QAction* action : form->actions())
            if (action != form->StationAction("stop"))
                action->setEnabled(false);
        QVERIFY(showActive());
        QWidget* target = form->findChild<QWidget*>(focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Leaves time for a delayed click before the wire is declared empty.
        QTest::qWait(300);
        QCOMPARE(wire(), QByteArray());
        QCOMPARE(LogLines(*form), QStringList());
        // Both field texts joined: "5" and "7" untouched.
        QCOMPARE(form->Field("22")->text() + form->Field("23")->text(), QString("57"));
        QCOMPARE(reports, QStringList());
    }

    // The CCD window, once the box has shown it, stops the robot on Esc.
    void escapeStopsFromTheCcdWindow() {
        // The CCD window lives on this function's stack while the form outlives the function. The
        // form's pointer therefore has to go back to null before the end, or it would point at a
        // destroyed window.
        TForm2 ccd;
        form->Form2 = &ccd;
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        form->Field("22")->setText("5");
        // Ticking the box is what shows the window here, and the wait that follows is needed
        // because a key shortcut works only in the active window.
        form->CheckBoxCCD->click();
        QVERIFY(QTest::qWaitForWindowActive(&ccd));
        QTest::keyClick(&ccd, Qt::Key_Escape);
        QCOMPARE(form->Field("22")->text(), QString("0"));
        QCOMPARE(wire(), SentFrames({"A0/0"}));
        QCOMPARE(LogLines(*form), QStringList{"send: A0/0"});
        ccd.hide();
        form->Form2 = nullptr;
    }

    // A station window of its own (what the dashboard and the parameter-set
    // window are built from): Esc is Stop whatever control has the focus,
    // also one that asks for Esc itself (an item view's open editor, a
    // combo box). A dialog of such a window keeps its own Esc.
    void escapeStopsFromAWindowOfItsOwn_data() {
        // The names are the keys of the control map in the test; a kind missing there would make
        // its `at()` throw.
        QTest::addColumn<QString>("control");
        for (const char* kind : {"line edit", "text edit", "spin box", "combo box", "table editor",
                                 "button", "window itself"})
            QTest::newRow(kind) << kind;
    }
    void escapeStopsFromAWindowOfItsOwn() {
        QFETCH(QString, control);
        QVERIFY(connectRobot());
        form->Field("22")->setText("5");
        // The window is built by hand instead of taken from the application, so the test covers
        // what InstallStopShortcut() does for any plain window. It owns the controls created below
        // through their parent, and they are destroyed with it.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* table = new QTableWidget(2, 2, &window);
        table->setItem(0, 0, new QTableWidgetItem("1.5"));
        const std::map<QString, QWidget*> controls{
            {"line edit", new QLineEdit("text", &window)},
            {"text edit", new QPlainTextEdit("text", &window)},
            {"spin box", new QSpinBox(&window)},
            {"combo box", new QComboBox(&window)},
            {"table editor", table},
            {"button", new QPushButton("OK", &window)},
            {"window itself", &window}};
        // The window is itself an entry of the map, for the row that focuses no control, and must
        // not be added to its own layout.
        for (const auto& [name, w] : controls)
            if (w != &window)
                layout->addWidget(w);
        qobject_cast<QComboBox*>(controls.at("combo box"))->setEditable(true);
        // Installing twice has to return the same result. Qt treats two enabled shortcuts with the
        // same key in one window as ambiguous and then triggers neither in the usual way, so a
        // second one would cost the window its Esc.
        QCOMPARE(form->InstallStopShortcut(&window), form->InstallStopShortcut(&window));
        window.setFocusPolicy(Qt::StrongFocus);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* target = controls.at(control);
        target->setFocus();
        // The focus of an open cell editor is not on the table but on a line edit the table
        // creates for the item. That editor normally uses Esc to cancel the edit, which makes it
        // the hard case: the key must reach Stop first.
        if (target == table) {
            table->setCurrentCell(0, 0);
            table->editItem(table->item(0, 0));
            target = QApplication::focusWidget();
            QVERIFY(qobject_cast<QLineEdit*>(target) != nullptr); // the item's open editor
        }
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(form->Field("22")->text(), QString("0"));
        // One frame, also for the controls that have a use for Esc of their own.
        QCOMPARE(wire(), SentFrames({"A0/0"}));
        QCOMPARE(LogLines(*form), QStringList{"send: A0/0"});
        QCOMPARE(reports, QStringList());

        // Drops the Stop frame of the first half, so that the empty wire at the end speaks for the
        // dialog alone.
        robot->clearReceived();
        // Declared after its parent window and so destroyed before it. In the opposite order the
        // parent would delete an object that lives on the stack.
        QDialog dialog(&window);
        auto* entry = new QLineEdit(&dialog);
        // open() shows the dialog modally and returns at once; exec() would block here and the key
        // press would never be sent.
        dialog.open();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Escape);
        // Esc reached the dialog and rejected it, the standard behaviour of QDialog. The shortcut
        // belongs to the parent window and must not reach into its dialogs, or cancelling an entry
        // would stop the robot.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(wire(), QByteArray());
    }

    void reconnectAccessKey_data() {
        // The two ways to the same access key: the bare letter on a button, and Alt with the
        // letter where letters are typed.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("r on a motion button") << "BtnForward" << int(Qt::NoModifier);
        QTest::newRow("Alt+R in a field") << "Edit31" << int(Qt::AltModifier);
    }
    void reconnectAccessKey() {
        QFETCH(QString, focus);
        QFETCH(int, modifiers);
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        QWidget* target = form->findChild<QWidget*>(focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_R, Qt::KeyboardModifiers(modifiers));
        QTest::qWait(300);
        // The log was emptied after the first connection, so this line comes from the second one.
        QCOMPARE(LogLines(*form), QStringList{"connect success"});
        QVERIFY(robot->waitForClient(2));
        // The first connection counts as 1, so exactly 2 means that one press reconnected once; a
        // doubled click would give 3.
        QCOMPARE(robot->accepted(), 2);
    }

    // Real pointer events through the window: press on the pad, one move,
    // release where the move ended (outside the pad for the clamped rows:
    // the pad keeps receiving the pointer while a button is held).
    void padMapping_data() {
        // The rows list y before x, because y sets the speed and x the turn, the order in which
        // they are sent. Speed runs from 140 at the top to -140 at the bottom, turn from 120 at
        // the left to -120 at the right.
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("turn");
        QTest::newRow("top-left corner") << 0 << 0 << 140 << 120;
        QTest::newRow("1") << 1 << 1 << 138 << 118;
        QTest::newRow("45") << 45 << 45 << 70 << 60;
        QTest::newRow("89") << 89 << 89 << 2 << 1;
        // The pad's middle falls between two pixels: 90 and 91 both give 0, and the sign changes
        // on either side of them, 89 giving 2 and 1, 92 giving -2 and -1.
        QTest::newRow("90 centre") << 90 << 90 << 0 << 0;
        QTest::newRow("91 centre") << 91 << 91 << 0 << 0;
        QTest::newRow("92") << 92 << 92 << -2 << -1;
        QTest::newRow("last pixel") << 180 << 180 << -138 << -118;
        // 181 is where the lower limits are reached. Positions past it, or below 0, are clamped to
        // the limits, as the next two rows show.
        QTest::newRow("181 edge") << 181 << 181 << -140 << -120;
        QTest::newRow("beyond bottom-right") << 186 << 186 << -140 << -120;
        QTest::newRow("above and left") << -40 << -60 << 140 << 120;
        // Different coordinates on the two axes would expose a swap: y = 45 gives speed 70, x =
        // 180 gives turn -118.
        QTest::newRow("axes are independent") << 45 << 180 << 70 << -118;
    }
    void padMapping() {
        QFETCH(int, y);
        QFETCH(int, x);
        QFETCH(int, speed);
        QFETCH(int, turn);
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        // The drag starts at a point that no row uses, so the move that follows always changes the
        // position. The press itself writes no setpoint.
        QTest::mousePress(window(), Qt::LeftButton, {}, onPad(100, 100));
        QVERIFY(form->PadDragging);
        QTest::mouseMove(window(), onPad(x, y));
        const QString s = QString::number(speed), t = QString::number(turn);
        QCOMPARE(form->Field("22")->text(), s);
        QCOMPARE(form->Field("23")->text(), t);
        // While a drag is on, the pad's caption shows speed and turn; otherwise it shows a single
        // dot.
        QCOMPARE(form->PanelMouse->caption(), s + ", " + t);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, onPad(x, y));
        QVERIFY(!form->PadDragging);
        // One move sends the speed, then the turn; the release adds Stop. These frames are not
        // echoed in the log, unlike those of the buttons, since a drag can produce a great many.
        QCOMPARE(wire(), SentFrames({"A2/" + s, "A3/" + t, "A0/0"}));
        QCOMPARE(LogLines(*form), QStringList());
    }

    void padPressAndReleaseSendsStopOnly() {
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        form->Field("22")->setText("84");
        // No number on purpose: the release has to replace it with 0 whatever it holds.
        form->Field("23")->setText("x");
        QTest::mouseMove(window(), onPad(20, 20)); // no button held: ignored
        QCOMPARE(form->Field("22")->text(), QString("84"));
        QTest::mousePress(window(), Qt::LeftButton, {}, onPad(20, 20));
        QCOMPARE(form->Field("22")->text(), QString("84")); // a press sends and writes nothing
        QCOMPARE(form->PanelMouse->caption(), QString("."));
        // Released where it was pressed, so no move happened and the only frame is Stop.
        QTest::mouseRelease(window(), Qt::LeftButton, {}, onPad(20, 20));
        QCOMPARE(form->Field("22")->text(), QString("0"));
        QCOMPARE(form->Field("23")->text(), QString("0"));
        QCOMPARE(form->PanelMouse->caption(), QString("."));
        QCOMPARE(wire(), SentFrames({"A0/0"}));
        QCOMPARE(LogLines(*form), QStringList());
    }

    // A drag begun with another button than the left one ends on its
    // release outside the pad: later moves over the pad send nothing.
    void releaseOutsideThePadEndsADrag() {
        // The dragging state must end with the button that began it, even when the release arrives
        // outside the pad. If it stayed set, merely passing over the pad afterwards would drive
        // the robot.
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        QTest::mousePress(window(), Qt::RightButton, {}, onPad(90, 90));
        QTest::mouseMove(window(), onPad(45, 45));
        // x = -200 is clamped to the left edge: the turn becomes 120, while y = 45 keeps the speed
        // at 70. That is the second pair of frames expected below.
        QTest::mouseMove(window(), onPad(-200, 45));
        QTest::mouseRelease(window(), Qt::RightButton, {}, onPad(-200, 45));
        QVERIFY(!form->PadDragging);
        QCOMPARE(form->PanelMouse->caption(), QString("."));
        // Moves with no button held. The setpoint stays at 0 and the wire still ends with A0/0.
        QTest::mouseMove(window(), onPad(45, 45));
        QTest::mouseMove(window(), onPad(10, 10));
        QCOMPARE(form->Field("22")->text(), QString("0"));
        QCOMPARE(wire(), SentFrames({"A2/70", "A3/60", "A2/70", "A3/120", "A0/0"}));
    }

    void padWithTheLinkDownStillFollows() {
        // Fills in the robot's address without opening the link. The fields and the caption must
        // follow the pointer all the same, and dragging must not try to connect: the robot counts
        // no client at the end.
        pointAtRobot();
        QVERIFY(showActive());
        QTest::mousePress(window(), Qt::LeftButton, {}, onPad(90, 90));
        QTest::mouseMove(window(), onPad(45, 0));
        QCOMPARE(form->Field("22")->text(), QString("140"));
        QCOMPARE(form->Field("23")->text(), QString("60"));
        QCOMPARE(form->PanelMouse->caption(), QString("140, 60"));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, onPad(45, 0));
        QCOMPARE(form->PanelMouse->caption(), QString("."));
        // The drag is one action: its first frame is named, once.
        QCOMPARE(LogLines(*form), QStringList{"not connected: A2/140 not sent"});
        QCOMPARE(reports, QStringList());
        QCOMPARE(robot->accepted(), 0);
        QCOMPARE(robot->received(), ""s);
    }

    void parameterEnter_data() {
        // The field's key is turned into the command code in front of the text, for example 21
        // into A1/, 31 into B1/, 44 into C4/ and 97 into F7/. The text itself is not checked:
        // empty, blank-padded and non-numeric contents go out as they stand.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("payload");
        QTest::newRow("31") << "31"
                            << "1.5"
                            << "B1/1.5";
        QTest::newRow("21 empty") << "21"
                                  << ""
                                  << "A1/";
        QTest::newRow("44 blanks kept") << "44"
                                        << " 2 "
                                        << "C4/ 2 ";
        // The same contents that make a motion button report an error are sent here without one,
        // because Return does not parse the setpoint.
        QTest::newRow("22 not a number") << "22"
                                         << "abc"
                                         << "A2/abc";
        QTest::newRow("97 last code") << "97"
                                      << "1"
                                      << "F7/1";
        QTest::newRow("29 first in tab order") << "29"
                                               << "on"
                                               << "A9/on";
    }
    void parameterEnter() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, payload);
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        QLineEdit* field = form->Field(key.toStdString());
        field->setText(text);
        field->setFocus();
        // Clears any selection first, so that the selected text seen afterwards can only come from
        // the Return key. It lets the operator type the next value straight over the old one.
        field->deselect();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(wire(), SentFrames({payload}));
        QCOMPARE(LogLines(*form), QStringList{"send: " + payload});
        QCOMPARE(field->selectedText(), text);
        QCOMPARE(field->text(), text);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(reports, QStringList());
    }

    // Return in a field does not open the link by itself, unlike Return in the console line. The
    // command is dropped and named in the log, and the text is still selected for another try.
    void parameterEnterWithTheLinkDown() {
        pointAtRobot();
        QVERIFY(showActive());
        QLineEdit* field = form->Field("31");
        field->setText("1.5");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->selectedText(), QString("1.5"));
        QVERIFY(!form->LinkIsOpen());
        QCOMPARE(LogLines(*form), QStringList{"not connected: B1/1.5 not sent"});
        // A connection attempt would reach the robot only after some event processing, so the
        // count of 0 is read after a short wait.
        QTest::qWait(50);
        QCOMPARE(robot->accepted(), 0);
    }

    // Field 24 shows a value and takes none: even with a number in it and the focus on it, Return
    // leaves the wire and the log empty.
    void readOnlyFieldSendsNothing() {
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        QLineEdit* field = form->Field("24");
        field->setText("5");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(wire(), QByteArray());
        QCOMPARE(LogLines(*form), QStringList());
    }

    void emptyConsoleLineOnlyConnects_data() {
        // Return on an empty console line opens the link and sends no frame, not even an empty
        // one. A refused attempt leaves two log lines, the second naming the address and port.
        QTest::addColumn<bool>("listening");
        // %1: the port tried.
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("robot listening") << true << QStringList{"connect success"};
        QTest::newRow("refused") << false
                                 << QStringList{"connect failure",
                                                "connect to 127.0.0.1:%1 failed: refused"};
    }
    void emptyConsoleLineOnlyConnects() {
        QFETCH(bool, listening);
        QFETCH(QStringList, lines);
        pointAtRobot();
        if (!listening)
            form->EditPort->setText(QString::number(LoopbackRobot::closedPort()));
        // Has to follow the change of EditPort: the closed port is picked at run time, and the
        // expected line must name the port really tried.
        lines.replaceInStrings("%1", form->EditPort->text());
        QVERIFY(showActive());
        form->EditSend->setFocus();
        QTest::keyClick(form->EditSend, Qt::Key_Return);
        QCOMPARE(LogLines(*form), lines);
        if (listening) {
            QVERIFY(robot->waitForClient(1));
            QCOMPARE(wire(), QByteArray());
        }
    }

    // Payloads whose checksum byte would be a line feed, which the robot's
    // line reader would cut short: a number goes out with one more trailing
    // zero, echoed as sent; other text goes out as typed, and every such
    // send is followed by a notice that the robot will not read it. The
    // frames are written out in hex; each row sends twice.
    void lineFeedChecksumsOnTheWire_data() {
        QTest::addColumn<QString>("control"); // the text box, or the button pressed
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<bool>("notice");
        // The bytes of F4/10 add up to 0x46 + 0x34 + 0x2F + 0x31 + 0x30 = 0x10A, whose low byte is
        // the line feed 0x0A. Appending ".0" adds 0x2E + 0x30 = 0x5E and moves the checksum to
        // 0x68.
        QTest::newRow("exposure F4/10")
            << "Edit94"
            << "10" << QByteArray::fromHex("46342F31302E30680A") << "send: F4/10.0" << false;
        QTest::newRow("angle P B1/44")
            << "Edit31"
            << "44" << QByteArray::fromHex("42312F34342E30680A") << "send: B1/44.0" << false;
        QTest::newRow("speed A2/08")
            << "Edit22"
            << "08" << QByteArray::fromHex("41322F30382E30680A") << "send: A2/08.0" << false;
        // This number already has a decimal point, so a single "0" is enough: it adds 0x30 and
        // turns the checksum from 0x0A into 0x3A.
        QTest::newRow("fraction B2/-0.1999")
            << "Edit32"
            << "-0.1999" << QByteArray::fromHex("42322F2D302E31393939303A0A") << "send: B2/-0.19990"
            << false;
        QTest::newRow("console line F4/10")
            << "EditSend"
            << "F4/10" << QByteArray::fromHex("46342F31302E30680A") << "send: F4/10.0" << false;
        // Not a number, so a zero would change its meaning. The frame keeps its checksum of 0x0A
        // and therefore ends in two line feeds.
        QTest::newRow("console text hello go")
            << "EditSend"
            << "hello go" << QByteArray::fromHex("68656C6C6F20676F0A0A") << "send: hello go"
            << true;
        // Digits with two points are not a number either, so the text stays unpadded and the
        // notice follows.
        QTest::newRow("no number A2/1.2.997")
            << "Edit22"
            << "1.2.997" << QByteArray::fromHex("41322F312E322E3939370A0A") << "send: A2/1.2.997"
            << true;
    }
    void lineFeedChecksumsOnTheWire() {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QByteArray, frame);
        QFETCH(QString, echo);
        QFETCH(bool, notice);
        QVERIFY(connectRobot());
        auto* box = form->findChild<QLineEdit*>(control);
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Return);
        // Two identical frames: the padding starts afresh from the typed text each time. Padding
        // that was written back into the field could make the second frame differ from the first.
        QCOMPARE(wire(), frame + frame);
        const QStringList log = LogLines(*form);
        QCOMPARE(log.size(), notice ? 4 : 2);
        // With a notice the log alternates between echo and notice, so the loop moves two lines at
        // a time; without one, every line is an echo.
        for (int i = 0; i < log.size(); i += notice ? 2 : 1) {
            QCOMPARE(log[i], echo);
            if (notice)
                QVERIFY2(log[i + 1].contains("will not read") && log[i + 1].contains("0x0A"),
                         qPrintable(log[i + 1]));
        }
        QCOMPARE(box->text(), text); // the field keeps what was typed
        QCOMPARE(reports, QStringList());
    }

    // The buttons and the pad pad their values the same way: Forward from 3
    // gives 17 (A2/17 sums to 0A), the pad at (58, 62) gives 44 and 43.
    void motionValuesArePaddedToo() {
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        form->Field("22")->setText("3");
        form->BtnForward->click();
        // The padding exists only on the wire and in the log. The field shows 17, so the next
        // click steps from the plain value.
        QCOMPARE(form->Field("22")->text(), QString("17"));
        QTest::mousePress(window(), Qt::LeftButton, {}, onPad(90, 90));
        QTest::mouseMove(window(), onPad(58, 62));
        QCOMPARE(form->PanelMouse->caption(), QString("44, 43"));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, onPad(58, 62));
        // The exact order matters: the button's frame, the speed and turn of the one move, then
        // the Stop of the release. A0/0 sums to 0xD0 and needs no padding.
        QCOMPARE(wire(), QByteArray::fromHex("41322F31372E30680A" // A2/17.0
                                             "41322F34342E30680A" // A2/44.0
                                             "41332F34332E30680A" // A3/43.0
                                             "41302F30D00A"));    // A0/0
        // Only the button's frame is echoed, in the padded form that was sent.
        QCOMPARE(LogLines(*form), QStringList{"send: A2/17.0"});
    }

    // Text without a command code is framed like any other. The line stays in the box and is
    // selected, so Return repeats it and typing replaces it; both sends share one connection.
    void consoleLineGoesOutAsTyped() {
        QVERIFY(connectRobot());
        QVERIFY(showActive());
        form->EditSend->setText("hello");
        form->EditSend->setFocus();
        QTest::keyClick(form->EditSend, Qt::Key_Return);
        QCOMPARE(form->EditSend->selectedText(), QString("hello"));
        QTest::keyClick(form->EditSend, Qt::Key_Return);
        QCOMPARE(form->EditSend->text(), QString("hello"));
        QCOMPARE(wire(), SentFrames({"hello", "hello"}));
        QCOMPARE(LogLines(*form), (QStringList{"send: hello", "send: hello"}));
        QCOMPARE(robot->accepted(), 1);
    }
};

// Supplies main() with a QApplication and runs the slots above. The .moc file has to be included
// after the class because a class with Q_OBJECT defined in a .cpp file gets its meta-object code
// that way.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
