#include "sweep/sweep_finder.h"

#include "text/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace station::sweep {

namespace {

using session::Direction;
using session::RowStatus;

// The angle loop's gains: their fields and commands, P I D filter static
// dynamic.
constexpr std::array<std::string_view, 6> kGainKeys{"31", "32", "33", "34", "35", "36"};
constexpr std::array<std::string_view, 6> kGainCodes{"B1", "B2", "B3", "B4", "B5", "B6"};

bool Number(std::string_view text, double& v) {
    return text::TryStrToFloat(text, '.', v) && std::isfinite(v);
}

bool Wanted(std::string_view key) {
    for (Loop loop : {Loop::Angle, Loop::Speed, Loop::Steering}) {
        const LoopKeys& k = KeysOf(loop);
        if (key == k.trackedKey || (!k.outputKey.empty() && key == k.outputKey))
            return true;
    }
    return std::find(kGainKeys.begin(), kGainKeys.end(), key) != kGainKeys.end();
}

std::int64_t Median(std::vector<std::int64_t> d) {
    if (d.empty())
        return 0;
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
    return d[d.size() / 2];
}

std::vector<TimedValue> Between(const std::vector<TimedValue>* s, std::int64_t from,
                                std::int64_t to) {
    std::vector<TimedValue> out;
    if (s == nullptr)
        return out;
    const auto lo = std::lower_bound(
        s->begin(), s->end(), from, [](const TimedValue& v, std::int64_t t) { return v.time < t; });
    for (auto it = lo; it != s->end() && it->time <= to; ++it)
        out.push_back(*it);
    return out;
}

} // namespace

void SweepFinder::Add(const session::SessionRow& row) {
    lastRow_ = std::max(lastRow_, row.time);
    if (row.status != RowStatus::Ok)
        return;
    double v = 0;
    if (row.direction == Direction::Tx) {
        if (row.key == kStopCode) {
            stops_.push_back(row.time);
            return;
        }
        Loop loop;
        if (LoopOfCode(row.key, loop) && Number(row.value, v)) {
            sends_[row.key].push_back({row.time, v});
            return;
        }
        // A gain sent counts as the gain in effect from then on.
        for (std::size_t i = 0; i < kGainCodes.size(); ++i)
            if (row.key == kGainCodes[i] && Number(row.value, v))
                reports_[std::string(kGainKeys[i])].push_back({row.time, v});
        return;
    }
    if (row.direction == Direction::Rx && Wanted(row.key) && Number(row.value, v))
        reports_[row.key].push_back({row.time, v});
}

std::vector<FoundSweep> SweepFinder::Finish() const {
    std::vector<FoundSweep> found;
    const auto reportsOf = [&](std::string_view key) -> const std::vector<TimedValue>* {
        const auto it = reports_.find(key);
        return it == reports_.end() ? nullptr : &it->second;
    };
    const auto stopBetween = [&](std::int64_t a, std::int64_t b) {
        const auto it = std::upper_bound(stops_.begin(), stops_.end(), a);
        return it != stops_.end() && *it < b;
    };
    for (const auto& entry : sends_) {
        // Named references, not a structured binding: the lambda below reads
        // them (clang refuses a binding captured there).
        const std::string& code = entry.first;
        const std::vector<Send>& sends = entry.second;
        Loop loop;
        LoopOfCode(code, loop);
        // Pieces between long gaps and stops, then each cut where a gap
        // exceeds four of its median intervals.
        std::size_t first = 0;
        const auto piece = [&](std::size_t a, std::size_t b) { // [a, b)
            std::vector<std::int64_t> gaps;
            for (std::size_t i = a + 1; i < b; ++i)
                gaps.push_back(sends[i].time - sends[i - 1].time);
            const std::int64_t limit = 4 * std::max<std::int64_t>(Median(gaps), 1);
            std::size_t from = a;
            for (std::size_t i = a + 1; i <= b; ++i) {
                if (i < b && sends[i].time - sends[i - 1].time <= limit)
                    continue;
                const std::int64_t start = sends[from].time, end = sends[i - 1].time;
                if (static_cast<double>(end - start) * 1e-6 >= kMinSweepSeconds) {
                    FoundSweep s;
                    s.loop = loop;
                    s.start = start;
                    s.end = end;
                    s.sends = i - from;
                    s.rateHz = static_cast<double>(s.sends - 1) /
                               (static_cast<double>(end - start) * 1e-6);
                    s.cut = lastRow_ - end <= 2 * limit / 4;
                    s.series.loop = loop;
                    for (std::size_t j = from; j < i; ++j)
                        s.series.sent.push_back({sends[j].time, sends[j].value});
                    // The reports up to kResponseTail after the last send,
                    // the robot's answer to the sweep's end.
                    const LoopKeys& keys = KeysOf(loop);
                    const std::int64_t until = end + kResponseTail;
                    s.series.tracked = Between(reportsOf(keys.trackedKey), start, until);
                    if (!keys.outputKey.empty())
                        s.series.output = Between(reportsOf(keys.outputKey), start, until);
                    std::array<std::optional<double>, 6> gains;
                    for (std::size_t g = 0; g < kGainKeys.size(); ++g) {
                        const auto* r = reportsOf(kGainKeys[g]);
                        if (r == nullptr)
                            continue;
                        for (const TimedValue& tv : *r)
                            if (tv.time <= start)
                                gains[g] = tv.value;
                        if (gains[g]) {
                            if (!s.gains.empty())
                                s.gains += ' ';
                            s.gains +=
                                std::string(kGainKeys[g]) + "=" + text::FloatToStr(*gains[g], '.');
                        }
                    }
                    if (gains[0] && gains[2] && gains[4])
                        s.controller = AngleController{*gains[0], gains[1].value_or(0), *gains[2],
                                                       *gains[4], false};
                    found.push_back(std::move(s));
                }
                from = i;
            }
        };
        for (std::size_t i = 1; i <= sends.size(); ++i)
            if (i == sends.size() || sends[i].time - sends[i - 1].time > kMaxGap ||
                stopBetween(sends[i - 1].time, sends[i].time)) {
                piece(first, i);
                first = i;
            }
    }
    std::sort(found.begin(), found.end(),
              [](const FoundSweep& a, const FoundSweep& b) { return a.start < b.start; });
    return found;
}

RecordingSweeps FindSweepsIn(const std::string& path) {
    SweepFinder finder;
    session::SessionReader reader(path);
    session::SessionRow row;
    session::SessionReader::Step step;
    while ((step = reader.Next(row)) == session::SessionReader::Step::Row)
        finder.Add(row);
    RecordingSweeps found;
    if (step == session::SessionReader::Step::Error)
        found.error = reader.Error().message;
    found.sweeps = finder.Finish();
    return found;
}

} // namespace station::sweep
