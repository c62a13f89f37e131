// The live outputs as a feature of the station: with --live-port,
// --live-bind, --mqtt or --mqtt-robot (or their settings), the Foxglove
// endpoint and the MQTT bridge start once the start-up options are applied
// (live_feature.h); with none, nothing is made, nothing subscribes to the
// tap, nothing listens and nothing connects. The station menu's "live
// endpoint" and "MQTT bridge" entries turn each on and off the same way
// (the outputs are made anew with the other one as it was), and the
// choice is remembered in the settings.
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include "live/live_feature.h"

#include <QObject>

#include <memory>

namespace station::live {

class LiveOutputs : public QObject, public app::Feature {
public:
    explicit LiveOutputs(const app::StationContext& station) : station_(station) {}

    // Starts the outputs an option or a setting turns on (an option wins),
    // naming the robot by the address field's text unless told otherwise.
    void ApplyOptions(const app::StationOptions& options) override;

    // The outputs, or null while none is on.
    const LiveFeature* Outputs() const { return live_.get(); }

private:
    void Restart();
    void ShowState();

    const app::StationContext station_;
    LiveConfig config_;
    std::optional<int> port_; // what the endpoint listens on when turned on
    QString mqtt_;            // the broker the bridge reaches when turned on
    bool wired_ = false;
    std::unique_ptr<LiveFeature> live_;
};

} // namespace station::live
