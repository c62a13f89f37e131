#include "dashboard/robot_number.h"
#include "params/param_fields.h"
#include "protocol/field_table.h"
#include "review/review_index_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

namespace station::review {

using namespace index_files;
using session::Direction;
using session::RowStatus;
using session::SessionRow;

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
        buf_.reserve(kBuffer);
        failed_ = fd_ < 0;
        return !failed_;
    }
    void Write(const void* data, std::size_t n) {
        if (buf_.size() + n > kBuffer)
            Flush();
        buf_.append(static_cast<const char*>(data), n);
        written_ += n;
    }
    void Flush() {
        std::size_t done = 0;
        while (done < buf_.size() && fd_ >= 0) {
            const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed_ = true;
                break;
            }
            done += std::size_t(n);
        }
        buf_.clear();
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
    static constexpr std::size_t kBuffer = 256 * 1024;
    int fd_ = -1;
    std::string buf_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

IndexBlock Merge(const IndexBlock& a, const IndexBlock& b) {
    return {a.t0, b.t1, a.first, std::min(a.min, b.min), std::max(a.max, b.max)};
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
            block_ = {t, t, count_, v, v};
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
        ++count_;
    }
    void SkipNonNumber() noexcept { ++nonNumbers_; }
    void SkipOutOfRange() noexcept { ++outOfRange_; }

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

// The one pass over the recording: every row as Recording::Add takes it,
// the numbers into the fields' files, the rest into a RecordingIndex whose
// manifest is then written.
class IndexBuilder {
public:
    explicit IndexBuilder(std::string folder) : folder_(std::move(folder)) {
        for (const protocol::FieldSpec& f : protocol::FieldTable())
            field_[std::size_t(Slot(f.key))] = true;
    }

    // False when a field's files cannot be created.
    bool Add(const SessionRow& row) {
        RecordingIndex& r = meta_;
        ++r.rows_;
        const Micros t = std::max(row.time, r.end_);
        r.end_ = t;
        switch (row.direction) {
        case Direction::Rx: {
            if (row.status != RowStatus::Ok)
                return true;
            const int slot = Slot(row.key);
            if (slot < 0 || !field_[std::size_t(slot)])
                return true;
            if (r.editable_[std::size_t(slot)])
                AddParam(slot, t, ValueSource::Reported, row.value);
            auto& w = writers_[std::size_t(slot)];
            if (w == nullptr) {
                w = std::make_unique<FieldWriter>();
                if (!w->Open(folder_, std::size_t(slot)))
                    return false;
            }
            if (const std::optional<double> v = dashboard::ParseRobotNumber(row.value)) {
                w->Add(t, *v);
                ++r.samples_;
            } else if (dashboard::IsOutOfRangeNumber(row.value)) {
                w->SkipOutOfRange();
            } else {
                w->SkipNonNumber();
            }
            return true;
        }
        case Direction::Tx:
            r.markers_.Add(t, session::RowPayload(row));
            for (const params::ParamField& f : params::EditableFields())
                if (f.code == row.key) {
                    AddParam(Slot(f.key), t, ValueSource::Sent, row.value);
                    break;
                }
            return true;
        case Direction::Link:
            if (row.status == RowStatus::Closed)
                r.outages_.Down(t);
            else
                r.outages_.Up(t);
            return true;
        case Direction::State: {
            const int slot = Slot(row.key);
            if (slot >= 0 && r.editable_[std::size_t(slot)])
                AddParam(slot, t, ValueSource::State, row.value);
            return true;
        }
        case Direction::Note:
            if (r.notes_.size() < Recording::kMaxNotes)
                r.notes_.push_back({std::max<Micros>(row.time, 0), row.value});
            else
                ++r.notesNotKept_;
            return true;
        }
        return true;
    }

    // Writes the levels and the manifest; false when a write failed.
    bool Finish(const RecordingKey& key, const std::vector<session::ReadIssue>& warnings,
                const std::optional<session::ReadIssue>& error) {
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
    void AddParam(int slot, Micros t, ValueSource source, std::string_view text) {
        std::vector<ParamEvent>& history = meta_.params_[std::size_t(slot)];
        if (!history.empty() && history.back().text == text)
            return;
        history.push_back({t, source, std::string(text)});
    }

    std::string folder_;
    RecordingIndex meta_;
    std::array<std::unique_ptr<FieldWriter>, 100> writers_{};
    std::array<bool, 100> field_{};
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
    session::SessionReader reader(path);
    control.size.store(reader.Size(), std::memory_order_relaxed);
    SessionRow row;
    unsigned untilStep = kRowsPerStep;
    bool written = true;
    for (;;) {
        const session::SessionReader::Step step = reader.Next(row);
        if (step == session::SessionReader::Step::End)
            break;
        if (step == session::SessionReader::Step::Error) {
            result.error = reader.Error();
            break;
        }
        if (!builder.Add(row)) {
            written = false;
            break;
        }
        if (--untilStep == 0) {
            untilStep = kRowsPerStep;
            control.bytesRead.store(reader.BytesRead(), std::memory_order_relaxed);
            if (control.cancel.load(std::memory_order_relaxed)) {
                result.cancelled = true;
                break;
            }
        }
    }
    control.bytesRead.store(reader.BytesRead(), std::memory_order_relaxed);
    result.warnings = reader.Warnings();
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
