// A recorded session as MCAP, the container the robotics tools (Foxglove,
// PlotJuggler, rerun, ...) open: every row becomes a message in JSON with a
// JSON Schema per channel, so a viewer decodes it without a plugin.
//
// Channels (the row kinds of session/session_file.h):
//   /field/KK    rx ok rows of key KK: {value: the number it holds or null,
//                text: the value's bytes}
//   /ccd/KK      rx ok rows of the CCD sample lists (71 raw, 72 binarised,
//                73 deglitched) once more: {samples: up to 128 numbers, null
//                for an item that is none}
//   /rejected    rx rejected rows: {text: the whole line}
//   /commands    tx rows: {code, text, field: the numbered field the code
//                sets or "", caption: that field's caption or ""}
//   /link        link rows: {event: "connected" | "closed", text}
//   /parameters  state rows: {key, text, set: every field's text in effect
//                after this row}
//   /notes       note rows: {text: the note as the operator typed it}
//   /log         the tx and note rows once more, as foxglove.Log, which the
//                viewers show on their timeline (name "command" or "note")
// Key bytes in topics are written escaped as the session file writes them
// (UTF-8 text); texts in messages hold the bytes as the characters of the
// same code (mcap/json_text.h), so they round-trip exactly. A note is the
// operator's text, not robot bytes: its characters as they are.
//
// Log time and publish time are the row's time since recording started, in
// nanoseconds; the sequence is the row's line in the recording. A metadata
// record "robot-station" names the station's version, the robot's address
// (the first link connected row), the recording's start (from the name the
// station gives recordings, when the file has it), the recording's name and
// where the export ended.
#pragma once

#include "mcap/mcap_writer.h"
#include "session/session_file.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace station::mcap {

struct SessionInfo {
    std::string stationVersion;
    std::string recording; // the recording's file name
    // Where the export ended, for the metadata: "the end of the recording"
    // or what cut it short.
    std::string ended = "the end of the recording";
};

// The start time a recording's file name carries: "session-YYYYmmdd-HHMMSS"
// (the station's default name, local time) as "YYYY-mm-dd HH:MM:SS (local
// time)"; empty for any other name.
std::string RecordingStartFromName(std::string_view fileName);

// Feeds the rows of one recording, in the file's order, to a Writer.
class SessionMcap {
public:
    SessionMcap(Writer& writer, SessionInfo info);

    bool Start();
    // One row, at line `line` of the recording.
    bool Add(const session::SessionRow& row, std::size_t line);
    // The metadata record and the summary.
    bool Finish();

    void SetEnded(std::string ended) { info_.ended = std::move(ended); }

private:
    enum class Schema : std::uint8_t {
        Field,
        Ccd,
        Rejected,
        Command,
        Link,
        Parameters,
        Note,
        Log,
        Count
    };
    std::uint16_t Channel(Schema schema, const std::string& topic);
    bool Put(Schema schema, const std::string& topic, const session::SessionRow& row,
             std::size_t line, const std::string& json);
    bool PutLog(const session::SessionRow& row, std::size_t line, std::string_view name,
                std::string_view message, bool note = false);

    Writer& writer_;
    SessionInfo info_;
    std::uint16_t schemas_[static_cast<std::size_t>(Schema::Count)] = {};
    std::map<std::string, std::uint16_t> channels_; // by topic
    std::map<std::string, std::string> inEffect_;   // state key bytes -> text
    std::string robotAddress_;
    std::uint64_t rows_ = 0;
    std::string json_; // scratch
};

} // namespace station::mcap
