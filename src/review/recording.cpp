#include "review/recording.h"

#include "dashboard/robot_number.h"
#include "params/param_fields.h"
#include "protocol/field_table.h"
#include "review/review_index.h"
#include "review/store_buckets.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace station::review {

using session::Direction;
using session::RowStatus;
using session::SessionRow;

std::string_view SourceName(ValueSource source) noexcept {
    switch (source) {
    case ValueSource::State:
        return "state";
    case ValueSource::Sent:
        return "sent";
    case ValueSource::Reported:
        return "reported";
    }
    return "";
}

Recording::Recording() {
    // A review keeps the whole recording: no history bound by time.
    markers_.SetHistory(std::numeric_limits<Micros>::max() / 2);
    // The slot is used as an index unchecked here, so every key in both tables must be two digits.
    for (const params::ParamField& f : params::EditableFields())
        editable_[static_cast<std::size_t>(Slot(f.key))] = true;
    for (const protocol::FieldSpec& f : protocol::FieldTable())
        field_[static_cast<std::size_t>(Slot(f.key))] = true;
}

Recording::~Recording() = default;

namespace {

// The newest samples a store's Find() keeps: what the line breaks read
// (SilenceLimit's 255 intervals) and the newest value.
constexpr std::uint64_t kTail = 256;

std::unique_ptr<dashboard::Series> UnboundSeries() {
    return std::make_unique<dashboard::Series>(std::numeric_limits<Micros>::max() / 2,
                                               std::numeric_limits<std::size_t>::max());
}

std::unique_ptr<dashboard::Series> ReadSeries(const IndexedField& f, std::uint64_t from,
                                              std::uint64_t to) {
    auto series = UnboundSeries();
    std::vector<dashboard::Sample> samples;
    samples.reserve(std::size_t(std::min<std::uint64_t>(to - from, 1 << 16)));
    for (std::uint64_t at = from; at < to;) {
        const std::uint64_t next = std::min(to, at + (1 << 16));
        samples.clear();
        f.Read(at, next, samples);
        for (const dashboard::Sample& x : samples)
            series->Add(x.t, x.v);
        at = next;
    }
    series->CountSkipped(f.NonNumbers(), f.OutOfRange());
    return series;
}

} // namespace

std::unique_ptr<Recording> Recording::OnIndex(std::unique_ptr<RecordingIndex> index) {
    auto r = std::make_unique<Recording>();
    const RecordingIndex& x = *index;
    r->markers_ = x.Markers();
    r->outages_ = x.LinkOutages();
    r->notes_ = x.Notes();
    r->notesNotKept_ = x.NotesNotKept();
    r->rows_ = x.Rows();
    r->samples_ = x.Samples();
    r->end_ = x.End();
    for (std::size_t slot = 0; slot < r->params_.size(); ++slot) {
        const std::string key{char('0' + slot / 10), char('0' + slot % 10)};
        if (const std::vector<ParamEvent>* history = x.ParamHistory(key))
            r->params_[slot] = *history;
        if (const IndexedField* f = x.Field(key)) {
            r->series_[slot] = ReadSeries(*f, f->Size() - std::min(f->Size(), kTail), f->Size());
            // On the loader's thread: the levels every long view reads.
            f->TouchCoarseLevels();
        }
    }
    r->index_ = std::move(index);
    return r;
}

std::uint64_t Recording::SampleCount(std::string_view key) const {
    if (index_ != nullptr) {
        const IndexedField* f = index_->Field(key);
        return f != nullptr ? f->Size() : 0;
    }
    const dashboard::Series* s = Find(key);
    return s != nullptr ? s->Size() : 0;
}

bool Recording::Varies(std::string_view key) const {
    if (index_ != nullptr) {
        const IndexedField* f = index_->Field(key);
        const auto range = f != nullptr ? f->Range(0, f->Size()) : std::nullopt;
        return range && range->min != range->max;
    }
    const dashboard::Series* s = Find(key);
    if (s == nullptr)
        return false;
    for (std::size_t i = 1; i < s->Size(); ++i)
        if ((*s)[i].v != (*s)[0].v)
            return true;
    return false;
}

const dashboard::Series* Recording::Whole(std::string_view key) const {
    if (index_ == nullptr)
        return Find(key);
    const int slot = Slot(key);
    const IndexedField* f = index_->Field(key);
    if (f == nullptr)
        return nullptr;
    auto& whole = whole_[std::size_t(slot)];
    if (whole == nullptr)
        whole = ReadSeries(*f, 0, f->Size());
    return whole.get();
}

std::optional<dashboard::RangeStats> Recording::SummaryBetween(std::string_view key, Micros lo,
                                                               Micros hi) const {
    const IndexedField* f = index_ != nullptr ? index_->Field(key) : nullptr;
    if (f == nullptr)
        return std::nullopt;
    dashboard::RangeStats out;
    if (hi < lo)
        return out;
    const std::uint64_t from = f->LowerBound(lo);
    const std::uint64_t to =
        hi == std::numeric_limits<Micros>::max() ? f->Size() : f->LowerBound(hi + 1);
    if (const std::optional<RangeSummary> r = f->Summary(from, to)) {
        out.count = r->count;
        out.min = r->min;
        out.max = r->max;
        out.mean = r->sum / double(r->count);
    }
    return out;
}

