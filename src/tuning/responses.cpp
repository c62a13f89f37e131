#include "tuning/responses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace station::tuning {

namespace {

std::optional<double> Number(std::string_view text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

struct Column {
    const char* name;
    const Value& (*get)(const Response&);
};

// One table of the columns: the header and the cells come from it.
#define STATION_COLUMN(name, member)                                                               \
    Column {                                                                                       \
        name, [](const Response& r) -> const Value& { return r.member; }                           \
    }
const Column kColumns[] = {
    STATION_COLUMN("mean_before", before.mean),
    STATION_COLUMN("mean_after", after.mean),
    STATION_COLUMN("rms_before", before.rms),
    STATION_COLUMN("rms_after", after.rms),
    STATION_COLUMN("rms_ratio", ratio.rms),
    STATION_COLUMN("p2p_before", before.peakToPeak),
    STATION_COLUMN("p2p_after", after.peakToPeak),
    STATION_COLUMN("p2p_ratio", ratio.peakToPeak),
    STATION_COLUMN("freq_hz_before", before.frequencyHz),
    STATION_COLUMN("freq_hz_after", after.frequencyHz),
    STATION_COLUMN("freq_ratio", ratio.frequencyHz),
    STATION_COLUMN("amp_before", before.amplitude),
    STATION_COLUMN("amp_after", after.amplitude),
    STATION_COLUMN("amp_ratio", ratio.amplitude),
    STATION_COLUMN("y0", step.y0),
    STATION_COLUMN("yf", step.yf),
    STATION_COLUMN("rise_s", step.riseTime),
    STATION_COLUMN("overshoot_pct", step.overshootPercent),
    STATION_COLUMN("peak_s", step.peakTime),
    STATION_COLUMN("settling_s", step.settlingTime),
    STATION_COLUMN("zeta_overshoot", step.dampingFromOvershoot),
    STATION_COLUMN("zeta_decrement", step.dampingFromDecrement),
};
#undef STATION_COLUMN

void AppendNumber(std::string& out, double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    out += buffer;
}

void AppendNote(std::string& notes, std::string_view column, const Value& v) {
    if (v.Ok())
        return;
    if (!notes.empty())
        notes += "; ";
    notes += column;
    notes += ": ";
    notes += v.Why();
}

} // namespace

std::vector<Sample> SeriesOf(const std::vector<session::SessionRow>& rows, std::string_view key) {
    std::vector<Sample> series;
    for (const session::SessionRow& row : rows)
        if (row.direction == session::Direction::Rx && row.status == session::RowStatus::Ok &&
            row.key == key)
            if (const std::optional<double> v = Number(row.value))
                series.push_back({row.time, *v});
    return series;
}

std::vector<std::string> NumericKeys(const std::vector<session::SessionRow>& rows) {
    std::map<std::string, bool> keys;
    for (const session::SessionRow& row : rows)
        if (row.direction == session::Direction::Rx && row.status == session::RowStatus::Ok) {
            bool& numeric = keys[row.key];
            numeric = numeric || Number(row.value).has_value();
        }
    std::vector<std::string> out;
    for (const auto& [key, numeric] : keys)
        if (numeric)
            out.push_back(key);
    return out;
}

const std::vector<std::string>& MeasureColumns() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Column& c : kColumns)
            n.emplace_back(c.name);
        n.emplace_back("steady_error");
        return n;
    }();
    return names;
}

std::optional<Value> MeasureAt(const SeriesResponse& series, std::size_t column) {
    constexpr std::size_t kCount = std::size(kColumns);
    if (column < kCount)
        return kColumns[column].get(series.response);
    if (column == kCount)
        return series.steadyError;
    return std::nullopt;
}

