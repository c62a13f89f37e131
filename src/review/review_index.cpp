#include "review/review_index.h"

#include "params/param_fields.h"
#include "review/review_index_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

namespace station::review {

using namespace index_files;
using dashboard::Sample;

namespace {

std::optional<RecordingKey> KeyOfRecording(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<RecordingKey> key;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        RecordingKey k;
        k.size = std::uint64_t(st.st_size);
        k.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        std::string head(std::min<std::uint64_t>(k.size, kHeadBytes), '\0');
        std::size_t got = 0;
        while (got < head.size()) {
            const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, off_t(got));
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        k.headHash = Fnv1a(head.data(), got);
        key = k;
    }
    ::close(fd);
    return key;
}

class In {
public:
    In(const char* p, std::size_t n) : p_(p), end_(p + n) {}
    template <class T> T Get() {
        T v{};
        if (std::size_t(end_ - p_) < sizeof v) {
            ok_ = false;
            return v;
        }
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    std::string Text() {
        const auto n = Get<std::uint64_t>();
        if (!ok_ || n > std::uint64_t(end_ - p_)) {
            ok_ = false;
            return {};
        }
        std::string s(p_, std::size_t(n));
        p_ += n;
        return s;
    }
    // A count of items at least `itemBytes` each that the rest can hold.
    std::uint64_t Count(std::size_t itemBytes) {
        const auto n = Get<std::uint64_t>();
        if (n > std::uint64_t(end_ - p_) / itemBytes)
            ok_ = false;
        return ok_ ? n : 0;
    }
    bool Ok() const noexcept { return ok_; }
    bool AtEnd() const noexcept { return p_ == end_; }

private:
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

// A block's time plus a sample's offset. Wrapping rather than overflowing:
// a damaged index may hold any bytes, and gives wrong times, never
// undefined behaviour.
Micros Plus(Micros t0, std::uint32_t dt) noexcept {
    return Micros(std::uint64_t(t0) + dt);
}
} // namespace

// --- Mapping ---------------------------------------------------------------

MappedFile::~MappedFile() {
    if (data_ != nullptr)
        ::munmap(const_cast<unsigned char*>(data_), size_);
}

void MappedFile::ReleasePages() const {
    if (data_ != nullptr)
        ::madvise(const_cast<unsigned char*>(data_), size_, MADV_DONTNEED);
}

void MappedFile::ReleaseRange(std::uint64_t from, std::uint64_t to) const {
    // Whole pages only: a page shared with bytes kept stays.
    const auto page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    from = (std::min(from, size_) + page - 1) / page * page;
    to = std::min(to, size_) / page * page;
    if (data_ != nullptr && from < to)
        ::madvise(const_cast<unsigned char*>(data_ + from), to - from, MADV_DONTNEED);
}

void MappedFile::WillNeed(std::uint64_t from, std::uint64_t to) const {
    const auto page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    from = std::min(from, size_) / page * page;
    to = std::min(to, size_);
    if (data_ != nullptr && from < to)
        ::madvise(const_cast<unsigned char*>(data_ + from), to - from, MADV_WILLNEED);
}

void MappedFile::Touch(std::uint64_t from, std::uint64_t to) const {
    const auto page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    to = std::min(to, size_);
    unsigned sum = 0;
    for (std::uint64_t at = from / page * page; data_ != nullptr && at < to; at += page)
        sum += *static_cast<const volatile unsigned char*>(data_ + at);
    (void)sum;
}

std::string MappedFile::Map(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (st.st_size > 0) {
        void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            why = std::strerror(errno);
        } else {
            // The view reads a few pages here and there: no read-ahead of
            // the whole column.
            ::madvise(p, std::size_t(st.st_size), MADV_RANDOM);
            data_ = static_cast<const unsigned char*>(p);
            size_ = std::uint64_t(st.st_size);
        }
    }
    ::close(fd);
    return why;
}

// --- A field ---------------------------------------------------------------

// Both searches walk down the pyramid from its one top block, two blocks a
// level: a lookup touches a page or two of each level, where a binary
// search of level 0 would touch pages all over it.
template <class Before> std::size_t IndexedField::FirstNot(std::size_t k, Before before) const {
    if (levels_.empty())
        return 0;
    const std::size_t top = levels_.size() - 1;
    if (before(levels_[top][0]))
        return levels_[k].size();
    std::size_t j = 0;
    for (std::size_t m = top; m > k; --m) {
        // A block ends where its last child ends: one of its children is
        // the first not before.
        j *= 2;
        if (before(levels_[m - 1][j]))
            ++j;
    }
    return j;
}

template <class Within> std::size_t IndexedField::PrefixWithin(std::size_t k, Within within) const {
    if (levels_.empty())
        return 0;
    const std::size_t top = levels_.size() - 1;
    if (!within(levels_[top][0]))
        return 0;
    std::size_t j = 0;
    for (std::size_t m = top; m > k; --m) {
        // A block starts where its first child starts: the last child
        // within is the second when that is within, else the first.
        j *= 2;
        if (j + 1 < levels_[m - 1].size() && within(levels_[m - 1][j + 1]))
            ++j;
    }
    return j + 1;
}

std::size_t IndexedField::BlockOf(std::uint64_t i) const {
    const std::size_t n = PrefixWithin(0, [i](const IndexBlock& b) { return b.first <= i; });
    return n == 0 ? 0 : n - 1;
}

double IndexedField::ValueOf(std::uint64_t i) const {
    double v;
    std::memcpy(&v, col_.Data() + i * kSampleBytes + 4, sizeof v);
    return v;
}

Sample IndexedField::At(std::uint64_t i) const {
    std::uint32_t dt;
    std::memcpy(&dt, col_.Data() + i * kSampleBytes, sizeof dt);
    return {Plus(levels_[0][BlockOf(i)].t0, dt), ValueOf(i)};
}

void IndexedField::Read(std::uint64_t from, std::uint64_t to, std::vector<Sample>& out) const {
    to = std::min(to, size_);
    if (from >= to)
        return;
    const std::span<const IndexBlock> l0 = levels_[0];
    std::size_t b = BlockOf(from);
    for (std::uint64_t i = from; i < to; ++i) {
        while (b + 1 < l0.size() && l0[b + 1].first <= i)
            ++b;
        std::uint32_t dt;
        std::memcpy(&dt, col_.Data() + i * kSampleBytes, sizeof dt);
        out.push_back({Plus(l0[b].t0, dt), ValueOf(i)});
    }
}

std::uint64_t IndexedField::LowerBound(Micros t) const {
    if (size_ == 0)
        return 0;
    const std::span<const IndexBlock> l0 = levels_[0];
    // Times never go back, so the blocks' last times are sorted too.
    const auto it =
        l0.begin() + std::ptrdiff_t(FirstNot(0, [t](const IndexBlock& b) { return b.t1 < t; }));
    if (it == l0.end())
        return size_;
    const std::uint64_t end = it + 1 == l0.end() ? size_ : (it + 1)->first;
    for (std::uint64_t i = it->first; i < std::min(end, size_); ++i) {
        std::uint32_t dt;
        std::memcpy(&dt, col_.Data() + i * kSampleBytes, sizeof dt);
        if (Plus(it->t0, dt) >= t)
            return i;
    }
    return std::min(end, size_);
}

std::optional<Sample> IndexedField::ValueAt(Micros t) const {
    if (t == std::numeric_limits<Micros>::max())
        return size_ == 0 ? std::nullopt : std::optional<Sample>(At(size_ - 1));
    const std::uint64_t after = LowerBound(t + 1);
    if (after == 0)
        return std::nullopt;
    return At(after - 1);
}

std::optional<MinMax> IndexedField::Range(std::uint64_t from, std::uint64_t to) const {
    const std::optional<RangeSummary> r = Summary(from, to);
    if (!r)
        return std::nullopt;
    return MinMax{r->min, r->max};
}

std::optional<RangeSummary> IndexedField::Summary(std::uint64_t from, std::uint64_t to) const {
    to = std::min(to, size_);
    if (from >= to)
        return std::nullopt;
    RangeSummary acc{to - from, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), 0};
    long double sum = 0;
    auto take = [&acc, &sum](double lo, double hi, double s) {
        acc.min = std::min(acc.min, lo);
        acc.max = std::max(acc.max, hi);
        sum += s;
    };
    // Never beyond [from, to), whatever a damaged block says.
    auto scan = [&](std::uint64_t a, std::uint64_t b) {
        for (std::uint64_t i = std::max(a, from); i < std::min(b, to); ++i) {
            const double v = ValueOf(i);
            take(v, v, v);
        }
    };
    const std::span<const IndexBlock> l0 = levels_[0];
    auto blockEnd = [&](std::size_t b) { return b + 1 < l0.size() ? l0[b + 1].first : size_; };
    // The whole blocks [wholeFrom, wholeTo) of level 0 inside the range.
    std::size_t wholeFrom = BlockOf(from);
    if (l0[wholeFrom].first != from)
        ++wholeFrom;
    std::size_t wholeTo = BlockOf(to - 1);
    if (blockEnd(wholeTo) == to)
        ++wholeTo;
    if (wholeFrom >= wholeTo) {
        scan(from, to);
        acc.sum = double(sum);
        return acc;
    }
    scan(from, l0[wholeFrom].first);
    scan(blockEnd(wholeTo - 1), to);
    // Level k + 1's block j stands for level k's blocks 2j and 2j + 1.
    std::size_t lo = wholeFrom, hi = wholeTo;
    for (std::size_t k = 0; lo < hi && k < levels_.size(); ++k) {
        const std::span<const IndexBlock> level = levels_[k];
        if (lo & 1) {
            take(level[lo].min, level[lo].max, level[lo].sum);
            ++lo;
        }
        if (hi & 1) {
            --hi;
            take(level[hi].min, level[hi].max, level[hi].sum);
        }
        lo >>= 1;
        hi >>= 1;
    }
    acc.sum = double(sum);
    return acc;
}

