// The MQTT bridge's side that needs no broker: where each event goes in the
// topic tree of one robot, the broker address as the operator writes it,
// and the schedule of retries while the broker cannot be reached.
//
//   robot-station/<robot>/field/<key>  each numbered field's value, retained
//   robot-station/<robot>/sent         every frame written (commands, markers)
//   robot-station/<robot>/note         the operator's notes ("note: ..."), lines
//                                      no frame decodes, unknown keys,
//                                      link changes, the station's notices
//   robot-station/<robot>/status       "online" / "offline", retained; the
//                                      will says "offline"
#pragma once

#include "live/live_event.h"
#include "session/session_tap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace station::live {

inline constexpr char kStatusOnline[] = "online";
inline constexpr char kStatusOffline[] = "offline";
inline constexpr std::uint16_t kMqttDefaultPort = 1883;

struct BrokerAddress {
    std::string host;
    std::uint16_t port = kMqttDefaultPort;
};

// "HOST", "HOST:PORT" or "[V6]:PORT"; nullopt for an empty host or a port
// that is no number in 1-65535.
std::optional<BrokerAddress> ParseBrokerAddress(std::string_view text);

// The robot's name as one level of a topic: the MQTT wildcards, the level
// separator and control bytes become '_'; an empty name becomes "robot".
std::string TopicLevel(std::string_view name);

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
};

class MqttTopics {
public:
    explicit MqttTopics(std::string_view robot)
        : root_("robot-station/" + TopicLevel(robot) + "/") {}

    std::string Field(std::string_view key) const { return root_ + "field/" + std::string(key); }
    std::string Sent() const { return root_ + "sent"; }
    std::string Note() const { return root_ + "note"; }
    std::string Status() const { return root_ + "status"; }

    // Where `event` is published, or nullopt for none; a field's value is
    // the value's text as the robot sent it.
    std::optional<MqttMessage> Route(const LiveEvent& event) const;

private:
    std::string root_;
};

// Exponential backoff: first `first`, doubling up to `most`; Reset after a
// success starts again from `first`.
class Backoff {
public:
    Backoff(session::Micros first, session::Micros most) : first_(first), most_(most) {}
    session::Micros Next() {
        const session::Micros d = next_ == 0 ? first_ : next_;
        next_ = d >= most_ / 2 ? most_ : d * 2;
        return d;
    }
    void Reset() { next_ = 0; }

private:
    session::Micros first_;
    session::Micros most_;
    session::Micros next_ = 0;
};

} // namespace station::live
