#include "live/live_feature.h"

#include <QDateTime>
#include <QTimer>

#include <chrono>

namespace station::live {

namespace {

constexpr char kEndpointTopic[] = "live";
constexpr char kBridgeTopic[] = "mqtt";
// Drops and misses are told at most this often.
constexpr session::Micros kCountsEvery = 60'000'000;
// A viewer that takes nothing for this long is let go.
constexpr int kStallSeconds = 10;
// Each output's queue holds at most this much between two of its takes.
constexpr std::size_t kQueueBytes = std::size_t{8} << 20;

std::string Text(const QString& s) {
    return s.toStdString();
}

} // namespace

LiveConfig WithSettings(LiveConfig o, const std::function<QVariant(const char*)>& setting) {
    if (!o.port) {
        const QVariant v = setting(kLivePortKey);
        bool ok = false;
        const int port = v.toInt(&ok);
        if (v.isValid() && ok && port >= 1 && port <= 65535)
            o.port = port;
    }
    const auto text = [&](QString& into, const char* key) {
        if (into.isEmpty())
            into = setting(key).toString().trimmed();
    };
    text(o.bind, kLiveBindKey);
    text(o.mqtt, kMqttKey);
    text(o.robot, kMqttRobotKey);
    return o;
}

LiveFeature::LiveFeature(session::SessionTap& tap, notice::NoticeChannel& notices,
                         LiveConfig config, const QString& robotAddress, QObject* parent)
    : QObject(parent), tap_(tap), notices_(notices),
      feed_(std::make_shared<std::unique_ptr<TapFeed>>()) {
    // The wall-clock time of the tap's origin.
    const auto sinceStart = session::SessionTap::Clock::now() - tap.Start();
    const std::int64_t originNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch() - sinceStart)
            .count();
    std::vector<std::shared_ptr<EventQueue>> queues;
    if (config.port)
        StartEndpoint(config, originNs, queues);
    if (!config.mqtt.isEmpty())
        StartBridge(config, robotAddress, queues);
    if (queues.empty())
        return;
    *feed_ = std::make_unique<TapFeed>(tap_, std::move(queues));
    if (bridge_)
        bridge_->Start();
    std::weak_ptr<std::unique_ptr<TapFeed>> feed = feed_;
    session::SessionTap* t = &tap_;
    notices_.AddSink([feed, t](std::string_view topic, std::string_view text) {
        if (const auto f = feed.lock(); f && *f)
            (*f)->Offer(LiveEvent::OfNotice(t->Now(), topic, text));
    });
    // The feed's batch goes to the outputs this often: the delay a viewer
    // sees, and no lock per event on the tick.
    auto* flush = new QTimer(this);
    flush->setTimerType(Qt::PreciseTimer);
    connect(flush, &QTimer::timeout, this, [this] {
        if (*feed_)
            (*feed_)->Flush();
    });
    flush->start(5);
    watch_ = new QTimer(this);
    connect(watch_, &QTimer::timeout, this, &LiveFeature::Report);
    watch_->start(1000);
    Report();
}

LiveFeature::~LiveFeature() {
    feed_->reset(); // unsubscribes: nothing more is queued
    if (bridge_)
        bridge_->Stop();
    if (endpoint_)
        endpoint_->Stop();
}