std::span<const IndexBlock> IndexedField::InView(Micros lo, Micros hi, std::size_t columns) const {
    if (size_ == 0 || hi < lo)
        return {};
    columns = std::max<std::size_t>(columns, 1);
    // The samples in view counted to a block's precision from level 0
    // alone: the columns' pages are not touched for a view drawn from the
    // levels (each touch maps tens of kilobytes around it).
    const std::span<const IndexBlock> l0 = levels_[0];
    auto before = [lo](const IndexBlock& x) { return x.t1 < lo; };
    auto within = [hi](const IndexBlock& x) { return x.t0 <= hi; };
    const auto from = l0.begin() + std::ptrdiff_t(FirstNot(0, before));
    const auto to = std::max(from, l0.begin() + std::ptrdiff_t(PrefixWithin(0, within)));
    if (from == to)
        return {};
    const std::uint64_t n = (to == l0.end() ? size_ : to->first) - from->first;
    if (n <= 4 * columns)
        return {};
    std::size_t k = 0;
    while (k + 1 < levels_.size() && n / (kBlockSamples << k) > 2 * columns)
        ++k;
    const std::span<const IndexBlock> level = levels_[k];
    const auto first = level.begin() + std::ptrdiff_t(FirstNot(k, before));
    const auto last = std::max(first, level.begin() + std::ptrdiff_t(PrefixWithin(k, within)));
    return {first, last};
}

