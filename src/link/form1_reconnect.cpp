// The station menu's "auto-reconnect" item: it turns the link's
// auto-reconnect (link/station_link.h) on and off, and remembers the
// operator's own choice in the settings.
#include "app/station_settings.h"
#include "ui/unit1.h"

#include <QAction>

void TForm1::WireReconnectAction() {
    QAction* action = StationAction("auto-reconnect");
    connect(action, &QAction::toggled, this, [this](bool on) { link_.SetAutoReconnect(on); });
    // Only the operator's own choice is remembered; the command line's
    // --auto-reconnect holds for this run.
    connect(action, &QAction::triggered, this, [this](bool on) {
        const QString problem =
            station::app::SaveSetting(QLatin1String(station::app::kAutoReconnectKey), on);
        if (!problem.isEmpty())
            Notices().Post("settings", problem.toStdString());
    });
    action->setEnabled(true);
}
