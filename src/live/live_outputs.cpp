#include "live/live_outputs.h"

#include "app/station_options.h"
#include "settings/station_settings.h"

namespace station::live {

void LiveOutputs::ApplyOptions(const app::StationOptions& options) {
    LiveConfig config{options.livePort, options.liveBind.value_or(QString()),
                      options.mqtt.value_or(QString()), options.mqttRobot.value_or(QString())};
    config = WithSettings(config, [this](const char* key) {
        return station_.settings.Value(QLatin1String(key), QVariant());
    });
    // With neither on, nothing listens, connects or subscribes.
    if (config.port || !config.mqtt.isEmpty())
        live_ = std::make_unique<LiveFeature>(station_.tap, station_.notices, config,
                                              station_.link.AddressText());
}

} // namespace station::live