void IndexedField::ReleasePages() const {
    col_.ReleasePages();
    lvl_.ReleasePages();
}

std::size_t IndexedField::FirstEndingFrom(std::size_t k, Micros t) const {
    return FirstNot(k, [t](const IndexBlock& b) { return b.t1 < t; });
}

std::size_t IndexedField::FirstStartingFrom(std::size_t k, Micros t) const {
    // "Starts before t" holds for a prefix, and a block starts where its
    // first child starts.
    return PrefixWithin(k, [t](const IndexBlock& b) { return b.t0 < t; });
}

namespace {

Micros SaturatingAdd(Micros a, Micros b) noexcept {
    Micros r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<Micros>::max() : std::numeric_limits<Micros>::min();
    return r;
}

} // namespace

void IndexedField::ReleaseFarFrom(Micros lo, Micros hi) const {
    if (size_ == 0 || levels_.empty() || hi < lo) {
        ReleasePages();
        return;
    }
    const Micros span = SaturatingAdd(hi, -lo);
    const Micros from = SaturatingAdd(lo, -span);
    const Micros to = SaturatingAdd(SaturatingAdd(hi, span), 1);
    // The whole field's time, from its top block (a coarse level's page,
    // kept): a level whose near stretch is surely too long is released
    // without a search through it.
    const IndexBlock& top = levels_.back()[0];
    const double share = std::min(1.0, (double(to) / 2 - double(from) / 2) /
                                           std::max(1.0, double(top.t1) / 2 - double(top.t0) / 2));
    auto surelyLong = [share](std::uint64_t bytes) {
        return share * double(bytes) > 2.0 * double(kKeepBytes);
    };
    const std::span<const IndexBlock> l0 = levels_[0];
    if (surelyLong(col_.Size())) {
        col_.ReleasePages();
    } else {
        const std::size_t i0 = FirstEndingFrom(0, from), i1 = FirstStartingFrom(0, to);
        const std::uint64_t s0 = i0 < l0.size() ? l0[i0].first : size_;
        const std::uint64_t s1 = std::max(s0, i1 < l0.size() ? l0[i1].first : size_);
        if ((s1 - s0) * kSampleBytes > kKeepBytes) {
            col_.ReleasePages();
        } else {
            col_.ReleaseRange(0, s0 * kSampleBytes);
            col_.ReleaseRange(s1 * kSampleBytes, col_.Size());
            col_.WillNeed(s0 * kSampleBytes, s1 * kSampleBytes);
        }
    }
    for (std::size_t k = 0; k < levels_.size(); ++k) {
        const std::span<const IndexBlock> level = levels_[k];
        const auto at =
            std::uint64_t(reinterpret_cast<const unsigned char*>(level.data()) - lvl_.Data());
        const std::uint64_t bytes = level.size() * sizeof(IndexBlock);
        if (bytes <= kKeepBytes)
            break; // this one and the coarser ones stay whole
        if (surelyLong(bytes)) {
            lvl_.ReleaseRange(at, at + bytes);
            continue;
        }
        const std::size_t j0 = FirstEndingFrom(k, from);
        const std::size_t j1 = std::max(j0, FirstStartingFrom(k, to));
        if ((j1 - j0) * sizeof(IndexBlock) > kKeepBytes) {
            lvl_.ReleaseRange(at, at + bytes);
        } else {
            lvl_.ReleaseRange(at, at + j0 * sizeof(IndexBlock));
            lvl_.ReleaseRange(at + j1 * sizeof(IndexBlock), at + bytes);
            lvl_.WillNeed(at + j0 * sizeof(IndexBlock), at + j1 * sizeof(IndexBlock));
        }
    }
}

