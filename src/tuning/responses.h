// The Responses table of a recording: one line per marker (every frame the
// station sent), with the measures of each chosen series at it, as CSV.
#pragma once

#include "session/session_file.h"
#include "tuning/measures.h"
#include "tuning/response_engine.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace station::tuning {

struct TableOptions {
    Micros window = kDefaultWindow;
    // The telemetry keys whose series are measured, in column order; empty:
    // every key that carries numbers, in ascending order.
    std::vector<std::string> keys;
};

// The series of one key: the rx rows of it whose value is a number (other
// values of the key are left out).
std::vector<Sample> SeriesOf(const std::vector<session::SessionRow>& rows, std::string_view key);

// The keys whose rx values include a number, ascending.
std::vector<std::string> NumericKeys(const std::vector<session::SessionRow>& rows);

// The per-key column names, in order, after time_s and payload.
const std::vector<std::string>& MeasureColumns();

// The measure of column `column` (an index into MeasureColumns()) of one
// series' response; nullopt for steady_error where the marker's command does
// not set the setpoint this series follows, and for an index out of range.
std::optional<Value> MeasureAt(const SeriesResponse& series, std::size_t column);

// Header, then one line per result, in the order given: time_s (six
// decimals), payload, then per key each chosen column (indices into
// MeasureColumns()) as "KEY_column" (an empty cell where the measure could
// not be taken) and "KEY_notes": the window cut by the next marker, and
// every chosen measure not taken with why, "; "-separated. A key a result
// has no series for gets empty cells.
std::string ResultsCsv(const std::vector<MarkerResult>& results,
                       const std::vector<std::string>& keys,
                       const std::vector<std::size_t>& columns);

// Header, then one line per tx row: time_s (six decimals), payload, then
// per key each of MeasureColumns() as "KEY_column" (an empty cell where the
// measure could not be taken) and "KEY_notes": every measure not taken with
// why, "; "-separated (ResultsCsv with every column). Throws std::invalid_argument for a window
// outside kMinWindow..kMaxWindow.
std::string ResponsesCsv(const std::vector<session::SessionRow>& rows, const TableOptions& options);

// The keys whose rx values include a number (NumericKeys), gathered row by
// row: memory by the number of keys, not of rows.
class NumericKeyScan {
public:
    void Add(const session::SessionRow& row);
    std::vector<std::string> Keys() const; // ascending
private:
    std::map<std::string, bool, std::less<>> keys_;
};

// ResponsesCsv written as the rows are read (in file order, times never
// going back, as the session reader gives them): a marker's line is
// appended once a row later than its after-window arrives, or at Finish.
// It holds the markers whose windows are open and the samples of `keys`
// that those windows, or a marker still to come, can reach: memory bounded
// by the window and the keys, not by the recording. The lines are those of
// ResponsesCsv over the same rows.
class ResponsesTable {
public:
    // Throws std::invalid_argument for a window outside kMinWindow..kMaxWindow.
    ResponsesTable(std::vector<std::string> keys, Micros window);
    void Header(std::string& out) const;
    void Add(const session::SessionRow& row, std::string& out);
    void Finish(std::string& out);
    // Open markers and samples held, for the memory bound's checks.
    std::size_t Held() const noexcept;

private:
    struct Open {
        Micros t0;
        std::string key, value, payload;
        std::optional<Micros> next;   // the next marker of the same key
        std::optional<Micros> follow; // the next command of any key after it
        // How far its response may be followed: as the whole table's is.
        Micros Limit() const;
    };
    void CloseBefore(Micros now, std::string& out);
    void Trim();

    const std::vector<std::string> keys_;
    const Micros window_;
    const std::vector<std::size_t> columns_;
    std::vector<std::deque<Sample>> samples_; // by the index into keys_
    std::deque<Open> open_;                   // oldest first
};

} // namespace station::tuning
