// The Responses table of a recording: one line per marker (every frame the
// station sent), with the measures of each chosen series at it, as CSV.
#pragma once

#include "session/session_file.h"
#include "tuning/measures.h"
#include "tuning/response_engine.h"

#include <cstddef>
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

} // namespace station::tuning