void IndexedField::TouchCoarseLevels() const {
    // Level by level towards the top, at the end of the file.
    for (const std::span<const IndexBlock> level : levels_)
        if (level.size() * sizeof(IndexBlock) <= kKeepBytes) {
            lvl_.Touch(
                std::uint64_t(reinterpret_cast<const unsigned char*>(level.data()) - lvl_.Data()),
                lvl_.Size());
            return;
        }
}

// --- The recording's index -------------------------------------------------

void RecordingIndex::ReleasePages() const {
    ccdFile_.ReleasePages();
    for (const auto& field : fields_)
        if (field != nullptr)
            field->ReleasePages();
}

void RecordingIndex::ReleaseFarFrom(Micros lo, Micros hi) const {
    for (const auto& field : fields_)
        if (field != nullptr)
            field->ReleaseFarFrom(lo, hi);
}

RecordingIndex::RecordingIndex() {
    markers_.SetHistory(std::numeric_limits<Micros>::max() / 2);
    for (const params::ParamField& f : params::EditableFields())
        editable_[std::size_t(Slot(f.key))] = true;
}

const IndexedField* RecordingIndex::Field(std::string_view key) const {
    const int slot = Slot(key);
    return slot < 0 ? nullptr : fields_[std::size_t(slot)].get();
}

std::vector<std::string> RecordingIndex::PlottableKeys() const {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] != nullptr && fields_[i]->Size() > 0)
            keys.push_back(KeyOf(i));
    return keys;
}

