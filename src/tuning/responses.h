// The Responses table of a recording: one line per marker (every frame the
// station sent), with the measures of each chosen series at it, as CSV.
#pragma once

#include "session/session_file.h"
#include "tuning/measures.h"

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

// Header, then one line per tx row: time_s (six decimals), payload, then
// per key each of MeasureColumns() as "KEY_column" (an empty cell where the
// measure could not be taken) and "KEY_notes": every measure not taken with
// why, "; "-separated. Throws std::invalid_argument for a window outside
// kMinWindow..kMaxWindow.
std::string ResponsesCsv(const std::vector<session::SessionRow>& rows, const TableOptions& options);

} // namespace station::tuning
