// The live outputs as a feature of the station: from the options and
// settings it starts the Foxglove endpoint, the MQTT bridge, both or
// neither, feeds them from one tap subscriber, and tells the operator
// through notices (the log) where the endpoint listens, what stops either
// output, how the bridge's broker fares and, at most once a minute, how
// many messages slow viewers or an absent broker missed.
//
// With no port and no broker configured nothing listens, nothing connects
// and nothing subscribes to the tap.
#pragma once

#include "live/foxglove_server.h"
#include "live/mqtt_bridge.h"
#include "notice/notice_channel.h"
#include "session/session_tap.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace station::live {

struct LiveConfig {
    std::optional<int> port; // the endpoint's port (0: any free one)
    QString bind;            // the endpoint's address; empty: 127.0.0.1
    QString mqtt;            // HOST[:PORT] of the broker; empty: no bridge
    QString robot;           // the robot's topic level; empty: the address
};

// The settings' keys.
inline constexpr char kLivePortKey[] = "live/port";
inline constexpr char kLiveBindKey[] = "live/bind";
inline constexpr char kMqttKey[] = "live/mqtt";
inline constexpr char kMqttRobotKey[] = "live/mqtt-robot";
// Whether the operator turned the endpoint or the bridge on or off in the
// station menu; written only then. Off, the port or broker set beside it is
// kept for the next time it is turned on.
inline constexpr char kLiveOnKey[] = "live/endpoint-on";
inline constexpr char kMqttOnKey[] = "live/mqtt-on";
// What the menu turns on when nothing names a port or a broker.
inline constexpr int kDefaultLivePort = 8765;
inline constexpr char kDefaultMqtt[] = "127.0.0.1:1883";

// `options` with what it leaves unset taken from the settings (`setting`
// returns an invalid QVariant for a key that is not set).
LiveConfig WithSettings(LiveConfig options, const std::function<QVariant(const char*)>& setting);

class LiveFeature : public QObject {
public:
    // `robotAddress` names the robot in the topic tree unless the config
    // names it.
    LiveFeature(session::SessionTap& tap, notice::NoticeChannel& notices, LiveConfig config,
                const QString& robotAddress, QObject* parent = nullptr);
    ~LiveFeature() override;

    // Null when that output is not on (not configured, or it failed).
    const LiveEndpoint* Endpoint() const { return endpoint_.get(); }
    const MqttBridge* Bridge() const { return bridge_.get(); }

    // Posts the outputs' state now (the watch timer does so every second).
    void Report();

private:
    void StartEndpoint(const LiveConfig& config, std::int64_t originNs,
                       std::vector<std::shared_ptr<EventQueue>>& queues);
    void StartBridge(const LiveConfig& config, const QString& robotAddress,
                     std::vector<std::shared_ptr<EventQueue>>& queues);

    session::SessionTap& tap_;
    notice::NoticeChannel& notices_;
    std::unique_ptr<LiveEndpoint> endpoint_;
    std::unique_ptr<MqttBridge> bridge_;
    // Shared with the notice sink, which the channel keeps for good: the
    // sink finds it empty once this feature is gone.
    std::shared_ptr<std::unique_ptr<TapFeed>> feed_;
    QTimer* watch_ = nullptr;
    struct Told {
        std::uint64_t dropped = 0;
        std::uint64_t missed = 0;
        session::Micros at = -60'000'000;
    } toldEndpoint_, toldBridge_;
    std::uint64_t letGoTold_ = 0;
};

} // namespace station::live
