// Placeholder until the poll tick lands.
#include "ui/unit1.h"

void TForm1::TimerTimer(QObject*) {}
