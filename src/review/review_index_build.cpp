#include "ccd/ccd_history.h"
#include "dashboard/robot_number.h"
#include "params/param_fields.h"
#include "protocol/field_table.h"
#include "review/review_index_files.h"
#include "session/session_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

namespace station::review {

using namespace index_files;
using session::Direction;
using session::RowStatus;

namespace {

// Little-endian fields of the manifest, as this machine lays them out (the
// index is a cache of this machine's).
class Out {
public:
    template <class T> void Put(T v) { buf_.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void Text(std::string_view s) {
        Put<std::uint64_t>(s.size());
        buf_.append(s);
    }
    std::string& Bytes() noexcept { return buf_; }

private:
    std::string buf_;
};

// A file written through a buffer of its own, with pread for reading back
// what was written (the pyramid's levels are made from the level below).
class FileWriter {
public:
    ~FileWriter() { Close(); }
    bool Open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        buf_ = std::make_unique_for_overwrite<char[]>(kBuffer);
        failed_ = fd_ < 0;
        return !failed_;
    }
    void Write(const void* data, std::size_t n) {
        if (used_ + n > kBuffer) {
            Flush();
            if (n > kBuffer) {
                Put(static_cast<const char*>(data), n);
                written_ += n;
                return;
            }
        }
        std::memcpy(buf_.get() + used_, data, n);
        used_ += n;
        written_ += n;
    }
    void Flush() {
        Put(buf_.get(), used_);
        used_ = 0;
    }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
        return ::pread(fd_, out, n, off_t(offset)) == ssize_t(n);
    }
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
        if (::pwrite(fd_, data, n, off_t(offset)) != ssize_t(n))
            failed_ = true;
        return !failed_;
    }
    std::uint64_t Written() const noexcept { return written_; }
    bool Failed() const noexcept { return failed_; }
    void Close() {
        if (fd_ < 0)
            return;
        Flush();
        if (::close(fd_) != 0)
            failed_ = true;
        fd_ = -1;
    }

private:
    void Put(const char* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size && fd_ >= 0) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed_ = true;
                break;
            }
            done += std::size_t(n);
        }
    }

    static constexpr std::size_t kBuffer = 256 * 1024;
    int fd_ = -1;
    std::unique_ptr<char[]> buf_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

IndexBlock Merge(const IndexBlock& a, const IndexBlock& b) {
    return {a.t0, b.t1, a.first, std::min(a.min, b.min), std::max(a.max, b.max), a.sum + b.sum};
}

// One field's files as the pass writes them.
class FieldWriter {
public:
    bool Open(const std::string& folder, std::size_t slot) {
        return col_.Open(ColPath(folder, slot)) && lvl_.Open(LvlPath(folder, slot));
    }

    void Add(Micros t, double v) {
        if (open_ && (count_ - block_.first == IndexedField::kBlockSamples ||
                      t - block_.t0 > Micros(std::numeric_limits<std::uint32_t>::max())))
            CloseBlock();
        if (!open_) {
            if (count_ == 0)
                lvl_.Write(std::string(kLevelsHeader, '\0').data(), kLevelsHeader);
            block_ = {t, t, count_, v, v, 0};
            open_ = true;
        }
        const auto dt = std::uint32_t(t - block_.t0);
        char bytes[kSampleBytes];
        std::memcpy(bytes, &dt, 4);
        std::memcpy(bytes + 4, &v, 8);
        col_.Write(bytes, sizeof bytes);
        block_.t1 = t;
        block_.min = std::min(block_.min, v);
        block_.max = std::max(block_.max, v);
        block_.sum += v;
        ++count_;
    }
    void SkipNonNumbers(std::uint64_t n) noexcept { nonNumbers_ += n; }
    void SkipOutOfRange(std::uint64_t n) noexcept { outOfRange_ += n; }