const std::vector<ParamEvent>* RecordingIndex::ParamHistory(std::string_view key) const {
    const int slot = Slot(key);
    if (slot < 0 || !editable_[std::size_t(slot)])
        return nullptr;
    return &params_[std::size_t(slot)];
}

std::optional<ParamEvent> RecordingIndex::ParamAt(std::string_view key, Micros t) const {
    const std::vector<ParamEvent>* history = ParamHistory(key);
    if (history == nullptr)
        return std::nullopt;
    const auto it = std::upper_bound(history->begin(), history->end(), t,
                                     [](Micros time, const ParamEvent& e) { return time < e.t; });
    if (it == history->begin())
        return std::nullopt;
    return *(it - 1);
}

// --- Reading the index back ------------------------------------------------

struct IndexFiles {
    enum class State { Absent, Stale, Damaged, Ok };
    State state = State::Absent;
    std::string why; // for Damaged
    std::unique_ptr<RecordingIndex> index;
    std::vector<session::ReadIssue> warnings;
    std::optional<session::ReadIssue> error;

    static IndexFiles Damaged(std::string why) {
        IndexFiles f;
        f.state = State::Damaged;
        f.why = std::move(why);
        return f;
    }

    static IndexFiles Read(const std::string& folder, const RecordingKey& key) {
        MappedFile manifest;
        if (!std::filesystem::exists(ManifestPath(folder)))
            return {};
        if (const std::string why = manifest.Map(ManifestPath(folder)); !why.empty())
            return Damaged("its manifest cannot be read: " + why);
        const auto* bytes = reinterpret_cast<const char*>(manifest.Data());
        const std::uint64_t size = manifest.Size();
        if (size >= 16 && std::memcmp(bytes, kManifestMagic, kMagicFamily) == 0 &&
            std::memcmp(bytes, kManifestMagic, 8) != 0) {
            IndexFiles f;
            f.state = State::Stale;
            return f;
        }
        if (size < 16 || std::memcmp(bytes, kManifestMagic, 8) != 0)
            return Damaged("its manifest is no index manifest");
        std::uint64_t sum;
        std::memcpy(&sum, bytes + size - 8, 8);
        if (Fnv1a(bytes, std::size_t(size - 8)) != sum)
            return Damaged("its manifest fails its checksum");
        In in(bytes + 8, std::size_t(size - 16));
        RecordingKey stored;
        stored.size = in.Get<std::uint64_t>();
        stored.mtimeNs = in.Get<std::int64_t>();
        stored.headHash = in.Get<std::uint64_t>();
        if (!(stored == key)) {
            IndexFiles f;
            f.state = State::Stale;
            return f;
        }
        IndexFiles f;
        f.index = std::make_unique<RecordingIndex>();
        RecordingIndex& r = *f.index;
        r.rows_ = in.Get<std::uint64_t>();
        r.samples_ = in.Get<std::uint64_t>();
        r.end_ = in.Get<Micros>();
        const std::uint64_t fields = in.Count(40);
        for (std::uint64_t i = 0; i < fields && in.Ok(); ++i) {
            const auto slot = in.Get<std::uint64_t>();
            auto field = std::make_unique<IndexedField>();
            field->size_ = in.Get<std::uint64_t>();
            field->nonNumbers_ = in.Get<std::uint64_t>();
            field->outOfRange_ = in.Get<std::uint64_t>();
            const auto headerSum = in.Get<std::uint64_t>();
            if (!in.Ok() || slot >= r.fields_.size() || r.fields_[slot] != nullptr)
                return Damaged("its manifest lists a field twice or out of range");
            if (std::string why = MapField(folder, std::size_t(slot), headerSum, *field);
                !why.empty())
                return Damaged(KeyOf(std::size_t(slot)) + ": " + why);
            r.fields_[slot] = std::move(field);
        }
        // Every time the pass wrote is in [0, End()] and in order; the
        // markers' and outages' logs take nothing else.
        Micros last = 0;
        auto inOrder = [&last, &r](Micros t) {
            const bool ok = t >= last && t <= r.end_;
            last = t;
            return ok;
        };
        if (r.end_ < 0)
            return Damaged("its manifest's times are out of order");
        for (std::uint64_t i = 0, n = in.Count(16); i < n && in.Ok(); ++i) {
            const auto t = in.Get<Micros>();
            const std::string text = in.Text();
            if (!inOrder(t) || n > dashboard::MarkerLog::kMaxMarkers)
                return Damaged("its manifest's markers are out of order");
            r.markers_.Add(t, text);
        }
        last = 0;
        for (std::uint64_t i = 0, n = in.Count(16); i < n && in.Ok(); ++i) {
            const auto from = in.Get<Micros>();
            const auto to = in.Get<Micros>();
            if (!inOrder(from) || (to != dashboard::Outages::kOpen && !inOrder(to)) ||
                n > dashboard::Outages::kMaxOutages)
                return Damaged("its manifest's outages are out of order");
            r.outages_.Down(from);
            if (to != dashboard::Outages::kOpen)
                r.outages_.Up(to);
        }
        last = 0;
        for (std::uint64_t i = 0, n = in.Count(16); i < n && in.Ok(); ++i) {
            const auto t = in.Get<Micros>();
            if (!inOrder(t) || n > Recording::kMaxNotes)
                return Damaged("its manifest's notes are out of order");
            r.notes_.push_back({t, in.Text()});
        }
        r.notesNotKept_ = in.Get<std::uint64_t>();
        for (std::size_t slot = 0; slot < r.params_.size(); ++slot) {
            if (!r.editable_[slot])
                continue;
            last = 0;
            for (std::uint64_t i = 0, n = in.Count(17); i < n && in.Ok(); ++i) {
                ParamEvent e;
                e.t = in.Get<Micros>();
                if (!inOrder(e.t))
                    return Damaged("its manifest's parameter events are out of order");
                e.source = ValueSource(std::min<std::uint8_t>(in.Get<std::uint8_t>(), 2));
                e.text = in.Text();
                r.params_[slot].push_back(std::move(e));
            }
        }
        {
            const auto rows = in.Get<std::uint64_t>();
            r.ccdMalformed_ = in.Get<std::uint64_t>();
            const auto headerSum = in.Get<std::uint64_t>();
            if (!in.Ok())
                return Damaged("its manifest is cut short");
            if (rows > 0)
                if (std::string why = MapCcd(folder, rows, headerSum, r); !why.empty())
                    return Damaged("ccd.rows: " + why);
        }
        for (std::uint64_t i = 0, n = in.Count(16); i < n && in.Ok(); ++i) {
            session::ReadIssue w;
            w.line = std::size_t(in.Get<std::uint64_t>());
            w.message = in.Text();
            f.warnings.push_back(std::move(w));
        }
        if (in.Get<std::uint8_t>() != 0) {
            session::ReadIssue e;
            e.line = std::size_t(in.Get<std::uint64_t>());
            e.message = in.Text();
            f.error = std::move(e);
        }
        if (!in.Ok() || !in.AtEnd())
            return Damaged("its manifest is cut short or too long");
        f.state = State::Ok;
        return f;
    }

