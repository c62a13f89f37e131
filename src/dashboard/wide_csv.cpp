#include "dashboard/wide_csv.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace station::dashboard {

namespace {

void AppendTime(std::string& out, Micros t) {
    char buf[40];
    const long long whole = t / kMicrosPerSecond;
    const long long frac = t % kMicrosPerSecond;
    if (t < 0)
        std::snprintf(buf, sizeof buf, "-%lld.%06lld", -whole, -frac);
    else
        std::snprintf(buf, sizeof buf, "%lld.%06lld", whole, frac);
    out += buf;
}

void AppendNumber(std::string& out, double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

} // namespace

std::string WideCsv(std::vector<CsvColumn> columns, Micros lo, Micros hi) {
    std::sort(columns.begin(), columns.end(),
              [](const CsvColumn& a, const CsvColumn& b) { return a.key < b.key; });
    std::string out = "time_s";
    for (const CsvColumn& c : columns)
        out += "," + c.key;
    out += "\n";
    // A merge of the columns by time: next[i] is column i's next sample.
    std::vector<std::size_t> next(columns.size()), end(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Series& s = *columns[i].series;
        next[i] = s.LowerBound(lo);
        end[i] = hi == std::numeric_limits<Micros>::max() ? s.Size() : s.LowerBound(hi + 1);
    }
    for (;;) {
        Micros t = std::numeric_limits<Micros>::max();
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (next[i] < end[i])
                t = std::min(t, (*columns[i].series)[next[i]].t);
        if (t == std::numeric_limits<Micros>::max())
            break;
        AppendTime(out, t);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            out.push_back(',');
            if (next[i] < end[i] && (*columns[i].series)[next[i]].t == t)
                AppendNumber(out, (*columns[i].series)[next[i]++].v);
        }
        out.push_back('\n');
    }
    return out;
}

} // namespace station::dashboard