    // Writes the levels above level 0 and the header; the header's checksum,
    // or nullopt when a write failed.
    std::optional<std::uint64_t> Finish() {
        if (open_)
            CloseBlock();
        col_.Close();
        if (count_ == 0) {
            lvl_.Write(std::string(kLevelsHeader, '\0').data(), kLevelsHeader);
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> levels; // offset, count
        if (blocks_ > 0)
            levels.push_back({kLevelsHeader, blocks_});
        std::vector<IndexBlock> in, out;
        while (!levels.empty() && levels.back().second > 1 && levels.size() < kMaxLevels) {
            lvl_.Flush();
            const auto [offset, count] = levels.back();
            const std::uint64_t at = lvl_.Written();
            constexpr std::uint64_t kChunk = 16384; // even: pairs never straddle two
            for (std::uint64_t i = 0; i < count; i += kChunk) {
                const std::uint64_t n = std::min(kChunk, count - i);
                in.resize(std::size_t(n));
                if (!lvl_.ReadAt(offset + i * sizeof(IndexBlock), in.data(),
                                 n * sizeof(IndexBlock)))
                    return std::nullopt;
                out.clear();
                for (std::size_t j = 0; j < in.size(); j += 2)
                    out.push_back(j + 1 < in.size() ? Merge(in[j], in[j + 1]) : in[j]);
                lvl_.Write(out.data(), out.size() * sizeof(IndexBlock));
            }
            levels.push_back({at, (count + 1) / 2});
        }
        lvl_.Flush();
        std::string header(kLevelsHeader, '\0');
        std::memcpy(header.data(), kLevelsMagic, 8);
        const std::uint64_t head[2] = {count_, levels.size()};
        std::memcpy(header.data() + 8, head, sizeof head);
        for (std::size_t k = 0; k < levels.size(); ++k) {
            const std::uint64_t entry[2] = {levels[k].first, levels[k].second};
            std::memcpy(header.data() + 24 + 16 * k, entry, sizeof entry);
        }
        const std::uint64_t sum = Fnv1a(header.data(), kLevelsHeader - 8);
        std::memcpy(header.data() + kLevelsHeader - 8, &sum, 8);
        lvl_.WriteAt(0, header.data(), header.size());
        lvl_.Close();
        if (col_.Failed() || lvl_.Failed())
            return std::nullopt;
        return sum;
    }

    std::uint64_t Count() const noexcept { return count_; }
    std::uint64_t NonNumbers() const noexcept { return nonNumbers_; }
    std::uint64_t OutOfRange() const noexcept { return outOfRange_; }

private:
    void CloseBlock() {
        lvl_.Write(&block_, sizeof block_);
        ++blocks_;
        open_ = false;
    }

    FileWriter col_, lvl_;
    IndexBlock block_;
    bool open_ = false;
    std::uint64_t count_ = 0;
    std::uint64_t blocks_ = 0;
    std::uint64_t nonNumbers_ = 0;
    std::uint64_t outOfRange_ = 0;
};
} // namespace

// ParseRobotNumber's value of the robot's usual spelling ("-350.25": sign,
// at most 15 digits, a point), reckoned as it reckons it (the digits as an
// integer over a power of ten), so the same double; false for any other
// text, which ParseRobotNumber itself then reads. Here, in line, because
// its result through std::optional costs the index a third of its time.
inline bool UsualNumber(std::string_view text, double& out) noexcept {
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    i += negative ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0, fraction = -1;
    for (; i < text.size() && count <= 15; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + std::uint64_t(c - '0');
            ++count;
            if (fraction >= 0)
                ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            break;
        }
    }
    if (i != text.size() || count == 0 || count > 15 || fraction == 0)
        return false;
    const double v = double(digits) / kTens[fraction < 0 ? 0 : fraction];
    out = negative ? -v : v;
    return true;
}

// The vectors a block's samples are gathered in, used again once written:
// fresh ones would cost the index a page fault every 256 samples.
class PointPool {
public:
    using Points = std::vector<std::pair<Micros, double>>;
    Points Take() {
        std::lock_guard lock(mutex_);
        if (spare_.empty())
            return {};
        Points p = std::move(spare_.back());
        spare_.pop_back();
        return p;
    }
    void Give(Points p) {
        p.clear();
        std::lock_guard lock(mutex_);
        if (spare_.size() < kMaxSpare)
            spare_.push_back(std::move(p));
    }

private:
    static constexpr std::size_t kMaxSpare = 256;
    std::mutex mutex_;
    std::vector<Points> spare_;
};

// Threads that write the fields' files, each field always on the same one
// (so its samples go in in order), while the merge goes on: the columns are
// most of what the index writes. Queues are bounded, so the merge waits
// rather than holding the recording's samples.
class FieldThreads {
public:
    struct Task {
        FieldWriter* writer;
        std::vector<std::pair<Micros, double>> points;
        Micros before; // the latest time before the points' block
        std::uint64_t nonNumbers, outOfRange;
    };