void LiveFeature::StartEndpoint(const LiveConfig& config, std::int64_t originNs,
                                std::vector<std::shared_ptr<EventQueue>>& queues) {
    const QString bindText = config.bind.isEmpty() ? QStringLiteral("127.0.0.1") : config.bind;
    EndpointOptions options;
    options.originNs = originNs;
    options.stallAfter = session::Micros{kStallSeconds} * 1'000'000;
    options.port = static_cast<quint16>(*config.port);
    if (!options.bind.setAddress(bindText)) {
        notices_.Post(kEndpointTopic, "live: the bind address '" + Text(bindText) +
                                          "' is no IP address; the Foxglove endpoint is off");
        return;
    }
    auto queue = std::make_shared<EventQueue>(kQueueBytes);
    endpoint_ = std::make_unique<LiveEndpoint>(queue, options);
    if (!endpoint_->Start()) {
        const EndpointStats s = endpoint_->Stats();
        notices_.Post(kEndpointTopic, "live: the Foxglove endpoint cannot listen on " +
                                          Text(bindText) + ":" + std::to_string(*config.port) +
                                          ": " + Text(s.error) +
                                          "; the station goes on without it");
        endpoint_.reset();
        return;
    }
    queues.push_back(std::move(queue));
    notices_.Post(kEndpointTopic, "live: Foxglove WebSocket endpoint on ws://" +
                                      Text(endpoint_->Stats().address) + " (bind address " +
                                      Text(bindText) + "), read-only");
}

void LiveFeature::StartBridge(const LiveConfig& config, const QString& robotAddress,
                              std::vector<std::shared_ptr<EventQueue>>& queues) {
    const auto broker = ParseBrokerAddress(Text(config.mqtt));
    if (!broker) {
        notices_.Post(kBridgeTopic, "mqtt: '" + Text(config.mqtt) +
                                        "' is no broker address (HOST[:PORT]); the bridge is off");
        return;
    }
    BridgeOptions options;
    options.broker = *broker;
    options.robot = Text(config.robot.isEmpty() ? robotAddress : config.robot);
    auto queue = std::make_shared<EventQueue>(kQueueBytes);
    bridge_ = std::make_unique<MqttBridge>(queue, options);
    queues.push_back(std::move(queue));
    notices_.Post(
        kBridgeTopic,
        "mqtt: publishing to " + broker->host + ":" + std::to_string(broker->port) + " under " +
            bridge_->Topics().Status().substr(0, bridge_->Topics().Status().size() - 6) + "...");
}

void LiveFeature::Report() {
    const session::Micros now = tap_.Now();
    if (endpoint_) {
        const EndpointStats s = endpoint_->Stats();
        // Letting a viewer go is a change of state: told when it happens.
        if (s.viewersLetGo != letGoTold_) {
            letGoTold_ = s.viewersLetGo;
            notices_.Post("live-let-go", "live: a viewer that read nothing for " +
                                             std::to_string(kStallSeconds) +
                                             " s was disconnected (" +
                                             std::to_string(s.viewersLetGo) + " so far)");
        }
        const std::uint64_t dropped = s.dropped + s.queueDropped;
        if (dropped != toldEndpoint_.dropped && now - toldEndpoint_.at >= kCountsEvery) {
            notices_.Post(kEndpointTopic, "live: " + std::to_string(dropped) +
                                              " messages not sent to slow viewers so far, " +
                                              std::to_string(s.viewersLetGo) +
                                              " stalled viewers let go; " +
                                              std::to_string(s.viewers) + " viewers now");
            toldEndpoint_ = {dropped, 0, now};
        }
    }
    if (bridge_) {
        const BridgeStats s = bridge_->Stats();
        std::string line;
        switch (s.state) {
        case BridgeStats::State::Starting:
            return;
        case BridgeStats::State::Connected:
            line = "mqtt: " + s.detail;
            break;
        case BridgeStats::State::Waiting:
            line = "mqtt: " + s.detail + "; trying again with backoff";
            break;
        case BridgeStats::State::Off:
            line = "mqtt: " + s.detail;
            break;
        }
        notices_.Post(kBridgeTopic, line);
        const std::uint64_t missed = s.missed + s.queueDropped;
        if (missed != toldBridge_.missed && now - toldBridge_.at >= kCountsEvery) {
            notices_.Post("mqtt-missed", "mqtt: " + std::to_string(missed) +
                                             " messages not published while the broker was away");
            toldBridge_ = {0, missed, now};
        }
    }
}

} // namespace station::live
