// The data in the dashboard's view as CSV, in the wide layout the session
// export uses: a header "time_s,<key>,<key>..." (keys in sorted order), then
// one line per sample time, oldest first, with the time in seconds (six
// decimals) and each key's value in its column; a cell is empty where its
// key has no sample at that time. Values are written in the shortest text
// that reads back to the same number.
#pragma once

#include "dashboard/series.h"

#include <string>
#include <vector>

namespace station::dashboard {

struct CsvColumn {
    std::string key;
    const Series* series;
};

// The samples with lo <= t <= hi. A key with two samples at one time gets
// two lines of that time, so nothing is merged away.
std::string WideCsv(std::vector<CsvColumn> columns, Micros lo, Micros hi);

} // namespace station::dashboard
