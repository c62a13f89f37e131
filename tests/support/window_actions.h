// What a test does to a window as the operator would: show it and make it
// active, show it at a size, right-click and pick from the menu that opens.
// Qt Widgets only, for the whole station's tests and the stand-in's alike.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// Shows `window` and makes it the active one: true once it is.
bool ShowActive(QWidget* window);
// Resizes `window` to `size` and shows it: true once it is exposed.
bool ShowExposed(QWidget* window, QSize size);

// What a right-click showed: whether a context menu opened, the object
// names of its entries in order, and whether the entry asked for was
// triggered.
struct ContextMenuPick {
    bool opened = false;
    QStringList entries;
    bool picked = false;
};
// Right-clicks `target` at `at` (in its own coordinates) and, in the context
// menu that opens, triggers the entry named `pick` (an entry of the menu, or
// an action anywhere beneath it) with the keyboard, as the operator does;
// closes the menu when `pick` is empty or names none.
ContextMenuPick RightClickAndPick(QWidget* target, QPoint at, const QString& pick);