    FieldThreads(std::size_t count, PointPool& pool) : pool_(pool), lanes_(count) {
        for (Lane& lane : lanes_)
            lane.thread = std::thread([this, &lane] { Run(lane); });
    }
    ~FieldThreads() { Drain(); }

    void Post(std::size_t slot, Task task) {
        Lane& lane = lanes_[slot % lanes_.size()];
        std::unique_lock lock(lane.mutex);
        lane.changed.wait(lock, [&] { return lane.tasks.size() < kMaxTasks; });
        lane.tasks.push_back(std::move(task));
        lane.changed.notify_all();
    }

    // Every task done and the threads ended.
    void Drain() {
        for (Lane& lane : lanes_) {
            {
                std::lock_guard lock(lane.mutex);
                lane.done = true;
            }
            lane.changed.notify_all();
        }
        for (Lane& lane : lanes_)
            if (lane.thread.joinable())
                lane.thread.join();
    }

private:
    static constexpr std::size_t kMaxTasks = 16;
    struct Lane {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Task> tasks;
        bool done = false;
        std::thread thread;
    };

    void Run(Lane& lane) {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(lane.mutex);
                lane.changed.wait(lock, [&] { return lane.done || !lane.tasks.empty(); });
                if (lane.tasks.empty())
                    return;
                task = std::move(lane.tasks.front());
                lane.tasks.pop_front();
            }
            lane.changed.notify_all();
            for (const auto& [t, v] : task.points)
                task.writer->Add(std::max(t, task.before), v);
            task.writer->SkipNonNumbers(task.nonNumbers);
            task.writer->SkipOutOfRange(task.outOfRange);
            pool_.Give(std::move(task.points));
        }
    }

    PointPool& pool_;
    std::deque<Lane> lanes_;
};

// The rows of one block of the recording as the index takes them, made on
// a scan worker: every row's time as IndexBuilder::Add would reckon it had
// no row come before the block (the latest time of the block's rows so
// far; the merge raises it to the latest before the block), the numbers by
// field, and the rare rows (markers, link changes, parameter values, notes)
// in their order.
class BuildPart final : public session::ScanPart {
public:
    using Point = std::pair<Micros, double>;
    struct Event {
        enum class Kind : std::uint8_t { Marker, Down, Up, Param, Note };
        Kind kind;
        std::uint8_t slot;
        ValueSource source;
        Micros t;
        std::string text;
    };

    BuildPart(const std::array<bool, 100>& field, const std::array<bool, 100>& editable,
              PointPool& pool)
        : field_(field), editable_(editable), pool_(pool) {
        lastParam_.fill(SIZE_MAX);
    }

    void Row(const session::RowRef& row) override { Take(row); }
    void Rows(std::span<const session::RowRef> batch) override {
        for (const session::RowRef& row : batch)
            Take(row);
    }

    std::uint64_t rows = 0;
    Micros end = 0;
    std::array<bool, 100> seen{};
    std::array<std::vector<Point>, 100> points;
    std::array<std::uint64_t, 100> nonNumbers{}, outOfRange{};
    std::vector<Event> events;
    // The CCD values (rx rows of keys 71 to 78, as ccd::RecordingHistory
    // takes them): their texts one after another in `ccdText`.
    struct CcdValue {
        Micros t;
        char which;
        std::uint32_t size;
    };
    std::vector<CcdValue> ccd;
    std::string ccdText;

private:
    [[gnu::always_inline]] void Take(const session::RowRef& row) {
        ++rows;
        const Micros t = std::max(row.time, end);
        end = t;
        switch (row.direction) {
        case Direction::Rx: {
            if (row.status != RowStatus::Ok)
                return;
            if (row.key.size() == 2 && row.key[0] == '7' && row.key[1] >= '1' && row.key[1] <= '8')
                [[unlikely]] {
                ccd.push_back({t, row.key[1], std::uint32_t(row.value.size())});
                ccdText.append(row.value);
            }
            const int slot = Slot(row.key);
            if (slot < 0 || !field_[std::size_t(slot)])
                return;
            const auto s = std::size_t(slot);
            if (editable_[s])
                Param(slot, t, ValueSource::Reported, row.value);
            if (!seen[s]) {
                seen[s] = true;
                points[s] = pool_.Take();
            }
            double v = 0;
            if (UsualNumber(row.value, v))
                points[s].push_back({t, v});
            else if (const std::optional<double> full = dashboard::ParseRobotNumber(row.value))
                points[s].push_back({t, *full});
            else if (dashboard::IsOutOfRangeNumber(row.value))
                ++outOfRange[s];
            else
                ++nonNumbers[s];
            return;
        }
        case Direction::Tx: {
            std::string payload(row.key);
            if (!row.key.empty())
                payload.push_back('/');
            payload.append(row.value);
            events.push_back({Event::Kind::Marker, 0, ValueSource::Sent, t, std::move(payload)});
            for (const params::ParamField& f : params::EditableFields())
                if (f.code == row.key) {
                    Param(Slot(f.key), t, ValueSource::Sent, row.value);
                    break;
                }
            return;
        }
        case Direction::Link:
            events.push_back({row.status == RowStatus::Closed ? Event::Kind::Down : Event::Kind::Up,
                              0,
                              ValueSource::State,
                              t,
                              {}});
            return;
        case Direction::State: {
            const int slot = Slot(row.key);
            if (slot >= 0 && editable_[std::size_t(slot)])
                Param(slot, t, ValueSource::State, row.value);
            return;
        }
        case Direction::Note:
            events.push_back({Event::Kind::Note, 0, ValueSource::State,
                              std::max<Micros>(row.time, 0), std::string(row.value)});
            return;
        }
    }

