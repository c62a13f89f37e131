/*
 * Wires the "auto-reconnect" action to the station's link setting and to its saved settings.
 */
#include "reconnect/reconnect_feature.h"

#include "app/station_context.h"
#include "settings/station_settings.h"

#include <QAction>
#include <QVariant>

namespace station::reconnect {

ReconnectFeature::ReconnectFeature(app::StationContext& station) : station_(station) {
    QAction* action = station_.StationAction("auto-reconnect");
    // toggled also fires when code changes the check state, triggered does not, so such a change
    // reaches the station without being saved.
    connect(action, &QAction::toggled, this, [this](bool on) { station_.SetAutoReconnect(on); });
    // Only the operator's own choice is remembered.
    connect(action, &QAction::triggered, this, [this](bool on) {
        station_.SaveSetting(QLatin1String(settings::kAutoReconnectKey), on);
    });
    action->setEnabled(true);
}

} // namespace station::reconnect
