#include "ccd/unit2.h"
#include "ui/unit1.h"

// Shows the CCD window and brings it to the front on every click, whether the
// click ticks or unticks the box: the box itself only gates the redraw passes
// of the telemetry tick. Draws nothing. Esc stops the robot from the CCD
// window as it does from this one.
void TForm1::CheckBoxCCDClick(QObject*) {
    if (Form2 == nullptr)
        return;
    InstallStopShortcut(Form2);
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}
