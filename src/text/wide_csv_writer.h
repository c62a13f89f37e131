// The one writer of the wide CSV layout that plotting tools and spreadsheets
// load: a header "time_s,<column>,...", then one line per sample time with
// the time in seconds (six decimals) and one cell per column. Numbers are
// written in the shortest text that reads back as the same double. Used by
// robot-session's export of a recording and by the dashboard's export of
// the data in view, so both files read alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace station::text {

// The shortest text that reads back as `v` ("12.5", "-3", "1e+20"; "inf",
// "-inf" and "nan" for the non-finite).
std::string ShortestNumber(double v);
void AppendShortestNumber(std::string& out, double v);

// `micros` as seconds with six decimals ("12.000345", "-0.500000").
void AppendSeconds(std::string& out, std::int64_t micros);

// Appends `text` as one CSV field (RFC 4180): quoted, with its quotes
// doubled, when it holds a comma, a quote or a line break.
void AppendCsvField(std::string& out, std::string_view text);

struct WideColumn {
    std::string name;    // the header's text for the column
    std::string caption; // for the caption line; may be empty
    // With fill, whether the column's last cell is carried forward (a
    // measured value is; an event such as a sent command is not).
    bool carry = true;
};

struct WideCsvOptions {
    // Cells a line does not set hold the column's last value (empty before
    // its first) in place of nothing.
    bool fill = false;
    // A comment line "# time_s,<caption>,..." before the header, with each
    // column's caption (or its name where it has none).
    bool captions = false;
};

class WideCsvWriter {
public:
    WideCsvWriter(std::vector<WideColumn> columns, WideCsvOptions options = {});

    void AppendHeader(std::string& out) const;
    // Set cells of the line being built; a later set of the same cell wins.
    void SetNumber(std::size_t column, double v);
    void SetText(std::size_t column, std::string_view text);
    // Whether the cell was set since the last line.
    bool IsSet(std::size_t column) const { return set_[column]; }
    // Appends the line at `micros` with the cells set since the last line,
    // and starts the next one.
    void AppendLine(std::string& out, std::int64_t micros);

    std::size_t Columns() const noexcept { return columns_.size(); }

private:
    std::vector<WideColumn> columns_;
    WideCsvOptions options_;
    std::vector<std::string> cells_; // CSV text of each cell
    std::vector<bool> set_;          // set since the last line
};

} // namespace station::text
