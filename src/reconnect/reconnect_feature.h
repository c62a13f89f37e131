// Auto-reconnect as a feature of the station: the station menu's
// "auto-reconnect" item turns the link's auto-reconnect on and off (the
// link does the work: link/station_link.h), and the operator's own choice is
// remembered in the settings; the command line's --auto-reconnect holds for
// one run.
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include <QObject>

namespace station::reconnect {

class ReconnectFeature : public QObject, public app::Feature {
public:
    explicit ReconnectFeature(const app::StationContext& station);

    // --auto-reconnect, or the operator's remembered choice, turns it on.
    void ApplyOptions(const app::StationOptions& options) override;

private:
    const app::StationContext station_;
};

} // namespace station::reconnect