    // A value equal to the field's last one of this block is no event (nor
    // would it be in the merge, which compares with the last one kept).
    // Kept as its start, as the loader keeps it: the values in effect are
    // copied at every step of the view, on the window thread.
    void Param(int slot, Micros t, ValueSource source, std::string_view text) {
        text = text.substr(0, ParamEvent::kKeptBytes);
        std::size_t& last = lastParam_[std::size_t(slot)];
        if (last != SIZE_MAX && events[last].text == text)
            return;
        last = events.size();
        events.push_back({Event::Kind::Param, std::uint8_t(slot), source, t, std::string(text)});
    }

    const std::array<bool, 100>& field_;
    const std::array<bool, 100>& editable_;
    PointPool& pool_;
    std::array<std::size_t, 100> lastParam_{};
};

// The CCD history's rows of the recording, made on a thread of their own
// from the blocks' CCD values in file order (a scan's group may run across
// two blocks) by the builder a review's history uses, and written to
// ccd.rows as they are committed.
class CcdThread {
public:
    struct Task {
        std::vector<BuildPart::CcdValue> values;
        std::string text;
        Micros before; // the latest time before the values' block
    };

    // A build that ends early (cancelled, a write failed) keeps no rows:
    // what is still queued is dropped.
    ~CcdThread() {
        {
            std::lock_guard lock(mutex_);
            tasks_.clear();
        }
        Drain();
    }

    // The file is made with the first values, so a recording without scans
    // has none.
    void Post(Task task) {
        std::unique_lock lock(mutex_);
        if (!started_) {
            started_ = true;
            opened_ = file_.Open(path_);
            file_.Write(std::string(kCcdHeader, '\0').data(), kCcdHeader);
            thread_ = std::thread([this] { Run(); });
        }
        changed_.wait(lock, [&] { return tasks_.size() < kMaxTasks; });
        tasks_.push_back(std::move(task));
        changed_.notify_all();
    }

    // Every task done and the thread ended.
    void Drain() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // After Drain(): the last row committed and the header written; the
    // header's checksum, 0 for no rows, nullopt when a write failed.
    std::optional<std::uint64_t> Finish() {
        if (!started_)
            return 0;
        if (!opened_)
            return std::nullopt;
        Take(builder_.Finish());
        char header[kCcdHeader] = {};
        std::memcpy(header, kCcdMagic, 8);
        const std::uint64_t head[2] = {rows_, sizeof(ccd::HistoryRow)};
        std::memcpy(header + 8, head, sizeof head);
        const std::uint64_t sum = Fnv1a(header, kCcdHeader - 8);
        std::memcpy(header + kCcdHeader - 8, &sum, 8);
        file_.Flush();
        file_.WriteAt(0, header, sizeof header);
        file_.Close();
        if (file_.Failed())
            return std::nullopt;
        return sum;
    }

    void SetPath(std::string path) { path_ = std::move(path); }
    std::uint64_t Rows() const noexcept { return rows_; }
    std::uint64_t Malformed() const noexcept { return builder_.Malformed(); }

private:
    static constexpr std::size_t kMaxTasks = 16;

