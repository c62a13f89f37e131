// What the live outputs carry: an owned copy of one session tap event (or of
// one station notice), made on the window thread, where the tap's views live
// only during its call, and encoded later on an output's own thread.
#pragma once

#include "session/session_tap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace station::live {

struct LiveEvent {
    enum class Kind : std::uint8_t {
        Received,  // key, text = the value
        Rejected,  // text = the line
        Sent,      // text = the payload
        Connected, // text = "host:port"
        Closed,    // text = the reason
        Notice,    // key = the notice's topic, text = its line
    };
    Kind kind = Kind::Received;
    session::Micros time = 0;
    std::string key;
    std::string text;

    static LiveEvent Of(const session::TapEvent& e);
    static LiveEvent OfNotice(session::Micros time, std::string_view topic, std::string_view text);

    // What the event holds in memory, for the queues' byte bounds.
    std::size_t Bytes() const { return sizeof(LiveEvent) + key.capacity() + text.capacity(); }
};

} // namespace station::live
