// The data in the dashboard's view as CSV, in the wide layout the session
// export uses (text/wide_csv_writer.h): a header "time_s,<key>,<key>..."
// (keys in sorted order), then one line per sample time, oldest first, with
// the time in seconds (six decimals) and each key's value in its column; a
// cell is empty where its key has no sample at that time or, with fill, holds
// the key's last value. Values are written in the shortest text that reads
// back to the same number.
#pragma once

#include "dashboard/series.h"
#include "text/wide_csv_writer.h"

#include <string>
#include <vector>

namespace station::dashboard {

struct CsvColumn {
    std::string key;
    const Series* series;
    std::string caption = {}; // for the caption line; empty: the key
    // Added to the series' times: a second run laid on the first's axis.
    Micros shift = 0;
};

// The samples with lo <= t <= hi (t with the column's shift added). A key with two samples at one
// time gets two lines of that time, so nothing is merged away.
std::string WideCsv(std::vector<CsvColumn> columns, Micros lo, Micros hi,
                    const text::WideCsvOptions& options = {});

} // namespace station::dashboard
