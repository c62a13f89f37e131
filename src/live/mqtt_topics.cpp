#include "live/mqtt_topics.h"

#include "protocol/field_table.h"

#include <charconv>

namespace station::live {

std::optional<BrokerAddress> ParseBrokerAddress(std::string_view text) {
    BrokerAddress out;
    std::string_view host = text;
    std::string_view port;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':'))
                return std::nullopt;
            port = rest.substr(1);
            if (port.empty())
                return std::nullopt;
        }
    } else if (const std::size_t colon = text.rfind(':');
               colon != std::string_view::npos && text.find(':') == colon) {
        // One colon: HOST:PORT; more are a bare IPv6 address, without port.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty())
            return std::nullopt;
    }
    if (host.empty())
        return std::nullopt;
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return std::nullopt;
        out.port = static_cast<std::uint16_t>(value);
    }
    out.host.assign(host);
    return out;
}

std::string TopicLevel(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || c == '+' || c == '#' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    return out.empty() ? std::string("robot") : out;
}

std::optional<MqttMessage> MqttTopics::Route(const LiveEvent& e) const {
    using K = LiveEvent::Kind;
    const std::string text(e.text);
    switch (e.kind) {
    case K::Received:
        if (protocol::FindField(e.key) != nullptr)
            return MqttMessage{Field(e.key), text, true};
        return MqttMessage{Note(), "receive: " + std::string(e.key) + "/" + text, false};
    case K::Sent:
        return MqttMessage{Sent(), text, false};
    case K::Rejected:
        return MqttMessage{Note(), "rejected: " + text, false};
    case K::Connected:
        return MqttMessage{Note(), "link connected: " + text, false};
    case K::Closed:
        return MqttMessage{Note(), "link closed: " + text, false};
    case K::Notice:
        return MqttMessage{Note(), std::string(e.key) + ": " + text, false};
    case K::Note:
        return MqttMessage{Note(), "note: " + text, false};
    }
    return std::nullopt;
}

} // namespace station::live
