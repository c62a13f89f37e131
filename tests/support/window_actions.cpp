#include "window_actions.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

bool ShowActive(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

bool ShowExposed(QWidget* window, QSize size) {
    window->resize(size);
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

ContextMenuPick RightClickAndPick(QWidget* target, QPoint at, const QString& pick) {
    ContextMenuPick result;
    // The menu runs an event loop of its own inside sendEvent(); the timer
    // acts in it. Owned here, it cannot fire after a right-click that
    // opened no menu has returned.
    QTimer inMenu;
    inMenu.setSingleShot(true);
    QObject::connect(&inMenu, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        result.opened = true;
        for (QAction* a : menu->actions())
            result.entries << a->objectName();
        QAction* action = pick.isEmpty() ? nullptr : menu->findChild<QAction*>(pick);
        if (action == nullptr && !pick.isEmpty()) {
            for (QAction* a : menu->actions())
                if (a->objectName() == pick)
                    action = a;
        }
        if (action == nullptr) {
            menu->close();
            return;
        }
        result.picked = true;
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    inMenu.start(0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    return result;
}
