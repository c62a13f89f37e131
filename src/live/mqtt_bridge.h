// The MQTT bridge: publishes the station's events through libmosquitto from
// a thread of its own (every libmosquitto call is made there, so nothing on
// the window thread waits for the broker, not even for a name lookup).
// QoS 0 throughout; each numbered field's last value is retained at the
// broker and kept here too, so that after the broker comes back it is
// published again; "online" is retained on the status topic, with
// "offline" as the will and as the last word on a clean stop.
//
// A broker that cannot be reached, or goes away, is tried again on the
// backoff schedule (mqtt_topics.h); the messages that could not be
// published meanwhile are counted as missed.
#pragma once

#include "live/mqtt_topics.h"
#include "live/tap_feed.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;

namespace station::live {

struct BridgeOptions {
    BrokerAddress broker;
    std::string robot;
    session::Micros retryFirst = 500'000;
    session::Micros retryMost = 30'000'000;
    int keepAliveSeconds = 10;
};

struct BridgeStats {
    enum class State { Starting, Connected, Waiting, Off };
    State state = State::Starting;
    std::string detail;          // the last failure, or where it publishes
    session::Micros retryIn = 0; // Waiting: until the next attempt
    std::uint64_t attempts = 0;  // connection attempts that failed
    std::uint64_t connects = 0;  // connections made
    std::uint64_t published = 0;
    std::uint64_t missed = 0;       // not published: broker away, or refused
    std::uint64_t queueDropped = 0; // events the feed's queue refused
};

class MqttBridge {
public:
    MqttBridge(std::shared_ptr<EventQueue> queue, BridgeOptions options);
    ~MqttBridge(); // Stop()
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    void Start();
    // Publishes "offline", disconnects and ends the thread.
    void Stop();
    BridgeStats Stats() const;
    const MqttTopics& Topics() const { return topics_; }

private:
    void Run();
    bool Connect(mosquitto* m);
    void Lost(const std::string& why);
    void Publish(mosquitto* m, const std::string& topic, const std::string& payload, bool retain);
    void SetState(BridgeStats::State state, std::string detail, session::Micros retryIn = 0);

    std::shared_ptr<EventQueue> queue_;
    BridgeOptions options_;
    MqttTopics topics_;
    Backoff backoff_;
    std::thread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Bridge thread only.
    bool connected_ = false;    // the socket is open (CONNACK may be pending)
    bool acknowledged_ = false; // the broker accepted the connection
    session::Micros nextAttempt_ = 0;
    std::map<std::string, std::string> latest_; // field key -> last value
    mutable std::mutex statsMutex_;
    BridgeStats stats_;

    friend struct BridgeCallbacks;
};

} // namespace station::live
