#include "dashboard/first_show.h"

#include "app/station_context.h"
#include "placement/window_placement.h"

#include <QScreen>
#include <QWidget>

namespace station::dashboard {

void PlaceOnFirstShow(QWidget& window, app::Shell& shell, QSize preferred, QSize least) {
    placement::FirstShow ask;
    ask.screen = shell.MainWindow().screen()->availableGeometry();
    ask.shown = shell.ShownWindowFrames();
    ask.mainSize = shell.MainWindow().size();
    ask.least = least.expandedTo(window.minimumSizeHint());
    ask.preferred = preferred.expandedTo(ask.least);
    const QRect at = placement::PlaceFirstShow(ask);
    window.resize(at.size());
    window.move(at.topLeft());
}

} // namespace station::dashboard
