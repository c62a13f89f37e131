#include "live/foxglove_protocol.h"

#include "live/live_channels.h"

namespace station::live {

std::string ServerInfoJson(std::string_view name, std::string_view sessionId) {
    std::string j = R"({"op":"serverInfo","name":)";
    AppendJsonString(j, name);
    j += R"(,"capabilities":[],"sessionId":)";
    AppendJsonString(j, sessionId);
    j += '}';
    return j;
}

std::string AdvertiseJson() {
    std::string j = R"({"op":"advertise","channels":[)";
    bool first = true;
    for (const ChannelSpec& c : Channels()) {
        if (!first)
            j += ',';
        first = false;
        j += R"({"id":)";
        j += std::to_string(static_cast<std::uint32_t>(c.id));
        j += R"(,"topic":)";
        AppendJsonString(j, c.topic);
        j += R"(,"encoding":"json","schemaName":)";
        AppendJsonString(j, c.schemaName);
        j += R"(,"schema":)";
        AppendJsonString(j, c.schema);
        j += R"(,"schemaEncoding":"jsonschema"})";
    }
    j += "]}";
    return j;
}

std::string StatusJson(int level, std::string_view message) {
    std::string j = R"({"op":"status","level":)";
    j += std::to_string(level);
    j += R"(,"message":)";
    AppendJsonString(j, message);
    j += '}';
    return j;
}

std::string MessageDataFrame(std::uint32_t subscriptionId, std::uint64_t receiveNs,
                             std::string_view payload) {
    std::string f;
    f.reserve(kMessageDataHeader + payload.size());
    f += '\x01';
    for (int i = 0; i < 4; ++i)
        f += static_cast<char>((subscriptionId >> (8 * i)) & 0xFF);
    for (int i = 0; i < 8; ++i)
        f += static_cast<char>((receiveNs >> (8 * i)) & 0xFF);
    f.append(payload);
    return f;
}

} // namespace station::live