namespace {

void AppendHeader(std::string& out, const std::vector<std::string>& keys,
                  const std::vector<std::size_t>& columns) {
    const std::vector<std::string>& names = MeasureColumns();
    out += "time_s,payload";
    for (const std::string& key : keys) {
        for (const std::size_t c : columns) {
            out += ',';
            session::AppendField(out, key + "_" + (c < names.size() ? names[c] : "?"));
        }
        out += ',';
        session::AppendField(out, key + "_notes");
    }
    out += '\n';
}

void AppendResults(std::string& out, const std::vector<MarkerResult>& results,
                   const std::vector<std::string>& keys, const std::vector<std::size_t>& columns) {
    const std::vector<std::string>& names = MeasureColumns();
    for (const MarkerResult& result : results) {
        session::AppendTime(out, result.t0);
        out += ',';
        session::AppendField(out, result.payload);
        for (const std::string& key : keys) {
            const auto s = std::find_if(result.series.begin(), result.series.end(),
                                        [&](const SeriesResponse& r) { return r.key == key; });
            std::string notes;
            if (s != result.series.end() && s->response.cut) {
                notes = "window cut by the next marker after ";
                AppendNumber(notes,
                             static_cast<double>(s->response.afterEnd - s->response.t0) * 1e-6);
                notes += " s";
            }
            for (const std::size_t c : columns) {
                out += ',';
                if (s == result.series.end())
                    continue;
                if (const std::optional<Value> v = MeasureAt(*s, c)) {
                    if (v->Ok())
                        AppendNumber(out, *v->value);
                    AppendNote(notes, names[c], *v);
                }
            }
            out += ',';
            session::AppendField(out, notes);
        }
        out += '\n';
    }
}

std::vector<std::size_t> AllColumns() {
    std::vector<std::size_t> all(MeasureColumns().size());
    for (std::size_t c = 0; c < all.size(); ++c)
        all[c] = c;
    return all;
}

} // namespace

std::string ResultsCsv(const std::vector<MarkerResult>& results,
                       const std::vector<std::string>& keys,
                       const std::vector<std::size_t>& columns) {
    std::string out;
    AppendHeader(out, keys, columns);
    AppendResults(out, results, keys, columns);
    return out;
}

std::string ResponsesCsv(const std::vector<session::SessionRow>& rows,
                         const TableOptions& options) {
    if (options.window < kMinWindow || options.window > kMaxWindow)
        throw std::invalid_argument("response window must be 0.5 to 30 s");
    const std::vector<std::string> keys = options.keys.empty() ? NumericKeys(rows) : options.keys;
    std::vector<std::vector<Sample>> series;
    for (const std::string& key : keys)
        series.push_back(SeriesOf(rows, key));

    std::vector<const session::SessionRow*> markers;
    for (const session::SessionRow& row : rows)
        if (row.direction == session::Direction::Tx)
            markers.push_back(&row);
    std::vector<MarkerResult> results;
    results.reserve(markers.size());
    for (std::size_t m = 0; m < markers.size(); ++m) {
        const session::SessionRow& marker = *markers[m];
        MarkerWindow window{marker.time, options.window, std::nullopt};
        // Markers without a key (console text) never cut each other's windows.
        if (!marker.key.empty())
            for (std::size_t n = m + 1; n < markers.size(); ++n)
                if (markers[n]->key == marker.key) {
                    window.nextMarker = markers[n]->time;
                    break;
                }
        MarkerResult result{marker.time, marker.key, session::RowPayload(marker), {}};
        for (std::size_t k = 0; k < keys.size(); ++k) {
            SeriesResponse s{keys[k], Measure(series[k], window), {}};
            // The steady-state error where this marker's command sets the
            // setpoint that this key follows.
            s.steadyError = TrackingErrorFor(marker.key, marker.value, keys[k], s.response);
            result.series.push_back(std::move(s));
        }
        results.push_back(std::move(result));
    }
    std::vector<std::size_t> all(MeasureColumns().size());
    for (std::size_t c = 0; c < all.size(); ++c)
        all[c] = c;
    return ResultsCsv(results, keys, all);
}

} // namespace station::tuning