const dashboard::Series* Recording::Window(std::string_view key, Micros lo, Micros hi) const {
    if (index_ == nullptr)
        return Find(key);
    const IndexedField* f = index_->Field(key);
    if (f == nullptr)
        return nullptr;
    const std::uint64_t at = f->LowerBound(lo);
    const std::uint64_t from = at > 0 ? at - 1 : 0;
    const std::uint64_t after =
        hi >= std::numeric_limits<Micros>::max() - 1 ? f->Size() : f->LowerBound(hi + 1);
    const std::uint64_t to = std::min(f->Size(), after + 1);
    StoreWindow& w = windows_[std::size_t(Slot(key))];
    if (w.series == nullptr || from < w.from || to > w.to) {
        w.series.reset();
        w.series = ReadSeries(*f, from, to);
        w.from = from;
        w.to = to;
    }
    return w.series.get();
}

std::optional<Micros> Recording::ViewBuckets(std::string_view key, Micros lo, Micros hi,
                                             Micros width,
                                             std::vector<dashboard::Bucket>& out) const {
    if (index_ == nullptr)
        return std::nullopt;
    const IndexedField* f = index_->Field(key);
    if (f == nullptr) {
        out.clear();
        return width;
    }
    StoreView& v = views_[std::size_t(Slot(key))];
    if (v.valid && v.lo == lo && v.hi == hi && v.width == width) {
        out = v.buckets;
        return v.planWidth;
    }
    const std::optional<StorePlan> plan = PlanView(*f, lo, hi, width);
    v.lo = lo;
    v.hi = hi;
    v.width = width;
    if (!plan) {
        v.valid = true;
        v.planWidth = width;
        v.buckets.clear();
        v.a = 0;
        v.b = -1;
        out.clear();
        return width;
    }
    const std::int64_t a = dashboard::BucketIndex(lo, plan->width);
    const std::int64_t b = dashboard::BucketIndex(std::max(lo, hi), plan->width);
    const StorePlan held{v.planWidth, v.column, v.level};
    // A bucket depends on its index alone: of a view of the same plan that
    // overlaps this one, the buckets both show are kept, and only the
    // edges newly exposed are read.
    thread_local std::vector<dashboard::Bucket> next;
    next.clear();
    if (v.valid && held == *plan && a <= v.b && b >= v.a) {
        FillBuckets(*f, *plan, a, std::min(b, v.a - 1), next);
        for (const dashboard::Bucket& x : v.buckets)
            if (x.index >= a && x.index <= b)
                next.push_back(x);
        FillBuckets(*f, *plan, std::max(a, v.b + 1), b, next);
    } else {
        FillBuckets(*f, *plan, a, b, next);
    }
    v.buckets.swap(next);
    v.valid = true;
    v.planWidth = plan->width;
    v.column = plan->column;
    v.level = plan->level;
    v.a = a;
    v.b = b;
    out = v.buckets;
    return v.planWidth;
}

void Recording::ReleaseStorePages(Micros lo, Micros hi) const {
    if (index_ != nullptr)
        index_->ReleaseFarFrom(lo, hi);
}

// "07" gives 7 and "31" gives 31; a command code such as "B1" gives -1, which callers must test
// for before indexing.
int Recording::Slot(std::string_view key) noexcept {
    if (key.size() != 2 || key[0] < '0' || key[0] > '9' || key[1] < '0' || key[1] > '9')
        return -1;
    return (key[0] - '0') * 10 + (key[1] - '0');
}

void Recording::AddParam(int slot, Micros t, ValueSource source, std::string_view text) {
    text = text.substr(0, ParamEvent::kKeptBytes);
    std::vector<ParamEvent>& history = params_[static_cast<std::size_t>(slot)];
    if (!history.empty() && history.back().text == text)
        return;
    history.push_back({t, source, std::string(text)});
}

