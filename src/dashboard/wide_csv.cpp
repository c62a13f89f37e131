#include "dashboard/wide_csv.h"

#include <algorithm>
#include <limits>

namespace station::dashboard {

std::string WideCsv(std::vector<CsvColumn> columns, Micros lo, Micros hi,
                    const text::WideCsvOptions& options) {
    std::sort(columns.begin(), columns.end(),
              [](const CsvColumn& a, const CsvColumn& b) { return a.key < b.key; });
    std::vector<text::WideColumn> heads;
    for (const CsvColumn& c : columns)
        heads.push_back({c.key, c.caption});
    text::WideCsvWriter writer(std::move(heads), options);
    std::string out;
    writer.AppendHeader(out);
    // A merge of the columns by time: next[i] is column i's next sample.
    std::vector<std::size_t> next(columns.size()), end(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Series& s = *columns[i].series;
        const Micros shift = columns[i].shift;
        next[i] = lo == std::numeric_limits<Micros>::min() ? 0 : s.LowerBound(lo - shift);
        end[i] = hi == std::numeric_limits<Micros>::max() ? s.Size() : s.LowerBound(hi + 1 - shift);
    }
    for (;;) {
        Micros t = std::numeric_limits<Micros>::max();
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (next[i] < end[i])
                t = std::min(t, (*columns[i].series)[next[i]].t + columns[i].shift);
        if (t == std::numeric_limits<Micros>::max())
            break;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (next[i] < end[i] && (*columns[i].series)[next[i]].t + columns[i].shift == t)
                writer.SetNumber(i, (*columns[i].series)[next[i]++].v);
        writer.AppendLine(out, t);
    }
    return out;
}

} // namespace station::dashboard
