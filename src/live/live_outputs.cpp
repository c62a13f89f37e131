#include "live/live_outputs.h"

#include "app/station_options.h"
#include "settings/station_settings.h"

#include <QAction>

namespace station::live {

void LiveOutputs::ApplyOptions(const app::StationOptions& options) {
    const auto setting = [this](const char* key) {
        return station_.settings.Value(QLatin1String(key), QVariant());
    };
    LiveConfig config{options.livePort, options.liveBind.value_or(QString()),
                      options.mqtt.value_or(QString()), options.mqttRobot.value_or(QString())};
    // An output the operator turned off in the menu stays off unless an
    // option asks for it.
    const QVariant liveOn = setting(kLiveOnKey);
    const QVariant mqttOn = setting(kMqttOnKey);
    const bool liveOff = liveOn.isValid() && !liveOn.toBool();
    const bool mqttOff = mqttOn.isValid() && !mqttOn.toBool();
    const LiveConfig set = WithSettings(config, setting);
    port_ = set.port ? set.port : std::optional<int>(kDefaultLivePort);
    mqtt_ = set.mqtt.isEmpty() ? QString::fromLatin1(kDefaultMqtt) : set.mqtt;
    const bool optionPort = config.port.has_value();
    const bool optionMqtt = !config.mqtt.isEmpty();
    config = set;
    if (liveOff && !optionPort)
        config.port.reset();
    else if (!config.port && liveOn.toBool())
        config.port = port_;
    if (mqttOff && !optionMqtt)
        config.mqtt.clear();
    else if (config.mqtt.isEmpty() && mqttOn.toBool())
        config.mqtt = mqtt_;
    config_ = config;
    Restart();

    if (wired_)
        return;
    wired_ = true;
    // Only the operator's own choice is remembered.
    QAction* endpoint = station_.shell.StationAction("live-endpoint");
    connect(endpoint, &QAction::triggered, this, [this](bool on) {
        station_.shell.Guard([this, on] {
            station_.settings.Save(QLatin1String(kLiveOnKey), on);
            if (on)
                config_.port = port_;
            else
                config_.port.reset();
            Restart();
        });
    });
    QAction* bridge = station_.shell.StationAction("mqtt-bridge");
    connect(bridge, &QAction::triggered, this, [this](bool on) {
        station_.shell.Guard([this, on] {
            station_.settings.Save(QLatin1String(kMqttOnKey), on);
            config_.mqtt = on ? mqtt_ : QString();
            Restart();
        });
    });
    endpoint->setEnabled(true);
    bridge->setEnabled(true);
    ShowState();
}

void LiveOutputs::Restart() {
    // The old outputs close (their viewers and broker connection) before
    // the new ones take the port.
    live_.reset();
    // With neither on, nothing listens, connects or subscribes.
    if (config_.port || !config_.mqtt.isEmpty())
        live_ = std::make_unique<LiveFeature>(station_.tap, station_.notices, config_,
                                              station_.link.AddressText());
    ShowState();
}

void LiveOutputs::ShowState() {
    // Checked while the output is up: one that failed to start shows off.
    station_.shell.StationAction("live-endpoint")
        ->setChecked(live_ != nullptr && live_->Endpoint() != nullptr);
    station_.shell.StationAction("mqtt-bridge")
        ->setChecked(live_ != nullptr && live_->Bridge() != nullptr);
}

} // namespace station::live
