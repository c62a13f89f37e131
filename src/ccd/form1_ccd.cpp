#include "ccd/unit2.h"
#include "ui/unit1.h"

void TForm1::CheckBoxCCDClick(QObject*) {
    if (Form2 == nullptr)
        return;
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}
