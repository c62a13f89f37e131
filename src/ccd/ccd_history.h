// The CCD history without a window: the line scans received over time, kept
// in a bounded ring of rows, built from the session tap's Received events for
// the CCD keys (71 to 78), and turned into pixel rows for an image with the
// newest scan at the top.
//
// A row begins with a raw line (71); the values of 72 to 78 that follow fill
// it in, and the threshold (78), which closes the robot's CCD group, commits
// it. A raw line that arrives while a row is still open commits the open row
// first, so a robot that never sends 78 still gets one row per raw line.
// Values that come without an open row (72 to 78 before any 71) are ignored.
//
// A malformed value (a sample list item or a marker text that is not an
// integer, converted as the CCD window converts it) makes its row a skipped
// row: it is counted, never stored, and never an error. Out-of-range values
// are clamped as the CCD window clamps them for drawing.
//
// The robot found no line when its deglitched line (73) holds one value from
// end to end: nothing in it tells line from floor, so there are no edges. A
// row without a deglitched line falls back to the binarised one (72); a row
// with neither is not marked.
#pragma once

#include "ccd/ccd_plot.h"
#include "session/session_file.h"
#include "session/session_tap.h"
#include "text/translatable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace station::notice {
class NoticeChannel;
}

namespace station::ccd {

using Micros = session::Micros;

// One scan line with what the robot made of it.
struct HistoryRow {
    Micros time = 0;                               // tap time of its raw line
    std::array<std::uint16_t, kSampleCount> raw{}; // 0..kRawFullScale
    std::bitset<kSampleCount> binary;              // field 72
    std::bitset<kSampleCount> deglitched;          // field 73
    std::uint8_t rawCount = 0;                     // samples of each list present, 0..128
    std::uint8_t binaryCount = 0;
    std::uint8_t deglitchedCount = 0;
    std::int16_t rising = 0; // sample indexes 1..128; 0 = not reported
    std::int16_t falling = 0;
    std::int16_t centre = 0;
    std::int16_t threshold = -1; // 0..kRawFullScale; -1 = not reported
    bool lineLost = false;
};
// Copied as bytes where rows are kept apart from a history (a recording's
// index keeps the rows a recording makes).
static_assert(std::is_trivially_copyable_v<HistoryRow>);

// A bounded ring of rows. Rows are numbered in arrival order from 0; once
// the ring is full each new row evicts the oldest. Memory grows with the
// rows held, up to capacity x sizeof(HistoryRow), in blocks that never move
// (no row is copied when it grows).
class History {
public:
    // Ten minutes of a robot reporting its camera 100 times a second.
    static constexpr std::size_t kDefaultCapacity = 60000;

    explicit History(std::size_t capacity = kDefaultCapacity);

    void Push(const HistoryRow& row);
    void Clear();
    // As if emptied and then every row of `rows` pushed in order, copying
    // only the ones the ring keeps (the last Capacity()). The rows may come
    // from a damaged file: each is kept within the ranges a HistoryBuilder
    // makes (counts and indexes up to kSampleCount, levels up to
    // kRawFullScale), so that drawing it never reads past its samples.
    void Restore(std::span<const HistoryRow> rows);

    std::size_t Capacity() const noexcept { return capacity_; }
    std::size_t Size() const noexcept {
        return static_cast<std::size_t>(std::min<std::uint64_t>(total_, capacity_));
    }
    // Rows ever pushed; the newest row is number Total() - 1.
    std::uint64_t Total() const noexcept { return total_; }
    // The oldest row still held.
    std::uint64_t First() const noexcept { return total_ - Size(); }
    // The row numbered `number`, or nullptr when it was evicted or is yet to
    // come.
    const HistoryRow* At(std::uint64_t number) const noexcept;

private:
    static constexpr std::size_t kBlockRows = 1024;
    HistoryRow& Slot(std::uint64_t number) const noexcept;
    static HistoryRow Sane(const HistoryRow& from) noexcept;

    std::size_t capacity_;
    // Row n lives in slot n mod capacity: block slot / kBlockRows.
    std::vector<std::unique_ptr<HistoryRow[]>> blocks_;
    std::uint64_t total_ = 0;
};

// Reads CCD values, in the order they came, into the rows of a history: the
// rules at the top of this file. Used by the live feed's worker and for a
// recording's rows alike, so both make the same image.
class HistoryBuilder {
public:
    enum class Step : std::uint8_t { None, Committed, Skipped };

    explicit HistoryBuilder(History& history) noexcept : history_(history) {}
    // One value of key 7`which` ('1' to '8'), at time `time`.
    Step Apply(char which, std::string_view value, Micros time);
    // Commits a row still open (the values ended without its threshold).
    Step Finish();
    std::uint64_t Malformed() const noexcept { return malformed_; }

private:
    Step Commit();
    Step Skip();