    static std::string MapCcd(const std::string& folder, std::uint64_t rows,
                              std::uint64_t headerSum, RecordingIndex& r) {
        MappedFile& file = r.ccdFile_;
        if (std::string why = file.Map(CcdPath(folder)); !why.empty())
            return "it cannot be read: " + why;
        const unsigned char* p = file.Data();
        if (file.Size() < kCcdHeader || std::memcmp(p, kCcdMagic, 8) != 0 ||
            Fnv1a(p, kCcdHeader - 8) != headerSum)
            return "its header is damaged";
        std::uint64_t head[2];
        std::memcpy(head, p + 8, sizeof head);
        if (head[0] != rows || head[1] != sizeof(ccd::HistoryRow) ||
            file.Size() != kCcdHeader + rows * sizeof(ccd::HistoryRow))
            return "it is cut short or does not match the manifest";
        r.ccdRows_ = {reinterpret_cast<const ccd::HistoryRow*>(p + kCcdHeader), std::size_t(rows)};
        return {};
    }

    static std::string MapField(const std::string& folder, std::size_t slot,
                                std::uint64_t headerSum, IndexedField& field) {
        if (std::string why = field.col_.Map(ColPath(folder, slot)); !why.empty())
            return "its column cannot be read: " + why;
        if (field.col_.Size() != field.size_ * kSampleBytes)
            return "its column is " + std::to_string(field.col_.Size()) + " bytes, not " +
                   std::to_string(field.size_ * kSampleBytes);
        if (std::string why = field.lvl_.Map(LvlPath(folder, slot)); !why.empty())
            return "its levels cannot be read: " + why;
        const unsigned char* p = field.lvl_.Data();
        if (field.lvl_.Size() < kLevelsHeader || std::memcmp(p, kLevelsMagic, 8) != 0 ||
            Fnv1a(p, kLevelsHeader - 8) != headerSum)
            return "its levels' header is damaged";
        std::uint64_t head[2];
        std::memcpy(head, p + 8, sizeof head);
        if (head[0] != field.size_ || head[1] > kMaxLevels || (field.size_ > 0) != (head[1] > 0))
            return "its levels' header does not match the manifest";
        std::uint64_t end = kLevelsHeader;
        for (std::uint64_t k = 0; k < head[1]; ++k) {
            std::uint64_t entry[2];
            std::memcpy(entry, p + 24 + 16 * k, sizeof entry);
            if (entry[0] != end || entry[1] == 0 ||
                entry[1] > (field.lvl_.Size() - end) / sizeof(IndexBlock) ||
                (k > 0 && entry[1] != (field.levels_.back().size() + 1) / 2))
                return "its levels are cut short or out of order";
            field.levels_.push_back(
                {reinterpret_cast<const IndexBlock*>(p + entry[0]), std::size_t(entry[1])});
            end += entry[1] * sizeof(IndexBlock);
        }
        if (end != field.lvl_.Size() ||
            (!field.levels_.empty() && field.levels_.back().size() != 1))
            return "its levels are cut short";
        return {};
    }
};

