// The review's index of a recording: what the review reads of a recording
// of any length without holding its samples in memory.
//
// Built by streaming over the recording once (on the loader's thread, with
// the loader's progress and cancel), it lives in a folder of its own under
// a cache root (DefaultIndexRoot(): $XDG_CACHE_HOME/robot-station/index),
// named after the recording's path:
//   NN.col   every number of field NN, 12 bytes each: the microseconds since
//            its block's first sample (uint32) and the value (double)
//   NN.lvl   a header, then the min/max/sum pyramid: level 0 holds one
//            IndexBlock per run of at most kBlockSamples samples, each level
//            above one per pair of the level below, up to one block
//   ccd.rows the CCD history's rows (ccd::HistoryRow) the recording's scans
//            make, every one, in order, after a header: what a review's
//            CCD history is filled from without reading the recording
//   index    written last (renamed into place): the recording's key (size,
//            modification time, a hash of its first kHeadBytes), every
//            field's counts and its .lvl header's checksum, the markers,
//            outages, notes and parameter events, the CCD rows' count and
//            the scans skipped as malformed, and the reader's warnings and
//            error; a checksum over all of it
// The review maps the .col and .lvl files read-only and touches only the
// pages of the levels and ranges it asks for, so its memory follows the
// view, not the file. The index is a cache: a missing one is built, one
// whose key differs from the recording's is built again, and a cut or
// corrupt one (a failed checksum, a file of the wrong size) is rebuilt with
// a notice. Deleting it loses nothing.
#pragma once

#include "ccd/ccd_history.h"
#include "dashboard/gaps.h"
#include "dashboard/markers.h"
#include "dashboard/plot_source.h"
#include "dashboard/series.h"
#include "review/recording.h"
#include "review/recording_loader.h"
#include "session/session_file.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace station::review {

// A run of consecutive samples of one field: level 0 of the pyramid holds
// at most kBlockSamples samples a block (fewer where a block's samples
// would span more than 2^32 us), each level above merges pairs.
struct IndexBlock {
    Micros t0 = 0;           // the time of its first sample
    Micros t1 = 0;           // the time of its last sample
    std::uint64_t first = 0; // the index of its first sample
    double min = 0, max = 0;
    // Of its samples' values, summed in its children's order (level 0: in
    // the samples' order); its count is the next block's first less its own.
    double sum = 0;
};
static_assert(sizeof(IndexBlock) == 48);

struct MinMax {
    double min = 0, max = 0;
    bool operator==(const MinMax&) const = default;
};

// The samples of a range counted, their extremes and their sum.
struct RangeSummary {
    std::uint64_t count = 0;
    double min = 0, max = 0;
    double sum = 0;
};

// A read-only file mapped into memory; empty when it could not be.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // An empty string when mapped, else why not.
    std::string Map(const std::string& path);
    const unsigned char* Data() const noexcept { return data_; }
    std::uint64_t Size() const noexcept { return size_; }
    // Unmaps the pages read so far (they stay in the page cache; the next
    // read maps them again).
    void ReleasePages() const;
    // The same for the whole pages of bytes [from, to).
    void ReleaseRange(std::uint64_t from, std::uint64_t to) const;
    // Maps the pages of bytes [from, to) now (on the calling thread), so
    // that a later read of them takes no fault.
    void Touch(std::uint64_t from, std::uint64_t to) const;
    // Asks the kernel to read the pages of bytes [from, to) into the page
    // cache in the background (those there already cost a look-up).
    void WillNeed(std::uint64_t from, std::uint64_t to) const;

private:
    const unsigned char* data_ = nullptr;
    std::uint64_t size_ = 0;
};

// One field's samples and pyramid, read from the mapped files.
class IndexedField {
public:
    static constexpr std::uint64_t kBlockSamples = 64;

    std::uint64_t Size() const noexcept { return size_; }
    dashboard::Sample At(std::uint64_t i) const;
    // Samples [from, to) appended to `out`, decoded block by block.
    void Read(std::uint64_t from, std::uint64_t to, std::vector<dashboard::Sample>& out) const;
    // The index of the first sample at or after `t` (Size() when none).
    std::uint64_t LowerBound(Micros t) const;
    // The newest sample at or before `t`.
    std::optional<dashboard::Sample> ValueAt(Micros t) const;

    std::size_t LevelCount() const noexcept { return levels_.size(); }
    std::span<const IndexBlock> Level(std::size_t k) const { return levels_[k]; }
    // The smallest and largest value of samples [from, to), exact, from the
    // pyramid and at most two partial blocks; nullopt for an empty range.
    std::optional<MinMax> Range(std::uint64_t from, std::uint64_t to) const;
    // The same with the samples' count and sum, from the pyramid's sums and
    // at most two partial blocks (summed in long double: exact to a few
    // roundings of the sum however long the range); nullopt for an empty
    // range.
    std::optional<RangeSummary> Summary(std::uint64_t from, std::uint64_t to) const;
    // What a view of [lo, hi] `columns` pixels wide draws: the blocks of the
    // finest level with at most two blocks a column that meet [lo, hi];
    // empty when the samples in view are few enough to draw as they are
    // (Read them).
    std::span<const IndexBlock> InView(Micros lo, Micros hi, std::size_t columns) const;
    // The first block of level k that ends at or after `t`, and the first
    // that starts at or after it (the level's size when none), found from
    // the pyramid's top down: a page or two of each level.
    std::size_t FirstEndingFrom(std::size_t k, Micros t) const;
    std::size_t FirstStartingFrom(std::size_t k, Micros t) const;