    History& history_;
    HistoryRow open_;
    bool hasOpen_ = false;
    std::uint64_t malformed_ = 0;
};

// The history of a recording (review): its rx rows of keys 71 to 78, taken
// in the order given (the file's, which is time order), row times being the
// recording's. Other rows are passed over; a malformed value skips its row
// and is counted, as live. Finish() commits the last row when the
// recording ends inside a scan's group. Streams: Add() one row at a time as
// a reader walks the file; memory is the history's bound.
class RecordingHistory {
public:
    explicit RecordingHistory(std::size_t capacity = History::kDefaultCapacity);
    RecordingHistory(const RecordingHistory&) = delete;
    RecordingHistory& operator=(const RecordingHistory&) = delete;

    void Add(const session::SessionRow& row);
    void Finish();
    // In place of Add() and Finish(), on a history given no rows: the rows a HistoryBuilder made of
    // the whole recording's values, in order, and the rows it skipped (a recording's index keeps
    // them); the history is then what Add() of every row and Finish() make.
    void Restore(std::span<const HistoryRow> rows, std::uint64_t malformed);
    const History& Rows() const noexcept { return history_; }
    std::uint64_t Malformed() const noexcept { return builder_.Malformed() + restoredMalformed_; }

private:
    History history_;
    HistoryBuilder builder_;
    std::uint64_t restoredMalformed_ = 0;
};

// The tap's subscriber that builds rows. On the poll tick it only copies the
// CCD values into a buffer, handed over to a worker thread of its own, which
// reads them into rows, whenever kHandBytes have gathered and at every
// Flush() (the window's refresh). The window thread reads the rows under
// Lock(); Sync() waits until every value offered so far is in them.
class HistoryFeed : public session::TapSubscriber {
public:
    explicit HistoryFeed(std::size_t capacity = History::kDefaultCapacity);
    HistoryFeed(const HistoryFeed&) = delete;
    HistoryFeed& operator=(const HistoryFeed&) = delete;
    ~HistoryFeed() override;

    // Subscribes to `tap` (once; later calls change nothing). The feed
    // unsubscribes when destroyed, so `tap` must outlive it.
    void Attach(session::SessionTap& tap);
    bool Attached() const noexcept { return tap_ != nullptr; }
    // Where the first skipped row is told (one notice, posted on the thread
    // that offers the values; the count is shown by the window). May be null.
    // `translate`: the words of the notice, in the language of the added
    // texts.
    void SetNotices(notice::NoticeChannel* notices,
                    text::TranslateText translate = text::Untranslated) noexcept {
        notices_ = notices;
        translate_ = translate;
    }

    void OnTapEvent(const session::TapEvent& event) override;
    // The same for one received value, at tap time `time`.
    void Offer(std::string_view key, std::string_view value, Micros time);
    // Hands what is buffered over to the worker, without waiting.
    void Flush();
    // Flush(), then waits until the worker has read all of it (tests,
    // benchmarks).
    void Sync();
    static constexpr std::size_t kHandBytes = 256 * 1024;

    // The rows: read them while holding Lock().
    std::unique_lock<std::recursive_mutex> Lock() const;
    const History& Rows() const noexcept { return history_; }
    // Rows skipped for a malformed value, since start.
    std::uint64_t Malformed() const noexcept { return malformed_.load(std::memory_order_relaxed); }
    // Counts every change to what the history shows; a redraw is due when it
    // differs from the count last drawn.
    std::uint64_t Changes() const noexcept { return changes_.load(std::memory_order_acquire); }

private:
    void Work();
    // Offering side.
    void Tell();

    // Each side's state on cache lines of its own: the tick touches its
    // buffer for every CCD value while the worker counts rows, and a line
    // written by one core and read by the other is fetched again each time.
    // Two lines, as the cores fetch lines in adjacent pairs.
    static constexpr std::size_t kLineBytes = 128;

    // A hand-over's bytes: records of a head and a value, each padded to
    // kRecordAlign bytes, written by the tick without reading them into its
    // cache (the worker reads them on another core).
    struct Piece {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t room = 0;
    };
    static constexpr std::size_t kRecordAlign = 16;
    // While busy, the worker looks for hand-overs this often.
    static constexpr int kPollMs = 1;
    // Buffers the tick refills rather than allocates, and the room each is
    // given beyond kHandBytes (a raw line is well under it).
    static constexpr std::size_t kSpareBuffers = 16;
    static constexpr std::size_t kRoomBytes = 16 * 1024;
    // Room for `bytes` more bytes in local_, handing over what it holds
    // first when they would not fit.
    void MakeRoom(std::size_t bytes);