    void Run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return done_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            changed_.notify_all();
            std::size_t at = 0;
            for (const BuildPart::CcdValue& v : task.values) {
                Take(builder_.Apply(v.which, std::string_view(task.text).substr(at, v.size),
                                    std::max(v.t, task.before)));
                at += v.size;
            }
        }
    }

    // The rows the last step committed (a raw line may commit the row
    // before it and then be skipped itself: the ring's count tells).
    void Take(ccd::HistoryBuilder::Step) {
        for (; rows_ < ring_.Total(); ++rows_)
            file_.Write(ring_.At(rows_), sizeof(ccd::HistoryRow));
    }

    std::string path_;
    FileWriter file_;
    bool started_ = false, opened_ = false;
    ccd::History ring_{16};
    ccd::HistoryBuilder builder_{ring_};
    std::uint64_t rows_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    bool done_ = false;
    std::thread thread_;
};

// The one pass over the recording: the blocks' parts merged in order, the
// numbers into the fields' files, the rest into a RecordingIndex whose
// manifest is then written. Every row is taken as Recording::Add takes it.
class IndexBuilder final : public session::ScanSink {
public:
    explicit IndexBuilder(std::string folder) : folder_(std::move(folder)) {
        for (const protocol::FieldSpec& f : protocol::FieldTable())
            field_[std::size_t(Slot(f.key))] = true;
        ccd_.SetPath(CcdPath(folder_));
    }

    std::unique_ptr<session::ScanPart> NewPart() override {
        return std::make_unique<BuildPart>(field_, meta_.editable_, pool_);
    }

    // False when a field's files cannot be created.
    bool Merge(session::ScanPart& scanned) override {
        BuildPart& part = static_cast<BuildPart&>(scanned);
        RecordingIndex& r = meta_;
        // The block's times were reckoned from 0; every row's time is the
        // latest of all rows' up to it, so raising them to the latest
        // before the block makes them the times of one pass.
        const Micros before = r.end_;
        r.rows_ += part.rows;
        r.end_ = std::max(r.end_, part.end);
        for (std::size_t slot = 0; slot < 100; ++slot) {
            if (!part.seen[slot])
                continue;
            auto& w = writers_[slot];
            if (w == nullptr) {
                w = std::make_unique<FieldWriter>();
                if (!w->Open(folder_, slot))
                    return false;
            }
            // From here on the field's writer is its thread's alone.
            r.samples_ += part.points[slot].size();
            threads_.Post(slot, {w.get(), std::move(part.points[slot]), before,
                                 part.nonNumbers[slot], part.outOfRange[slot]});
        }
        if (!part.ccd.empty())
            ccd_.Post({std::move(part.ccd), std::move(part.ccdText), before});
        for (BuildPart::Event& e : part.events) {
            const Micros t = std::max(e.t, before);
            switch (e.kind) {
            case BuildPart::Event::Kind::Marker:
                r.markers_.Add(t, e.text);
                break;
            case BuildPart::Event::Kind::Down:
                r.outages_.Down(t);
                break;
            case BuildPart::Event::Kind::Up:
                r.outages_.Up(t);
                break;
            case BuildPart::Event::Kind::Param:
                AddParam(e.slot, t, e.source, std::move(e.text));
                break;
            case BuildPart::Event::Kind::Note: // its own time, as written
                if (r.notes_.size() < Recording::kMaxNotes)
                    r.notes_.push_back({e.t, std::move(e.text)});
                else
                    ++r.notesNotKept_;
                break;
            }
        }
        return true;
    }