    std::uint64_t NonNumbers() const noexcept { return nonNumbers_; }
    std::uint64_t OutOfRange() const noexcept { return outOfRange_; }
    void ReleasePages() const;
    // Releases the pages far from a view of [lo, hi]: of the column and of
    // each level, what lies more than the view's span beyond it, and all of
    // one whose stretch that near holds more than kKeepBytes. The levels
    // that hold kKeepBytes at most whole stay: a view zoomed or scrolled
    // after this maps again only what it newly reaches. The stretches kept
    // are read ahead in the background where the page cache let them go,
    // so that the next view's first touch of them waits for no disk.
    static constexpr std::uint64_t kKeepBytes = std::uint64_t{2} << 20;
    void ReleaseFarFrom(Micros lo, Micros hi) const;
    // Maps the levels that hold kKeepBytes at most (the coarse ones, at the
    // end of their file) now, off the window thread.
    void TouchCoarseLevels() const;

private:
    friend struct IndexFiles;
    // The first block of level k that `before` is false for (before holds
    // for a prefix of every level: "ends before t").
    template <class Before> std::size_t FirstNot(std::size_t k, Before before) const;
    // How many blocks of level k from the first `within` holds for (a
    // prefix of every level: "starts at or before t").
    template <class Within> std::size_t PrefixWithin(std::size_t k, Within within) const;
    // The level-0 block holding sample i.
    std::size_t BlockOf(std::uint64_t i) const;
    double ValueOf(std::uint64_t i) const;

    MappedFile col_, lvl_;
    std::vector<std::span<const IndexBlock>> levels_;
    std::uint64_t size_ = 0;
    std::uint64_t nonNumbers_ = 0;
    std::uint64_t outOfRange_ = 0;
};

// A recording as its index holds it.
class RecordingIndex {
public:
    RecordingIndex();
    RecordingIndex(const RecordingIndex&) = delete;
    RecordingIndex& operator=(const RecordingIndex&) = delete;

    // nullptr for a key with no numbers.
    const IndexedField* Field(std::string_view key) const;
    // The keys of the numbered fields with at least one number, ascending.
    std::vector<std::string> PlottableKeys() const;

    const dashboard::MarkerLog& Markers() const noexcept { return markers_; }
    const dashboard::Outages& LinkOutages() const noexcept { return outages_; }
    const std::vector<Note>& Notes() const noexcept { return notes_; }
    std::uint64_t NotesNotKept() const noexcept { return notesNotKept_; }
    // As Recording's: nullptr for a key that is no editable field.
    const std::vector<ParamEvent>* ParamHistory(std::string_view key) const;
    std::optional<ParamEvent> ParamAt(std::string_view key, Micros t) const;

    std::uint64_t Rows() const noexcept { return rows_; }
    std::uint64_t Samples() const noexcept { return samples_; }
    Micros End() const noexcept { return end_; }

    // The CCD history's rows of the recording's scans (rx rows of keys 71
    // to 78 as ccd::RecordingHistory takes them), every one in order, in
    // the mapped file; and the scans it skipped as malformed.
    std::span<const ccd::HistoryRow> CcdRows() const noexcept { return ccdRows_; }
    std::uint64_t CcdMalformed() const noexcept { return ccdMalformed_; }

    // Every page a lookup touches stays mapped, and the kernel maps tens of
    // kilobytes around each: a view scrolled over the whole recording would
    // end up holding pages of every level. A review releases them after a
    // redraw, so that its resident size is that of one view.
    void ReleasePages() const;
    // As IndexedField::ReleaseFarFrom, for every field.
    void ReleaseFarFrom(Micros lo, Micros hi) const;

private:
    friend class IndexBuilder;
    friend struct IndexFiles;

    std::array<std::unique_ptr<IndexedField>, 100> fields_{};
    std::array<std::vector<ParamEvent>, 100> params_{};
    std::array<bool, 100> editable_{};
    dashboard::MarkerLog markers_;
    dashboard::Outages outages_;
    std::vector<Note> notes_;
    std::uint64_t notesNotKept_ = 0;
    std::uint64_t rows_ = 0;
    std::uint64_t samples_ = 0;
    Micros end_ = 0;
    MappedFile ccdFile_;
    std::span<const ccd::HistoryRow> ccdRows_;
    std::uint64_t ccdMalformed_ = 0;
};

struct IndexResult {
    std::string path;
    // Null only when the index could neither be read nor written (then
    // `error` says why) or the build was cancelled.
    std::unique_ptr<RecordingIndex> index;
    // The reader's, kept in the index, so a second opening reports them too.
    std::vector<session::ReadIssue> warnings;
    std::optional<session::ReadIssue> error;
    bool cancelled = false;
    // Whether the recording was read (no usable index was there).
    bool built = false;
    // Set when an index was there but cut or corrupt: what was wrong with
    // it; it has been rebuilt.
    std::string notice;
};

// $XDG_CACHE_HOME/robot-station/index, or ~/.cache/robot-station/index.
std::string DefaultIndexRoot();
// The folder under `root` that holds the index of `recordingPath`.
std::string IndexFolder(const std::string& root, const std::string& recordingPath);

// Opens the index of `recordingPath` under `root`, building it first when
// there is none, when the recording changed, or when it is cut or corrupt.
// A cancelled build leaves no index behind.
IndexResult OpenIndex(const std::string& recordingPath, const std::string& root,
                      LoadControl& control);

} // namespace station::review