// --- Opening ---------------------------------------------------------------

std::string DefaultIndexRoot() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string root;
    if (cache != nullptr && cache[0] == '/') {
        root = cache;
    } else {
        const char* home = std::getenv("HOME");
        root = std::string(home != nullptr ? home : "/tmp") + "/.cache";
    }
    return root + "/robot-station/index";
}

std::string IndexFolder(const std::string& root, const std::string& recordingPath) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(recordingPath, ec).lexically_normal().string();
    if (ec)
        absolute = recordingPath;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(absolute.data(), absolute.size())));
    return root + "/" + name;
}

IndexResult OpenIndex(const std::string& recordingPath, const std::string& root,
                      LoadControl& control) {
    IndexResult result;
    result.path = recordingPath;
    const std::optional<RecordingKey> key = KeyOfRecording(recordingPath);
    if (!key) {
        // The reader names the file and why it cannot be opened.
        session::SessionReader reader(recordingPath);
        session::SessionRow row;
        reader.Next(row);
        result.error = reader.Error();
        return result;
    }
    const std::string folder = IndexFolder(root, recordingPath);
    IndexFiles files = IndexFiles::Read(folder, *key);
    if (files.state == IndexFiles::State::Ok) {
        control.size.store(key->size, std::memory_order_relaxed);
        control.bytesRead.store(key->size, std::memory_order_relaxed);
        result.index = std::move(files.index);
        result.warnings = std::move(files.warnings);
        result.error = std::move(files.error);
        return result;
    }
    if (files.state == IndexFiles::State::Damaged)
        result.notice =
            "the index of '" + recordingPath + "' was damaged (" + files.why + "); it was rebuilt";
    IndexResult built = BuildIndex(recordingPath, folder, *key, control);
    built.notice = std::move(result.notice);
    if (built.cancelled || !std::filesystem::exists(ManifestPath(folder)))
        return built;
    IndexFiles again = IndexFiles::Read(folder, *key);
    if (again.state != IndexFiles::State::Ok) {
        built.error = session::ReadIssue{0, "the index just written in '" + folder +
                                                "' cannot be read back: " + again.why};
        return built;
    }
    built.index = std::move(again.index);
    return built;
}

} // namespace station::review