    // Writes the levels and the manifest; false when a write failed.
    bool Finish(const RecordingKey& key, const std::vector<session::ReadIssue>& warnings,
                const std::optional<session::ReadIssue>& error) {
        threads_.Drain();
        ccd_.Drain();
        const std::optional<std::uint64_t> ccdSum = ccd_.Finish();
        if (!ccdSum)
            return false;
        RecordingIndex& r = meta_;
        std::stable_sort(r.notes_.begin(), r.notes_.end(),
                         [](const Note& x, const Note& y) { return x.t < y.t; });
        Out out;
        out.Bytes().append(kManifestMagic, 8);
        out.Put(key.size);
        out.Put(key.mtimeNs);
        out.Put(key.headHash);
        out.Put(r.rows_);
        out.Put(r.samples_);
        out.Put(r.end_);
        std::uint64_t fields = 0;
        for (const auto& w : writers_)
            fields += w != nullptr;
        out.Put(fields);
        for (std::size_t i = 0; i < writers_.size(); ++i) {
            if (writers_[i] == nullptr)
                continue;
            const std::optional<std::uint64_t> sum = writers_[i]->Finish();
            if (!sum)
                return false;
            out.Put<std::uint64_t>(i);
            out.Put(writers_[i]->Count());
            out.Put(writers_[i]->NonNumbers());
            out.Put(writers_[i]->OutOfRange());
            out.Put(*sum);
        }
        out.Put<std::uint64_t>(r.markers_.Size());
        for (std::size_t i = 0; i < r.markers_.Size(); ++i) {
            out.Put(r.markers_[i].t);
            out.Text(r.markers_[i].text);
        }
        out.Put<std::uint64_t>(r.outages_.Size());
        for (std::size_t i = 0; i < r.outages_.Size(); ++i) {
            out.Put(r.outages_[i].from);
            out.Put(r.outages_[i].to);
        }
        out.Put<std::uint64_t>(r.notes_.size());
        for (const Note& n : r.notes_) {
            out.Put(n.t);
            out.Text(n.text);
        }
        out.Put(r.notesNotKept_);
        for (std::size_t slot = 0; slot < r.params_.size(); ++slot) {
            if (!r.editable_[slot])
                continue;
            out.Put<std::uint64_t>(r.params_[slot].size());
            for (const ParamEvent& e : r.params_[slot]) {
                out.Put(e.t);
                out.Put(std::uint8_t(e.source));
                out.Text(e.text);
            }
        }
        out.Put(ccd_.Rows());
        out.Put(ccd_.Malformed());
        out.Put(*ccdSum);
        out.Put<std::uint64_t>(warnings.size());
        for (const session::ReadIssue& w : warnings) {
            out.Put<std::uint64_t>(w.line);
            out.Text(w.message);
        }
        out.Put<std::uint8_t>(error.has_value());
        if (error) {
            out.Put<std::uint64_t>(error->line);
            out.Text(error->message);
        }
        out.Put(Fnv1a(out.Bytes().data(), out.Bytes().size()));
        // Written beside, then renamed: an index is either whole or absent.
        const std::string temp = ManifestPath(folder_) + ".new";
        FileWriter file;
        if (!file.Open(temp))
            return false;
        file.Write(out.Bytes().data(), out.Bytes().size());
        file.Close();
        return !file.Failed() && std::rename(temp.c_str(), ManifestPath(folder_).c_str()) == 0;
    }

private:
    void AddParam(int slot, Micros t, ValueSource source, std::string text) {
        std::vector<ParamEvent>& history = meta_.params_[std::size_t(slot)];
        if (!history.empty() && history.back().text == text)
            return;
        history.push_back({t, source, std::move(text)});
    }

    std::string folder_;
    RecordingIndex meta_;
    std::array<std::unique_ptr<FieldWriter>, 100> writers_{};
    std::array<bool, 100> field_{};
    // Declared last: ended (its tasks done) before the writers go.
    PointPool pool_;
    FieldThreads threads_{4, pool_};
    CcdThread ccd_;
};

namespace index_files {

// Reads the recording into a fresh index in `folder`; the result's index is
// left null (the caller reads the index back from the files).
IndexResult BuildIndex(const std::string& path, const std::string& folder, const RecordingKey& key,
                       LoadControl& control) {
    IndexResult result;
    result.path = path;
    result.built = true;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        result.error =
            session::ReadIssue{0, "cannot write the index in '" + folder + "': " + ec.message()};
        return result;
    }
    IndexBuilder builder(folder);
    session::ScanOptions options;
    options.cancel = &control.cancel;
    options.size = &control.size;
    options.bytesRead = &control.bytesRead;
    const session::ScanResult scan = session::ScanSessionFile(path, builder, options);
    result.warnings = scan.warnings;
    result.error = scan.error;
    result.cancelled = scan.cancelled;
    const bool written = !scan.stopped;
    if (result.cancelled) {
        std::filesystem::remove_all(folder, ec);
        return result;
    }
    if (!written || !builder.Finish(key, result.warnings, result.error)) {
        std::filesystem::remove_all(folder, ec);
        result.error = session::ReadIssue{0, "cannot write the index in '" + folder + "'"};
    }
    return result;
}

} // namespace index_files

} // namespace station::review
