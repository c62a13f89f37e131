// The live outputs as a feature of the station: with --live-port,
// --live-bind, --mqtt or --mqtt-robot (or their settings), the Foxglove
// endpoint and the MQTT bridge start once the start-up options are applied
// (live_feature.h); with none, nothing is made, nothing subscribes to the
// tap, nothing listens and nothing connects.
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
    const app::StationContext station_;
    std::unique_ptr<LiveFeature> live_;
};

} // namespace station::live
