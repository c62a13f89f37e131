// Placeholder until the motion commands land.
#include "ui/unit1.h"

#include <QKeyEvent>

// Gives the button, key and pad handlers empty bodies, so these events change nothing here, and
// HandleAccelerator returns false for every key event it is given.
void TForm1::BtnStopClick(QObject*) {}
void TForm1::BtnStopKeyPress(QObject*, QChar&) {}
void TForm1::PanelMouseMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TForm1::PanelMouseMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {}
void TForm1::PanelMouseMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
bool TForm1::HandleAccelerator(QObject*, const QKeyEvent&) {
    return false;
}
