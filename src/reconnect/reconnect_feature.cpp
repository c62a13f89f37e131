#include "reconnect/reconnect_feature.h"

#include "app/station_context.h"
#include "app/station_options.h"
#include "settings/station_settings.h"

#include <QAction>
#include <QVariant>

namespace station::reconnect {

ReconnectFeature::ReconnectFeature(const app::StationContext& station) : station_(station) {
    QAction* action = station_.shell.StationAction("auto-reconnect");
    connect(action, &QAction::toggled, this,
            [this](bool on) { station_.link.SetAutoReconnect(on); });
    // Only the operator's own choice is remembered.
    connect(action, &QAction::triggered, this, [this](bool on) {
        station_.settings.Save(QLatin1String(settings::kAutoReconnectKey), on);
    });
    action->setEnabled(true);
}

void ReconnectFeature::ApplyOptions(const app::StationOptions& options) {
    if (options.autoReconnect ||
        station_.settings.Value(QLatin1String(settings::kAutoReconnectKey), false).toBool())
        station_.shell.StationAction("auto-reconnect")->setChecked(true);
}

} // namespace station::reconnect
