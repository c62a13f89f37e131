// Auto-reconnect as a feature of the station: the station menu's
// "auto-reconnect" item turns the link's auto-reconnect on and off (the
// link does the work: link/station_link.h), and the operator's own choice is
// remembered in the settings; the command line's --auto-reconnect holds for
// one run.
#pragma once

#include <QObject>

namespace station::app {
class StationContext;
}

namespace station::reconnect {

class ReconnectFeature : public QObject {
public:
    explicit ReconnectFeature(app::StationContext& station);

private:
    app::StationContext& station_;
};

} // namespace station::reconnect
