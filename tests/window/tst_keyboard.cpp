// The keyboard beyond the specified keys: Tab leaves the log (which stays
// editable), Shift+F10 or the Menu key open the station menu at the control
// that has the focus, without typing into it, and every station shortcut
// reaches its action whatever control has the focus, in every station
// window: a text box's own binding of the chord (Ctrl+E for the end of the
// line, Ctrl+H for a backspace, ...) never swallows it.
#include "app/station_actions.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "station_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

class TestKeyboard : public QObject, StationFixture {
    Q_OBJECT

private slots:
    void init() { setUpStation(); }
    void cleanup() { tearDownStation(); }

    void tabLeavesTheLog_data() {
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("next");
        QTest::newRow("Tab") << false << "EditSend";
        QTest::newRow("Shift+Tab") << true << "EditPort";
    }
    void tabLeavesTheLog() {
        QFETCH(bool, back);
        QFETCH(QString, next);
        QVERIFY(showActive());
        form->MemoReceive->setFocus();
        // Typing first proves the log accepts input and leaves a text in which an inserted tab
        // character would show up below.
        QTest::keyClicks(form->MemoReceive, "ab");
        QCOMPARE(form->MemoReceive->toPlainText(), QString("ab"));
        QTest::keyClick(form->MemoReceive, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(form->MemoReceive->toPlainText(), QString("ab"));
        QVERIFY(QApplication::focusWidget() != nullptr);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }

    void menuKeysOpenTheStationMenuAtTheFocus_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Shift+F10 in the address field")
            << "EditIP" << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("Menu in the console line") << "EditSend" << int(Qt::Key_Menu) << 0;
        QTest::newRow("Menu in a parameter field") << "Edit31" << int(Qt::Key_Menu) << 0;
        QTest::newRow("Shift+F10 in the log")
            << "MemoReceive" << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void menuKeysOpenTheStationMenuAtTheFocus() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QVERIFY(showActive());
        auto* focus = form->findChild<QWidget*>(control);
        QVERIFY(focus != nullptr);
        focus->setFocus();
        const QString textBefore = focus->property("text").toString();
        QStringList shown;
        QRect at;
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return;
            opened = menu->objectName() == "StationMenu";
            for (QAction* a : menu->actions())
                shown << a->objectName();
            at = menu->geometry();
            // For a look at it under a real X server (xcb), not a check.
            const QString shots = qEnvironmentVariable("STATION_SCREENSHOT_DIR");
            if (!shots.isEmpty() && QTest::qWaitForWindowExposed(menu) && (QTest::qWait(300), true))
                menu->screen()->grabWindow(0).save(shots + "/station-menu-" +
                                                   QTest::currentDataTag() + ".png");
            menu->close();
        });
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(opened);
        QStringList expected;
        for (const station::app::StationActionSpec& spec : station::app::kStationActions)
            expected << "Action_" + QString::fromLatin1(spec.id.data(), qsizetype(spec.id.size()));
        QCOMPARE(shown, expected);
        // At the control: its left edge, just below it (moved left or above
        // its bottom edge where the screen ends).
        const QPoint corner = focus->mapToGlobal(QPoint(0, focus->height()));
        const QRect screen = focus->screen()->availableGeometry();
        QVERIFY2(at.left() == corner.x() ||
                     (at.left() < corner.x() && at.right() == screen.right()),
                 qPrintable(QString("menu from x %1 to %2; control at x %3")
                                .arg(at.left())
                                .arg(at.right())
                                .arg(corner.x())));
        // A menu taller than the room below the corner is moved up just
        // as far as it must to stay on the screen.
        const bool fitsNotBelow = at.height() > screen.bottom() + 1 - corner.y();
        QVERIFY2(at.top() == corner.y() || at.bottom() + 1 == corner.y() ||
                     (fitsNotBelow && at.bottom() == screen.bottom() && at.top() < corner.y()),
                 qPrintable(QString("menu at %1,%2; control's corner at %3,%4")
                                .arg(at.left())
                                .arg(at.top())
                                .arg(corner.x())
                                .arg(corner.y())));
        // The key typed nothing and sent nothing.
        QCOMPARE(focus->property("text").toString(), textBefore);
        QCOMPARE(LogLines(*form), QStringList());
    }

    void stationShortcutsWhateverHasTheFocus_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        for (const station::app::StationActionSpec& spec : station::app::kStationActions) {
            if (spec.shortcut.empty() || spec.id == "stop")
                continue; // Esc's own tests are the commands'
            const QByteArray chord(spec.shortcut.data(), qsizetype(spec.shortcut.size()));
            for (const char* control : {"EditSend", "Edit31", "MemoReceive", "BtnForward"})
                QTest::newRow(chord + " in " + control)
                    << QString::fromLatin1(spec.id.data(), qsizetype(spec.id.size()))
                    << QString::fromLatin1(control);
            QTest::newRow(chord + " in the dashboard's field filter")
                << QString::fromLatin1(spec.id.data(), qsizetype(spec.id.size()))
                << QStringLiteral("dashboard");
        }
    }
    void stationShortcutsWhateverHasTheFocus() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        const std::string id = window.toStdString();
        QAction* action = form->StationAction(id);
        // What the action does is its feature's (a dialog, a window): here
        // only that it is reached.
        action->disconnect();
        // Some are enabled only while their feature can act (a note while
        // recording): the chord's path is the same.
        action->setEnabled(true);
        int triggered = 0;
        connect(action, &QAction::triggered, this, [&] { ++triggered; });
        QVERIFY(showActive());
        QWidget* focus = nullptr;
        if (control == "dashboard") {
            DashboardWindow* dash = ShowDashboard(*form, {"02"}, QSize(900, 600));
            QVERIFY(dash != nullptr);
            dash->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dash));
            focus = dash->findChild<QWidget*>(QStringLiteral("FieldFilter"));
        } else {
            focus = form->findChild<QWidget*>(control);
        }
        QVERIFY(focus != nullptr);
        focus->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        const QString before = form->MemoReceive->toPlainText();
        const QKeySequence chord(
            QString::fromLatin1(station::app::FindStationAction(id)->shortcut.data(),
                                qsizetype(station::app::FindStationAction(id)->shortcut.size())));
        QTest::keyClick(focus, Qt::Key(chord[0].key()), chord[0].keyboardModifiers());
        QCOMPARE(triggered, 1);
        // Nothing typed, and no motion: a Ctrl chord never drives.
        QCOMPARE(form->MemoReceive->toPlainText(), before);
        QCOMPARE(robot->received(), std::string());
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
