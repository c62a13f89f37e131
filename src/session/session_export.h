// What robot-session makes of a session file: a summary, and the wide
// layout that plotting tools and spreadsheets load. Both take the rows one
// at a time (from a SessionParser), so a long session needs no more memory
// than its text.
#pragma once

#include "session/session_file.h"
#include "text/wide_csv_writer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace station::session {

// The number a value's text holds: decimal, with an optional sign, fraction
// and exponent, blanks around it allowed (the robot pads some values with a
// leading blank); nullopt for anything else, infinities and NaN included.
std::optional<double> NumericValue(std::string_view text);

// The shortest text that reads back as `v` ("12.5", "-3", "1e+20").
inline std::string NumberText(double v) {
    return text::ShortestNumber(v);
}

// --- Summary --------------------------------------------------------------

struct KeyFigures {
    Direction direction = Direction::Rx;
    std::string key; // bytes
    std::uint64_t count = 0;
    Micros first = 0, last = 0;
    std::uint64_t numeric = 0; // rows whose value is a number
    double min = 0, max = 0;   // of those
};

inline constexpr std::size_t kMaxNotesListed = 1000;

struct SessionSummary {
    // The last row's time: recording starts at 0.
    Micros duration = 0;
    std::uint64_t rows = 0;
    std::array<std::uint64_t, kRowKinds.size()> byKind{};
    // rx ok frames per second of the duration; nullopt for a duration of 0.
    std::optional<double> rxFramesPerSecond;
    // Per key of the rx ok and the keyed tx rows: rx keys first, each
    // direction by key bytes.
    std::vector<KeyFigures> keys;
    // The notes, in the file's order (an operator writes a few per run);
    // those beyond kMaxNotesListed only counted.
    std::vector<std::pair<Micros, std::string>> notes;
    std::uint64_t notesNotListed = 0;
};

class SummaryBuilder {
public:
    void Add(const SessionRow& row);
    SessionSummary Result() const;

private:
    SessionSummary s_;
    std::map<std::pair<Direction, std::string>, KeyFigures> keys_;
};

// The summary as robot-session prints it: aligned text, one figure a line,
// then a table of the keys, then the notes. A file without notes has no
// note line: its summary reads as before notes existed.
std::string FormatSummary(const SessionSummary& summary);

// --- Wide layout ----------------------------------------------------------

struct WideOptions {
    // Which keys get a column: by default those of the station's numbered
    // fields (protocol/field_table.h) that carried a number, every key that
    // did, or the chosen keys in their order (whether they did or not).
    enum class Keys : std::uint8_t { Station, All, Chosen };
    Keys keys = Keys::Station;
    std::vector<std::string> chosen; // key bytes, for Chosen
    // Cells of a line that its row does not set hold their column's last
    // number (not the sent column).
    bool fill = false;
    // A comment line with each key's caption before the header.
    bool captions = false;
    // The caption of a key for that line; without it, the field table's
    // caption as the main window shows it (empty: the key itself).
    std::function<std::string(std::string_view key)> caption;
};

// `time_s`, one column per key (WideOptions::keys, by key bytes) and `sent`;
// one line per instant: the rx ok rows whose value is a number in a key's
// column hold it there, a tx row holds the payload sent in `sent` (the
// file's escaped text of its bytes). Rows of one time (the lines of one
// receive) share a line; a cell the line already holds starts another line
// of the same time, so no value is lost.
// A file with notes also gets a `note` column after `sent`, holding each
// note's escaped text; without notes the layout is as it was before notes
// existed.
//
// Two passes over the rows: AddColumns for each, then Header, Row for each
// and Finish.
class WideExport {
public:
    explicit WideExport(WideOptions options);

    void AddColumns(const SessionRow& row);
    void Header(std::string& out);
    // Takes the row's cell into the line of its time; appends the line
    // before it once a row of another time comes.
    void Row(const SessionRow& row, std::string& out);
    // Appends the last line.
    void Finish(std::string& out);

    // The key columns (without time_s and sent).
    std::size_t Columns() const noexcept { return columns_.size(); }
    // The chosen keys (WideOptions::Keys::Chosen) that no rx ok row of the
    // rows given to AddColumns had, in their order.
    std::vector<std::string> ChosenNotFound() const;

private:
    void Put(Micros time, std::size_t column, std::string& out);

    WideOptions options_;
    std::map<std::string, std::size_t> columns_; // key bytes -> column
    std::map<std::string, bool> chosenSeen_;     // for Chosen
    bool notes_ = false;
    std::unique_ptr<text::WideCsvWriter> writer_;
    std::optional<Micros> lineTime_; // of the line being built
};

} // namespace station::session
