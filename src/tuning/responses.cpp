#include "tuning/responses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace station::tuning {

namespace {

// The whole text must be one finite number: "12.5" passes, while "12.5 V", " 12.5" and "+12.5" do
// not. from_chars also accepts "inf" and "nan", so the isfinite test is what keeps those out of
// the sums made later.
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
    // Returns a reference into the given Response, so it is valid only as long as that object.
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
    STATION_COLUMN("sd_before", before.rms),
    STATION_COLUMN("sd_after", after.rms),
    STATION_COLUMN("sd_ratio", ratio.rms),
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
    STATION_COLUMN("noise", shape.noise),
    STATION_COLUMN("excursion", shape.peakExcursion),
    STATION_COLUMN("excursion_s", shape.timeToPeak),
    STATION_COLUMN("return_s", shape.returnTime),
    STATION_COLUMN("decay_ratio", shape.decayRatio),
    STATION_COLUMN("swing_hz", shape.swingHz),
    STATION_COLUMN("growth_per_cycle", shape.growthPerCycle),
};
#undef STATION_COLUMN

void AppendNumber(std::string& out, double v) {
    // Six significant digits with sign, point and exponent, such as -1.23457e-308, take far less
    // than 32 bytes.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    out += buffer;
}

// Adds nothing for a measure that was taken. The separator depends on the notes gathered so far,
// so it also follows a cut-window note already there.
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
    // Samples keep the order of the rows, and rows with equal times all stay.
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
            // A key first seen starts as false, and one number among its values is enough to make
            // it true for good. Once true, the short circuit skips further parsing.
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
        // Not in the table because it belongs to SeriesResponse, not Response. It comes last, at
        // index std::size(kColumns), which MeasureAt relies on.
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
            // What the response is comes first: the measures depend on it.
            if (s != result.series.end()) {
                notes = "shape: ";
                notes += ShapeText(s->response.shape.shape);
                if (!s->response.shape.why.Ok() &&
                    s->response.shape.why.reason != Reason::Measured) {
                    notes += " (";
                    notes += s->response.shape.why.Why();
                    notes += ")";
                }
            }
            if (s != result.series.end() && s->response.cut) {
                notes += "; ";
                notes += "window cut by the next marker after ";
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
        std::optional<Micros> followUntil;
        // Markers without a key (console text) never cut each other's windows.
        if (!marker.key.empty())
            for (std::size_t n = m + 1; n < markers.size(); ++n)
                if (markers[n]->key == marker.key) {
                    window.nextMarker = markers[n]->time;
                    break;
                }
        // A response that has not settled is followed up to the next command.
        for (std::size_t n = m + 1; n < markers.size(); ++n)
            if (!markers[n]->key.empty() && markers[n]->time > marker.time) {
                followUntil = markers[n]->time;
                break;
            }
        MarkerResult result{marker.time, marker.key, session::RowPayload(marker), {}};
        for (std::size_t k = 0; k < keys.size(); ++k) {
            SeriesResponse s{keys[k], Measure(series[k], window, followUntil), {}};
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
            for (Open& o : open_) {
                if (!o.next && o.key == row.key)
                    o.next = row.time;
                // A response not settled is followed up to the next command.
                if (!o.follow && row.time > o.t0)
                    o.follow = row.time;
            }
        open_.push_back(
            {row.time, row.key, row.value, session::RowPayload(row), std::nullopt, std::nullopt});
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

Micros ResponsesTable::Open::Limit() const {
    const Micros longest = t0 + kMaxWindow;
    return follow ? std::min(longest, *follow) : longest;
}

void ResponsesTable::CloseBefore(Micros now, std::string& out) {
    std::vector<MarkerResult> done;
    // A marker is measured once no row to come can reach what its response
    // may be followed through (the whole table's rule): the markers close in
    // the order they came, as the whole table lists them.
    // And once each key has a sample past that (the measures look as far
    // as the key's samples go), or a whole longest window of rows has gone
    // by without one: a key that stopped reporting holds nothing for long.
    // Never before its own window has passed: a later marker of its key
    // may still cut that.
    const auto ready = [&](const Open& m) {
        const Micros last = std::max(m.t0 + window_, m.Limit());
        if (last >= now)
            return false;
        if (now - last > kMaxWindow)
            return true;
        return std::all_of(samples_.begin(), samples_.end(), [&](const std::deque<Sample>& k) {
            return k.empty() || k.back().time > last;
        });
    };
    while (!open_.empty() && ready(open_.front())) {
        const Open& m = open_.front();
        MarkerResult result{m.t0, m.key, m.payload, {}};
        const MarkerWindow window{m.t0, window_, m.next};
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            // From the sample before the before-window (a late first sample
            // is a gap, as in the whole table) to the newest: past the
            // farthest it may be followed.
            auto from = std::lower_bound(samples_[k].begin(), samples_[k].end(), m.t0 - window_,
                                         [](const Sample& s, Micros t) { return s.time < t; });
            if (from != samples_[k].begin())
                --from;
            const std::vector<Sample> slice(from, samples_[k].end());
            SeriesResponse s{keys_[k], Measure(slice, window, m.follow), {}};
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
        // The one sample before what a window needs stays too.
        while (s.size() > 1 && s[1].time < needed)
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