void Recording::Add(const SessionRow& row, RowPlace place) {
    ++rows_;
    const Micros t = std::max(row.time, end_);
    end_ = t;
    switch (row.direction) {
    case Direction::Rx: {
        if (row.status != RowStatus::Ok)
            return;
        const int slot = Slot(row.key);
        if (slot < 0 || !field_[static_cast<std::size_t>(slot)])
            return;
        if (editable_[static_cast<std::size_t>(slot)])
            AddParam(slot, t, ValueSource::Reported, row.value);
        auto& series = series_[static_cast<std::size_t>(slot)];
        if (series == nullptr)
            series = std::make_unique<dashboard::Series>(std::numeric_limits<Micros>::max() / 2,
                                                         std::numeric_limits<std::size_t>::max());
        if (const std::optional<double> v = dashboard::ParseRobotNumber(row.value)) {
            series->Add(t, *v);
            ++samples_;
        } else if (dashboard::IsOutOfRangeNumber(row.value)) {
            series->SkipOutOfRange();
        } else {
            series->SkipNonNumber();
        }
        return;
    }
    case Direction::Tx: {
        const std::uint64_t dropped = markers_.Dropped();
        markers_.Add(t, session::RowPayload(row));
        if (markers_.Dropped() != dropped)
            markerPlaces_.pop_front();
        markerPlaces_.push_back(place);
        // A sent command code ("B1") stands for the field it is entered from.
        for (const params::ParamField& f : params::EditableFields())
            if (f.code == row.key) {
                AddParam(Slot(f.key), t, ValueSource::Sent, row.value);
                break;
            }
        return;
    }
    case Direction::Link:
        if (row.status == RowStatus::Closed)
            outages_.Down(t);
        else
            outages_.Up(t);
        return;
    case Direction::State: {
        const int slot = Slot(row.key);
        if (slot >= 0 && editable_[static_cast<std::size_t>(slot)])
            AddParam(slot, t, ValueSource::State, row.value);
        return;
    }
    case Direction::Note:
        if (notes_.size() < kMaxNotes)
            notes_.push_back({std::max<Micros>(row.time, 0), row.value});
        else
            ++notesNotKept_;
        return;
    }
}

std::size_t Recording::Finish(const std::function<bool()>& stop) {
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const Note& x, const Note& y) { return x.t < y.t; });
    std::size_t leftOut = 0;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        if (series_[i] == nullptr || series_[i]->Empty())
            continue;
        if (leftOut == 0) {
            levels_[i] = std::make_unique<dashboard::Levels>(*series_[i], stop);
            if (levels_[i]->Complete())
                continue;
        }
        levels_[i].reset();
        samples_ -= series_[i]->Size();
        series_[i].reset();
        ++leftOut;
    }
    return leftOut;
}

void Recording::AddNote(Note note) {
    ++notesAdded_;
    if (notes_.size() >= kMaxNotes) {
        ++notesNotKept_;
        return;
    }
    const auto at = std::upper_bound(notes_.begin(), notes_.end(), note.t,
                                     [](Micros t, const Note& n) { return t < n.t; });
    notes_.insert(at, std::move(note));
}

std::optional<RowPlace> Recording::MarkerPlace(std::size_t i) const {
    if (i >= markerPlaces_.size() || markerPlaces_.size() != markers_.Size())
        return std::nullopt;
    return markerPlaces_[i];
}

const dashboard::Levels* Recording::FindLevels(std::string_view key) const {
    const int slot = Slot(key);
    return slot < 0 ? nullptr : levels_[static_cast<std::size_t>(slot)].get();
}

const dashboard::Series* Recording::Find(std::string_view key) const {
    const int slot = Slot(key);
    return slot < 0 ? nullptr : series_[static_cast<std::size_t>(slot)].get();
}

std::vector<std::string> Recording::PlottableKeys() const {
    std::vector<std::string> keys;
    // Slot order makes the keys ascending, and the two digits restore the leading zero: 7 becomes
    // "07".
    for (std::size_t i = 0; i < series_.size(); ++i)
        if (series_[i] != nullptr && !series_[i]->Empty())
            keys.push_back({char('0' + i / 10), char('0' + i % 10)});
    return keys;
}

const std::vector<ParamEvent>* Recording::ParamHistory(std::string_view key) const {
    const int slot = Slot(key);
    if (slot < 0 || !editable_[static_cast<std::size_t>(slot)])
        return nullptr;
    return &params_[static_cast<std::size_t>(slot)];
}

std::optional<ParamEvent> Recording::ParamAt(std::string_view key, Micros t) const {
    const std::vector<ParamEvent>* history = ParamHistory(key);
    if (history == nullptr)
        return std::nullopt;
    // Finds the first event after t, so the one before it is in effect. With events at 1, 4, 4 and
    // 9, t = 4 stops at 9 and returns the second 4, the later recorded.
    const auto it = std::upper_bound(history->begin(), history->end(), t,
                                     [](Micros time, const ParamEvent& e) { return time < e.t; });
    if (it == history->begin())
        return std::nullopt;
    return *(it - 1);
}

std::vector<std::string> FirstPlottedKeys(const Recording& recording, std::size_t count) {
    std::vector<std::string> keys = recording.PlottableKeys();
    auto varies = [&recording](const std::string& key) { return recording.Varies(key); };
    std::vector<std::pair<bool, std::string>> ranked;
    for (const std::string& key : keys)
        ranked.emplace_back(varies(key), key);
    std::stable_sort(ranked.begin(), ranked.end(), [&recording](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first;
        return recording.SampleCount(a.second) > recording.SampleCount(b.second);
    });
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = ranked[i].second;
    keys.resize(std::min(keys.size(), count));
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<InEffectLine> InEffectAt(const Recording& recording, Micros t) {
    std::vector<InEffectLine> lines;
    // A field with no value yet still gets its line, which keeps the lists of two recordings
    // parallel.
    for (const params::ParamField& f : params::EditableFields())
        lines.push_back({f.key, f.code, f.caption, recording.ParamAt(f.key, t)});
    return lines;
}

} // namespace station::review