    // Offering side's.
    alignas(kLineBytes) Piece local_;
    session::SessionTap* tap_ = nullptr;
    notice::NoticeChannel* notices_ = nullptr;
    text::TranslateText translate_ = text::Untranslated;
    bool told_ = false;
    // Read by both.
    alignas(kLineBytes) std::atomic<std::uint64_t> malformed_{0};
    std::atomic<std::uint64_t> changes_{0};
    // Shared (under queueMutex_).
    alignas(kLineBytes) std::mutex queueMutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<Piece> queue_;  // hand-overs, oldest first
    std::vector<Piece> spare_;  // spent buffers for the tick to fill
    std::uint64_t handed_ = 0;  // hand-overs made
    std::uint64_t applied_ = 0; // hand-overs read into rows
    bool stop_ = false;
    bool waiting_ = false; // the worker waits for work
    // Worker's (under rowsMutex_).
    alignas(kLineBytes) mutable std::recursive_mutex rowsMutex_;
    History history_;
    HistoryBuilder builder_{history_};
    std::thread worker_;
};

// The notice that tells the first skipped row.
inline constexpr std::string_view kHistoryNoticeTopic = "ccd history";

// --- pixel rows --------------------------------------------------------------

// Which line a row's pixels show.
enum class HistoryLayer : int { Raw = 0, Binary = 1, Deglitched = 2 };

// Grey of a level against a full scale: 0 black, fullScale white,
// round(level * 255 / fullScale) between, clamped.
Rgb HistoryGrey(std::int32_t level, std::int32_t fullScale) noexcept;
// A grey pixel (r = g = b) tinted yellow for a row where no line was found:
// red and green g / 2 + 128, blue g / 2.
Rgb LostTint(Rgb grey) noexcept;

// Dot colours, drawn over the samples: rising edge, falling edge, centre.
inline constexpr Rgb kRisingDot = 0xff0060ffu;
inline constexpr Rgb kFallingDot = 0xff00c000u;
inline constexpr Rgb kCentreDot = 0xffff0000u;
// Samples a list did not hold, and image rows with no scan.
inline constexpr Rgb kNoSample = 0xff283040u;
inline constexpr Rgb kNoRow = 0xff101418u;

// The 128 pixels of one row: column c shows sample c + 1 of `layer` in grey
// (tinted when `lost`), then the dots at the columns of the rising edge,
// falling edge and centre, in that order (a later dot covers an earlier).
void RenderRow(const HistoryRow& row, HistoryLayer layer, bool lost, Rgb* out) noexcept;

// Decimation for drawing: the image row `group` shows rows group * perRow to
// group * perRow + perRow - 1. It shows the last of them still held (the
// newest scan of the group), tinted when any of them lost the line, so a
// short loss stays visible at every zoom. Returns false, and fills `out`
// with kNoRow, when the history holds none of them.
bool RenderGroup(const History& history, std::uint64_t group, int perRow, HistoryLayer layer,
                 Rgb* out) noexcept;

// --- time ---------------------------------------------------------------------

// The number of the first row held whose time is `time` or later (rows are
// in time order); Total() when there is none.
std::uint64_t FirstRowFrom(const History& history, Micros time) noexcept;

// The image of the time range (lo, hi] in `height` pixel rows of
// kSampleCount pixels each (`out`, row by row), newest at the top: pixel
// row y covers the times (Edge(y + 1), Edge(y)] with Edge(y) = hi - (hi -
// lo) * y / height (the quotient rounded down), and shows the last scan of
// its span, tinted when any scan of the span lost the line. A span without
// a scan of its own shows the scan then in effect (the last before it)
// when that came at most `hold` before the span's end, so that scans
// sparser than the pixel rows make no stripes while a real gap stays
// visible; else kNoRow. Returns the rows drawn from scans.
int RenderTimeRange(const History& history, Micros lo, Micros hi, int height, HistoryLayer layer,
                    Micros hold, Rgb* out) noexcept;
// The number of the scan that the span (spanLo, spanHi] shows by the rule
// above, or Total() for none.
std::uint64_t TimeSpanScan(const History& history, Micros spanLo, Micros spanHi,
                           Micros hold) noexcept;
// Edge(y) above.
Micros TimeRangeEdge(Micros lo, Micros hi, int height, int y) noexcept;
// The pixel row whose span holds `time`, or -1 outside (lo, hi].
int TimeRangeRow(Micros lo, Micros hi, int height, Micros time) noexcept;

} // namespace station::ccd
