// Where a feature's window goes when it is first shown without a remembered
// place: clear of the station's windows where the screen has room, else
// over as little of them as it can; whole on the screen, framed as the main
// window is (placement::PlaceFirstShow).
#pragma once

#include <QSize>

class QWidget;

namespace station::app {
class Shell;
}

namespace station::dashboard {

// Resizes and moves `window` (not shown yet): up to `preferred`, never
// smaller than `least` (nor its own minimum size hint).
void PlaceOnFirstShow(QWidget& window, app::Shell& shell, QSize preferred, QSize least);

} // namespace station::dashboard