namespace station::tuning {

void NumericKeyScan::Add(const session::SessionRow& row) {
    if (row.direction != session::Direction::Rx || row.status != session::RowStatus::Ok)
        return;
    const auto it = keys_.find(row.key);
    if (it != keys_.end() && it->second)
        return;
    keys_[row.key] = Number(row.value).has_value() || (it != keys_.end() && it->second);
}

std::vector<std::string> NumericKeyScan::Keys() const {
    std::vector<std::string> out;
    for (const auto& [key, numeric] : keys_)
        if (numeric)
            out.push_back(key);
    return out;
}

ResponsesTable::ResponsesTable(std::vector<std::string> keys, Micros window)
    : keys_(std::move(keys)), window_(window), columns_(AllColumns()), samples_(keys_.size()) {
    if (window < kMinWindow || window > kMaxWindow)
        throw std::invalid_argument("response window must be 0.5 to 30 s");
}

void ResponsesTable::Header(std::string& out) const {
    AppendHeader(out, keys_, columns_);
}

void ResponsesTable::Add(const session::SessionRow& row, std::string& out) {
    // Rows come in time order: a row later than a marker's after-window
    // means nothing can still cut it or fall into it.
    CloseBefore(row.time, out);
    if (row.direction == session::Direction::Tx) {
        // The first later marker of the same key is the one that may cut
        // (as the table of a whole recording takes it).
        if (!row.key.empty())
            for (Open& o : open_)
                if (!o.next && o.key == row.key)
                    o.next = row.time;
        open_.push_back({row.time, row.key, row.value, session::RowPayload(row), std::nullopt});
        return;
    }
    if (row.direction != session::Direction::Rx || row.status != session::RowStatus::Ok)
        return;
    for (std::size_t k = 0; k < keys_.size(); ++k)
        if (keys_[k] == row.key) {
            if (const std::optional<double> v = Number(row.value)) {
                samples_[k].push_back({row.time, *v});
                Trim();
            }
            return;
        }
}

void ResponsesTable::Finish(std::string& out) {
    CloseBefore(std::numeric_limits<Micros>::max(), out);
}

void ResponsesTable::CloseBefore(Micros now, std::string& out) {
    std::vector<MarkerResult> done;
    while (!open_.empty() && open_.front().t0 + window_ < now) {
        const Open& m = open_.front();
        MarkerResult result{m.t0, m.key, m.payload, {}};
        const MarkerWindow window{m.t0, window_, m.next};
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            const std::vector<Sample> slice(
                std::lower_bound(samples_[k].begin(), samples_[k].end(), m.t0 - window_,
                                 [](const Sample& s, Micros t) { return s.time < t; }),
                std::upper_bound(samples_[k].begin(), samples_[k].end(), m.t0 + window_,
                                 [](Micros t, const Sample& s) { return t < s.time; }));
            SeriesResponse s{keys_[k], Measure(slice, window), {}};
            s.steadyError = TrackingErrorFor(m.key, m.value, keys_[k], s.response);
            result.series.push_back(std::move(s));
        }
        done.push_back(std::move(result));
        open_.pop_front();
    }
    if (!done.empty()) {
        AppendResults(out, done, keys_, columns_);
        Trim();
    }
}

void ResponsesTable::Trim() {
    // What the oldest open marker's before-window needs, or a marker still
    // to come (no earlier than the newest sample).
    for (std::deque<Sample>& s : samples_) {
        if (s.empty())
            continue;
        const Micros oldest = open_.empty() ? s.back().time : open_.front().t0;
        const Micros needed = oldest - window_;
        while (!s.empty() && s.front().time < needed)
            s.pop_front();
    }
}

std::size_t ResponsesTable::Held() const noexcept {
    std::size_t n = open_.size();
    for (const std::deque<Sample>& s : samples_)
        n += s.size();
    return n;
}

} // namespace station::tuning
