// What the live outputs carry: one session tap event (or one station
// notice) as a view, and the records in which the tap feed copies events on
// the window thread (the tap's views live only during its call) for the
// outputs' threads to read later: one append of the bytes to a batch, no
// allocation per event.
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
        Note,      // text = the note the operator wrote
    };
    Kind kind = Kind::Received;
    session::Micros time = 0;
    std::string_view key;
    std::string_view text;

    static LiveEvent Of(const session::TapEvent& e);
    static LiveEvent OfNotice(session::Micros time, std::string_view topic, std::string_view text);
};

// Appends `event` to `records` as one record: kind, time, the lengths of
// key and text, then their bytes.
void AppendRecord(std::string& records, const LiveEvent& event);

// Reads the records of AppendRecord back; the views point into `records`.
class RecordReader {
public:
    explicit RecordReader(std::string_view records) : rest_(records) {}
    // False at the end (or at a record cut short, which AppendRecord never
    // writes).
    bool Next(LiveEvent& event);

private:
    std::string_view rest_;
};

} // namespace station::live
