// The live outputs' one table of channels: what a viewer can subscribe to,
// each with its topic, JSON Schema and the encoding of its messages; and the
// encoder that turns the station's events into those messages. The Foxglove
// endpoint advertises this table as it stands; the MQTT bridge publishes
// the same events under its own topic tree (mqtt_topics.h).
//
// Texts from the robot are byte strings in the station's code page: they
// reach JSON as strings in which valid UTF-8 passes and every other byte
// stands for the character of its value (U+0080..U+00FF), so that no byte
// is lost and every message is valid JSON.
#pragma once

#include "live/live_event.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace station::live {

enum class ChannelId : std::uint32_t {
    Field = 1,  // every value of a numbered field
    Sent = 2,   // every frame written to the robot
    Link = 3,   // the link opened or closed
    Marker = 4, // a parameter command sent (a step the plots mark)
    Note = 5,   // an operator's note, a line no frame decodes, a key that names no
                // field, a notice
    Ccd = 6,    // one CCD scan, complete at each value of field 78
};

constexpr std::uint32_t ChannelBit(ChannelId id) {
    return std::uint32_t{1} << static_cast<std::uint32_t>(id);
}

struct ChannelSpec {
    ChannelId id;
    const char* topic;
    const char* schemaName;
    const char* schema; // JSON Schema (draft 2020-12), as text
};

const std::array<ChannelSpec, 6>& Channels();
const ChannelSpec* FindChannel(std::uint32_t id);

struct EncodedMessage {
    ChannelId channel;
    session::Micros time;
    std::string json;
};

// Appends `text` to `out` as a JSON string (quotes included), as the
// header says.
void AppendJsonString(std::string& out, std::string_view text);
// The number a field's text holds, written as JSON ("null" when the text
// is no finite decimal number as the robot writes them: optional sign,
// digits, optional fraction and exponent).
void AppendJsonNumber(std::string& out, std::string_view text);

// Turns events into channel messages. It keeps the CCD items seen so far,
// so that each value of field 78 gives one whole scan; one encoder per
// output, used from one thread.
class LiveEncoder {
public:
    // Appends the messages of `event` to `out`, of the channels in `wanted`
    // only (ChannelBit); the others are not built.
    void Encode(const LiveEvent& event, std::vector<EncodedMessage>& out,
                std::uint32_t wanted = ~std::uint32_t{0});

private:
    // The texts of fields 71..77 and 95, in that order; field 78 is the
    // scan's own value.
    std::array<std::string, 8> ccd_;
};

} // namespace station::live
