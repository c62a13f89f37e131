// The texts of the review's exports, Qt-free: the title that names what a
// picture of two runs shows, and a table as CSV or as tab-separated text
// (what a spreadsheet takes from the clipboard).
#pragma once

#include "review/compare.h"

#include <string>
#include <string_view>
#include <vector>

namespace station::review {

// "A: <nameA>" and, with a run B, " · B: <nameB>", then the parameters
// that differ between the runs as "<code> <A's value> / <B's value>" (a
// value a run does not know reads "–"), joined by ", " after " — ". Names
// and values are UTF-8 as the files hold them; `maxDifferences` of them at
// most, then "…".
std::string ComparisonTitle(std::string_view nameA, std::string_view nameB,
                            const std::vector<ParamDifference>& differences,
                            std::size_t maxDifferences = 8);

enum class TableFormat {
    Csv, // RFC 4180: a cell with a comma, a quote or a line break quoted
    Tsv, // tab-separated: a tab or line break in a cell becomes a space
};

// Every row of `rows` (the heading row first, if any), every cell, one
// line each ending in "\n".
std::string TableText(const std::vector<std::vector<std::string>>& rows, TableFormat format);

} // namespace station::review
