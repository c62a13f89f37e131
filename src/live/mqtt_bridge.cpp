#include "live/mqtt_bridge.h"

#include "live/foxglove_server.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace station::live {

namespace {

session::Micros SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::once_flag libraryInit;

} // namespace

// libmosquitto's callbacks, on the bridge thread (inside mosquitto_loop).
struct BridgeCallbacks {
    static void OnConnect(mosquitto* m, void* self, int rc) {
        auto* b = static_cast<MqttBridge*>(self);
        if (rc != 0) {
            b->Lost(std::string("broker refused the connection: ") + mosquitto_connack_string(rc));
            return;
        }
        b->acknowledged_ = true;
        b->backoff_.Reset();
        b->Publish(m, b->topics_.Status(), kStatusOnline, true);
        // What the broker may have lost while it was away.
        for (const auto& [key, value] : b->latest_)
            b->Publish(m, b->topics_.Field(key), value, true);
        {
            std::lock_guard lock(b->statsMutex_);
            ++b->stats_.connects;
        }
        b->SetState(BridgeStats::State::Connected,
                    "connected to " + b->options_.broker.host + ":" +
                        std::to_string(b->options_.broker.port) + " as " +
                        b->topics_.Status().substr(0, b->topics_.Status().size() - 7));
    }
};

MqttBridge::MqttBridge(std::shared_ptr<EventQueue> queue, BridgeOptions options)
    : queue_(std::move(queue)), options_(std::move(options)), topics_(options_.robot),
      backoff_(options_.retryFirst, options_.retryMost) {}

MqttBridge::~MqttBridge() {
    Stop();
}

void MqttBridge::Start() {
    if (thread_.joinable())
        return;
    std::call_once(libraryInit, [] { mosquitto_lib_init(); });
    thread_ = std::thread([this] { Run(); });
}

void MqttBridge::Stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(wakeMutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

BridgeStats MqttBridge::Stats() const {
    std::lock_guard lock(statsMutex_);
    BridgeStats s = stats_;
    s.queueDropped = queue_->Dropped();
    if (s.state == BridgeStats::State::Waiting)
        s.retryIn = std::max<session::Micros>(0, nextAttempt_ - SteadyMicros());
    return s;
}

void MqttBridge::SetState(BridgeStats::State state, std::string detail, session::Micros retryIn) {
    std::lock_guard lock(statsMutex_);
    stats_.state = state;
    stats_.detail = std::move(detail);
    stats_.retryIn = retryIn;
}

void MqttBridge::Publish(mosquitto* m, const std::string& topic, const std::string& payload,
                         bool retain) {
    const int rc = mosquitto_publish(m, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 0, retain);
    std::lock_guard lock(statsMutex_);
    if (rc == MOSQ_ERR_SUCCESS)
        ++stats_.published;
    else
        ++stats_.missed;
}

void MqttBridge::Lost(const std::string& why) {
    connected_ = false;
    acknowledged_ = false;
    const session::Micros delay = backoff_.Next();
    nextAttempt_ = SteadyMicros() + delay;
    {
        std::lock_guard lock(statsMutex_);
        ++stats_.attempts;
    }
    SetState(BridgeStats::State::Waiting, why, delay);
}

bool MqttBridge::Connect(mosquitto* m) {
    const std::string where = options_.broker.host + ":" + std::to_string(options_.broker.port);
    // The TCP connect does not block (a broker's host that does not answer
    // would hold the bridge's thread, and a station closing, for minutes):
    // the loop below sees it complete or fail. The name lookup does block,
    // for as long as the resolver takes.
    const int rc = mosquitto_connect_async(m, options_.broker.host.c_str(), options_.broker.port,
                                           options_.keepAliveSeconds);
    if (rc == MOSQ_ERR_SUCCESS) {
        connected_ = true;
        return true;
    }
    if (rc == MOSQ_ERR_EAI) {
        // A name that does not resolve will not resolve on the next try
        // either: the station goes on without the bridge.
        SetState(BridgeStats::State::Off,
                 "broker name '" + options_.broker.host + "' does not resolve; the bridge is off");
        return false;
    }
    Lost("cannot reach broker " + where + ": " +
         (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc)));
    return false;
}

void MqttBridge::Run() {
    LowerThisThreadsPriority();
    mosquitto* m = mosquitto_new(nullptr, true, this);
    if (m == nullptr) {
        SetState(BridgeStats::State::Off, "libmosquitto could not be set up");
        return;
    }
    mosquitto_connect_callback_set(m, &BridgeCallbacks::OnConnect);
    const std::string status = topics_.Status();
    mosquitto_will_set(m, status.c_str(), static_cast<int>(sizeof kStatusOffline - 1),
                       kStatusOffline, 0, true);

    std::vector<EventBatch> batches;
    bool off = false;
    for (;;) {
        {
            std::unique_lock lock(wakeMutex_);
            if (stop_)
                break;
            if (!connected_)
                wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
            if (stop_)
                break;
        }
        if (!connected_ && !off && SteadyMicros() >= nextAttempt_) {
            Connect(m);
            off = Stats().state == BridgeStats::State::Off;
        }
        if (connected_) {
            const int rc = mosquitto_loop(m, 20, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                const std::string why = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                             : mosquitto_strerror(rc);
                const std::string where =
                    options_.broker.host + ":" + std::to_string(options_.broker.port);
                Lost((acknowledged_ ? "lost the broker " : "cannot reach broker ") + where + ": " +
                     why);
            }
        }
        queue_->TakeAll(batches);
        std::uint64_t missed = 0;
        for (const EventBatch& b : batches) {
            RecordReader records(*b.records);
            for (LiveEvent e; records.Next(e);) {
                const auto message = topics_.Route(e);
                if (!message)
                    continue;
                if (message->retain)
                    latest_[std::string(e.key)] = message->payload;
                if (acknowledged_)
                    Publish(m, message->topic, message->payload, message->retain);
                else
                    ++missed;
            }
        }
        batches.clear();
        if (missed > 0) {
            std::lock_guard lock(statsMutex_);
            stats_.missed += missed;
        }
    }
    if (acknowledged_) {
        Publish(m, status, kStatusOffline, true);
        mosquitto_disconnect(m);
        // Let the last packets go out.
        for (int i = 0; i < 10 && mosquitto_loop(m, 10, 1) == MOSQ_ERR_SUCCESS; ++i) {
        }
    }
    mosquitto_destroy(m);
    SetState(BridgeStats::State::Off, "stopped");
}

} // namespace station::live
