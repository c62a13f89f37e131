// Parameter entry and the console line.
#include "ui/unit1.h"

void TForm1::Edit21KeyPress(QObject*, QChar&) {}

void TForm1::EditSendKeyPress(QObject*, QChar& key) {
    if (key != QChar(13))
        return;
    OpenLink();
}
