#include "ccd/ccd_history.h"

#include "notice/notice_channel.h"
#include "text/number_text.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace station::ccd {

namespace {

// Clamped before it is narrowed: 70000 becomes 128, where a bare cast would give 4464. A reported
// 0 becomes 1, since 0 in a row means not reported.
std::int16_t ClampIndex(std::int32_t index) noexcept {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(index, 1, kSampleCount));
}

// Reads a sample list into `set(index, value)`; the count of samples read,
// or -1 when an item is not an integer. Items as the CCD window takes them
// (NextSampleItem); an item of one to nine plain decimal digits, what a
// robot sends, is read in the same pass, and any other goes through the
// standard conversion, which gives the same value for plain digits.
template <class Set> int ReadList(std::string_view text, Set set) noexcept {
    // Items end with a comma: "12,7,3" sets 12 and 7 and returns 2. On -1 the items before the bad
    // one have already gone to `set`, so the caller must discard what it filled.
    int count = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (count < kSampleCount && p < end) {
        const char* q = p;
        std::uint64_t v = 0;
        while (q < end && static_cast<unsigned char>(*q - '0') < 10) {
            v = v * 10 + static_cast<std::uint64_t>(*q - '0');
            ++q;
        }
        if (q == end)
            break; // a trailing piece without a comma is no item
        std::int32_t value = static_cast<std::int32_t>(v);
        // Nine digits are the limit because 999999999 fits 32 bits and some ten-digit numbers do
        // not. On a longer run `v` may wrap, but the general conversion then replaces the value.
        if (q == p || *q != ',' || q - p > 9) {
            // Not one to nine plain digits: the general conversion decides.
            std::string_view rest(p, static_cast<std::size_t>(end - p)), item;
            if (!NextSampleItem(rest, item))
                break;
            if (!text::TryStrToInt(item, value))
                return -1;
            q = p + item.size();
        }
        set(count, value);
        ++count;
        p = q + 1;
    }
    return count;
}

// A list of 0s and 1s, what a robot sends for 72 and 73, read two bytes an
// item; anything else from the first other item on as ReadList reads it.
int ReadBits(std::string_view text, std::bitset<kSampleCount>& bits) noexcept {
    bits.reset();
    int count = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (count < kSampleCount && end - p >= 2 && (p[0] == '0' || p[0] == '1') && p[1] == ',') {
        if (p[0] == '1')
            bits.set(static_cast<std::size_t>(count));
        ++count;
        p += 2;
    }
    if (count == kSampleCount || p == end)
        return count;
    const int more =
        ReadList(std::string_view(p, static_cast<std::size_t>(end - p)),
                 [&bits, count](int i, std::int32_t s) {
                     // A level above full scale 1 is drawn as 1, one below 0 as 0.
                     if (count + i < kSampleCount && s >= 1)
                         bits.set(static_cast<std::size_t>(count) + static_cast<std::size_t>(i));
                 });
    return more < 0 ? -1 : std::min(count + more, kSampleCount);
}

bool Uniform(const std::bitset<kSampleCount>& bits, int count) noexcept {
    for (int i = 1; i < count; ++i)
        if (bits[static_cast<std::size_t>(i)] != bits[0])
            return false;
    return true;
}

} // namespace

// --- History -------------------------------------------------------------------

History::History(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

// Does not check that the row is held; At() and Push() see to that. With room for 60000 rows, row
// 62500 has slot 2500, which is row 452 of block 2. The constructor keeps the capacity at 1 or
// more, so the remainder is defined.
HistoryRow& History::Slot(std::uint64_t number) const noexcept {
    const auto slot = static_cast<std::size_t>(number % capacity_);
    return blocks_[slot / kBlockRows][slot % kBlockRows];
}

void History::Push(const HistoryRow& row) {
    const auto slot = static_cast<std::size_t>(total_ % capacity_);
    // True only in the first lap, when a slot opens a new block, so `slot` is then the block's
    // start. At 60000 rows the block from slot 59392 gets the remaining 608.
    if (slot / kBlockRows >= blocks_.size())
        blocks_.push_back(std::make_unique<HistoryRow[]>(std::min(kBlockRows, capacity_ - slot)));
    Slot(total_) = row;
    ++total_;
}

void History::Clear() {
    blocks_.clear();
    total_ = 0;
}

void History::Restore(std::span<const HistoryRow> rows) {
    Clear();
    const std::size_t keep = std::min(rows.size(), capacity_);
    if (keep < rows.size()) {
        // The ring full: its slots are taken from the middle on, so every
        // block is there before the first of them.
        for (std::size_t slot = 0; slot < capacity_; slot += kBlockRows)
            blocks_.push_back(
                std::make_unique<HistoryRow[]>(std::min(kBlockRows, capacity_ - slot)));
        total_ = rows.size() - keep;
    }
    for (std::size_t i = rows.size() - keep; i < rows.size(); ++i)
        Push(Sane(rows[i]));
}

HistoryRow History::Sane(const HistoryRow& from) noexcept {
    // Byte by byte, the flag too: a damaged file's byte there need be no
    // bool's.
    HistoryRow row;
    std::memcpy(static_cast<void*>(&row), &from, sizeof row);
    unsigned char lost = 0;
    std::memcpy(&lost,
                reinterpret_cast<const unsigned char*>(&from) + offsetof(HistoryRow, lineLost), 1);
    row.lineLost = lost != 0;
    for (std::uint16_t& v : row.raw)
        v = std::min<std::uint16_t>(v, kRawFullScale);
    for (std::uint8_t* count : {&row.rawCount, &row.binaryCount, &row.deglitchedCount})
        *count = std::min<std::uint8_t>(*count, kSampleCount);
    for (std::int16_t* index : {&row.rising, &row.falling, &row.centre})
        *index = std::clamp<std::int16_t>(*index, 0, kSampleCount);
    row.threshold = std::clamp<std::int16_t>(row.threshold, -1, kRawFullScale);
    return row;
}

// The pointer stays usable while the ring grows, but once the ring comes round its slot holds a
// newer row. Clear() frees the blocks and ends it.
const HistoryRow* History::At(std::uint64_t number) const noexcept {
    if (number >= total_ || number < First())
        return nullptr;
    return &Slot(number);
}

// --- HistoryFeed -----------------------------------------------------------------

HistoryFeed::HistoryFeed(std::size_t capacity) : history_(capacity) {}

// Unsubscribing comes first, so that the tap does not deliver to a feed being torn down. Work()
// tests stop_ before it takes the queue, so values not yet read are dropped. There is no thread to
// join if nothing was ever handed over.
HistoryFeed::~HistoryFeed() {
    if (tap_ != nullptr)
        tap_->Unsubscribe(this);
    if (worker_.joinable()) {
        {
            const std::lock_guard lock(queueMutex_);
            stop_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }
}

void HistoryFeed::Attach(session::SessionTap& tap) {
    if (tap_ != nullptr)
        return;
    tap_ = &tap;
    tap.Subscribe(this);
}

void HistoryFeed::OnTapEvent(const session::TapEvent& event) {
    if (event.kind == session::TapEvent::Kind::Received)
        Offer(event.key, event.value, event.time);
}

namespace {

// A value on its way to the worker: its time, its length and which key ('1'
// to '8' of 71 to 78), then its bytes.
struct RecordHead {
    Micros time;
    std::uint32_t size;
    char which;
};

constexpr std::size_t Padded(std::size_t bytes, std::size_t align) noexcept {
    return (bytes + align - 1) / align * align;
}

// Copies `bytes` bytes to `to` (aligned to 16), writing Padded(bytes, 16)
// there. The tick's copy of a CCD line is read only by the worker, on
// another core: written through the cache, every line of it would first be
// fetched for the tick's core (and taken back from the worker's on reuse),
// and the tick's own data pushed out; streamed, it goes to memory as it is
// written.
void StreamTo(char* to, const char* from, std::size_t bytes) noexcept {
#if defined(__SSE2__)
    std::size_t at = 0;
    for (; at + 16 <= bytes; at += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    if (at < bytes) {
        // Not a byte read past the value's end: it may end a page.
        alignas(16) char tail[16] = {};
        std::memcpy(tail, from + at, bytes - at);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + at),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
    }
#else
    std::memcpy(to, from, bytes);
#endif
}

// Streamed stores are ordered by nothing but a fence: issued before the
// hand-over's lock, so that the worker that takes the piece sees its bytes.
void StreamFence() noexcept {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace

void HistoryFeed::Offer(std::string_view key, std::string_view value, Micros time) {
    // Keys are two digits; everything but 71 to 78 costs this one test.
    if (key.size() != 2 || key[0] != '7' || key[1] < '1' || key[1] > '8')
        return;
    const RecordHead head{time, static_cast<std::uint32_t>(value.size()), key[1]};
    static_assert(sizeof head % kRecordAlign == 0);
    MakeRoom(sizeof head + Padded(value.size(), kRecordAlign));
    char* at = local_.bytes.get() + local_.size;
    StreamTo(at, reinterpret_cast<const char*>(&head), sizeof head);
    StreamTo(at + sizeof head, value.data(), value.size());
    local_.size += sizeof head + Padded(value.size(), kRecordAlign);
    // Handed over in large pieces: a hand-over may wake the worker, which
    // costs a system call. The window's refresh hands over the rest.
    if (local_.size >= kHandBytes)
        Flush();
}

void HistoryFeed::MakeRoom(std::size_t bytes) {
    if (local_.room - local_.size >= bytes)
        return;
    Flush();
    if (local_.room < bytes) {
        // The first piece, or a value longer than a whole piece.
        local_.room = std::max(kHandBytes + kRoomBytes, bytes);
        local_.bytes = std::make_unique_for_overwrite<char[]>(local_.room);
    }
}

void HistoryFeed::Flush() {
    if (local_.size == 0)
        return;
    if (!worker_.joinable())
        worker_ = std::thread([this] { Work(); });
    StreamFence();
    bool wake = false;
    {
        const std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(local_));
        local_ = Piece{};
        if (!spare_.empty()) {
            local_ = std::move(spare_.back()); // a spent buffer, its room kept
            spare_.pop_back();
        }
        ++handed_;
        wake = waiting_;
    }
    if (wake)
        wake_.notify_one();
    // A skipped row is told at the hand-over after the worker counted it:
    // the count is read once a hand-over, not once a value.
    if (!told_ && notices_ != nullptr && malformed_.load(std::memory_order_relaxed) > 0)
        Tell();
}

void HistoryFeed::Tell() {
    told_ = true;
    notices_->Post(kHistoryNoticeTopic,
                   translate_("Notice", QT_TRANSLATE_NOOP("Notice", "CCD history: a CCD value that "
                                                                    "is not a number; its rows "
                                                                    "are skipped and counted in "
                                                                    "the history window")));
}

void HistoryFeed::Work() {
    std::vector<Piece> work;
    std::unique_lock lock(queueMutex_);
    const auto due = [this] { return stop_ || !queue_.empty(); };
    bool busy = false;
    for (;;) {
        // While values keep coming the worker looks for them every kPollMs,
        // so that the tick hands them over without waking it: a wake-up is
        // a system call on the tick and, to another core, an interrupt.
        // Idle, it waits to be woken.
        if (!busy || !wake_.wait_for(lock, std::chrono::milliseconds(kPollMs), due)) {
            waiting_ = true;
            wake_.wait(lock, due);
            waiting_ = false;
        }
        if (stop_)
            return;
        work.swap(queue_);
        const std::uint64_t handed = handed_;
        lock.unlock();
        {
            const std::lock_guard rows(rowsMutex_);
            // Counted here and published once a hand-over, while the rows
            // are still held: a reader that sees the new count finds the
            // rows behind it, and the counts' line is written once, not
            // once a row.
            std::uint64_t skipped = 0, changed = 0;
            for (const Piece& piece : work) {
                std::size_t at = 0;
                while (at + sizeof(RecordHead) <= piece.size) {
                    RecordHead head;
                    std::memcpy(&head, piece.bytes.get() + at, sizeof head);
                    at += sizeof head;
                    const auto step = builder_.Apply(
                        head.which, std::string_view(piece.bytes.get() + at, head.size), head.time);
                    skipped += step == HistoryBuilder::Step::Skipped ? 1 : 0;
                    changed += step != HistoryBuilder::Step::None ? 1 : 0;
                    at += Padded(head.size, kRecordAlign);
                }
            }
            if (skipped > 0)
                malformed_.fetch_add(skipped, std::memory_order_relaxed);
            if (changed > 0)
                changes_.fetch_add(changed, std::memory_order_release);
        }
        lock.lock();
        // The spent buffers go back to the tick with their room.
        for (Piece& piece : work) {
            piece.size = 0;
            if (spare_.size() < kSpareBuffers && piece.room == kHandBytes + kRoomBytes)
                spare_.push_back(std::move(piece));
        }
        work.clear();
        applied_ = handed;
        done_.notify_all();
        busy = true;
    }
}

void HistoryFeed::Sync() {
    Flush();
    std::unique_lock lock(queueMutex_);
    wake_.notify_one(); // not to wait for the worker's next look
    done_.wait(lock, [this] { return applied_ == handed_; });
    lock.unlock();
    if (!told_ && notices_ != nullptr && malformed_.load(std::memory_order_relaxed) > 0)
        Tell();
}

std::unique_lock<std::recursive_mutex> HistoryFeed::Lock() const {
    return std::unique_lock(rowsMutex_);
}

// --- HistoryBuilder --------------------------------------------------------------

HistoryBuilder::Step HistoryBuilder::Apply(char which, std::string_view value, Micros time) {
    if (which == '1') {
        Step step = Step::None;
        // `step` remembers this commit, so the caller hears of it although the new row stays open.
        if (hasOpen_)
            step = Commit();
        open_ = HistoryRow{};
        open_.time = time;
        hasOpen_ = true;
        HistoryRow& row = open_;
        // The clamp also keeps each sample a valid index into the tables RenderRow() looks up.
        const int n = ReadList(value, [&row](int i, std::int32_t v) {
            row.raw[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, kRawFullScale));
        });
        // The row before is already stored and stays. With no row open now, 72 to 78 are ignored
        // until the next 71.
        if (n < 0)
            return Skip();
        row.rawCount = static_cast<std::uint8_t>(n);
        return step;
    }
    if (!hasOpen_)
        return Step::None;
    HistoryRow& row = open_;
    std::int32_t v = 0;
    switch (which) {
    case '2':
    case '3': {
        std::bitset<kSampleCount>& bits = which == '2' ? row.binary : row.deglitched;
        const int n = ReadBits(value, bits);
        if (n < 0)
            return Skip();
        (which == '2' ? row.binaryCount : row.deglitchedCount) = static_cast<std::uint8_t>(n);
        return Step::None;
    }
    case '7':
        return Step::None; // the centre's deviation: any text, not shown
    // An empty 78 still commits its row below, with the threshold left at -1.
    default:
        break;
    }
    // 74, 75, 76 and 78: one integer each. An empty text is nothing
    // reported, as it draws nothing in the CCD window.
    if (value.empty())
        return which == '8' ? Commit() : Step::None;
    if (!station::text::TryStrToInt(value, v))
        return Skip();
    switch (which) {
    case '4':
        row.rising = ClampIndex(v);
        break;
    case '5':
        row.falling = ClampIndex(v);
        break;
    case '6':
        row.centre = ClampIndex(v);
        break;
    default: // '8'
        row.threshold = static_cast<std::int16_t>(std::clamp<std::int32_t>(v, 0, kRawFullScale));
        return Commit();
    }
    return Step::None;
}

HistoryBuilder::Step HistoryBuilder::Finish() {
    return hasOpen_ ? Commit() : Step::None;
}

// Needs an open row. A deglitched line of 0,0,0, marks the line as lost and 0,1,0, does not. open_
// keeps its old contents until the next 71 resets it.
HistoryBuilder::Step HistoryBuilder::Commit() {
    HistoryRow& row = open_;
    if (row.deglitchedCount > 0)
        row.lineLost = Uniform(row.deglitched, row.deglitchedCount);
    else if (row.binaryCount > 0)
        row.lineLost = Uniform(row.binary, row.binaryCount);
    history_.Push(row);
    hasOpen_ = false;
    return Step::Committed;
}

HistoryBuilder::Step HistoryBuilder::Skip() {
    hasOpen_ = false;
    ++malformed_;
    return Step::Skipped;
}

// --- RecordingHistory ---------------------------------------------------------------

RecordingHistory::RecordingHistory(std::size_t capacity) : history_(capacity), builder_(history_) {}

// Passes only rows that were received and marked Ok, with the same key test as
// HistoryFeed::Offer().
void RecordingHistory::Add(const session::SessionRow& row) {
    const std::string& key = row.key;
    if (row.direction != session::Direction::Rx || row.status != session::RowStatus::Ok ||
        key.size() != 2 || key[0] != '7' || key[1] < '1' || key[1] > '8')
        return;
    builder_.Apply(key[1], row.value, row.time);
}

void RecordingHistory::Finish() {
    builder_.Finish();
}

void RecordingHistory::Restore(std::span<const HistoryRow> rows, std::uint64_t malformed) {
    history_.Restore(rows);
    restoredMalformed_ = malformed;
}

// --- pixel rows --------------------------------------------------------------------

Rgb HistoryGrey(std::int32_t level, std::int32_t fullScale) noexcept {
    // fullScale must be above 0. Adding half the divisor rounds to nearest: level 1 of 2 gives
    // (510 + 2) / 4 = 128, for 127.5. The 64-bit type keeps the product from overflowing.
    const std::int64_t l = std::clamp<std::int64_t>(level, 0, fullScale);
    const auto g = static_cast<Rgb>((l * 255 * 2 + fullScale) / (2 * std::int64_t{fullScale}));
    return 0xff000000u | (g << 16) | (g << 8) | g;
}

Rgb LostTint(Rgb grey) noexcept {
    // No channel can spill into the next: g = 255 gives 127 + 128 = 255, and g = 0 gives 128.
    const Rgb g = grey & 0xffu;
    const Rgb rg = g / 2 + 128;
    return 0xff000000u | (rg << 16) | (rg << 8) | (g / 2);
}

namespace {

// The raw levels' greys, plain and tinted: a row is written with one look-up
// per pixel (a refresh may write a whole ring of rows).
struct GreyTables {
    std::array<Rgb, kRawFullScale + 1> plain;
    std::array<Rgb, kRawFullScale + 1> lost;
    GreyTables() {
        for (std::int32_t v = 0; v <= kRawFullScale; ++v) {
            plain[static_cast<std::size_t>(v)] = HistoryGrey(v, kRawFullScale);
            lost[static_cast<std::size_t>(v)] = LostTint(plain[static_cast<std::size_t>(v)]);
        }
    }
};
// Filled during static initialisation, so no other static object may draw rows in its constructor.
const GreyTables kGreys;

} // namespace

void RenderRow(const HistoryRow& row, HistoryLayer layer, bool lost, Rgb* out) noexcept {
    int count = 0;
    switch (layer) {
    case HistoryLayer::Raw: {
        count = row.rawCount;
        const auto& table = lost ? kGreys.lost : kGreys.plain;
        for (int i = 0; i < count; ++i)
            out[i] = table[row.raw[static_cast<std::size_t>(i)]];
        lost = false; // tinted already
        break;
    }
    case HistoryLayer::Binary:
    case HistoryLayer::Deglitched: {
        const auto& bits = layer == HistoryLayer::Binary ? row.binary : row.deglitched;
        count = layer == HistoryLayer::Binary ? row.binaryCount : row.deglitchedCount;
        for (int i = 0; i < count; ++i)
            out[i] = HistoryGrey(bits[static_cast<std::size_t>(i)] ? 1 : 0, kBinaryFullScale);
        break;
    }
    }
    if (lost)
        for (int i = 0; i < count; ++i)
            out[i] = LostTint(out[i]);
    for (int i = count; i < kSampleCount; ++i)
        out[i] = kNoSample;
    // Indexes count from 1, so rising 40 colours out[39]; 0 draws nothing. The dots come after the
    // fill and may sit on columns without a sample.
    if (row.rising > 0)
        out[row.rising - 1] = kRisingDot;
    if (row.falling > 0)
        out[row.falling - 1] = kFallingDot;
    if (row.centre > 0)
        out[row.centre - 1] = kCentreDot;
}

bool RenderGroup(const History& history, std::uint64_t group, int perRow, HistoryLayer layer,
                 Rgb* out) noexcept {
    // A perRow below 1 counts as 1. Group 3 of 4 covers rows 12 to 15; with only 13 and 14 held,
    // begin is 13, end is 15 and row 14 is shown. These bounds also keep At() from returning
    // nullptr below.
    const auto per = static_cast<std::uint64_t>(std::max(perRow, 1));
    const std::uint64_t begin = std::max(group * per, history.First());
    const std::uint64_t end = std::min(group * per + per, history.Total());
    if (begin >= end) {
        std::fill(out, out + kSampleCount, kNoRow);
        return false;
    }
    bool lost = false;
    for (std::uint64_t n = begin; n < end && !lost; ++n)
        lost = history.At(n)->lineLost;
    RenderRow(*history.At(end - 1), layer, lost, out);
    return true;
}

// --- time ------------------------------------------------------------------------

std::uint64_t FirstRowFrom(const History& history, Micros time) noexcept {
    // Rows before lo are earlier than `time`, rows from hi on are not. For times 10, 20, 20, 30
    // and time 20, hi goes to 2 and then 1, and lo to 1, the first of the equal ones.
    std::uint64_t lo = history.First(), hi = history.Total();
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (history.At(mid)->time < time)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// For (0, 10] in 3 rows the edges are 10, 7, 4 and 0. Neighbouring spans share an edge, so a time
// in the range belongs to exactly one row.
Micros TimeRangeEdge(Micros lo, Micros hi, int height, int y) noexcept {
    // Spans, heights and rows are never negative here: division rounds down.
    return hi - (hi - lo) * y / std::max(height, 1);
}

int TimeRangeRow(Micros lo, Micros hi, int height, Micros time) noexcept {
    if (height <= 0 || hi <= lo || time <= lo || time > hi)
        return -1;
    // The y with Edge(y + 1) < time <= Edge(y), found from the estimate and
    // corrected for the rounding of the edges.
    int y = static_cast<int>((hi - time) * height / (hi - lo));
    y = std::clamp(y, 0, height - 1);
    while (y > 0 && time > TimeRangeEdge(lo, hi, height, y))
        --y;
    // With edges 10, 7, 4 and 0, time 4 is estimated as 6 * 3 / 10 = 1, but it belongs to (0, 4],
    // so this moves y on to 2.
    while (y + 1 < height && time <= TimeRangeEdge(lo, hi, height, y + 1))
        ++y;
    return y;
}

std::uint64_t TimeSpanScan(const History& history, Micros spanLo, Micros spanHi,
                           Micros hold) noexcept {
    // Times are whole numbers, so the first row from spanHi + 1 on is the first one after the
    // span, and the row before it is the candidate.
    const std::uint64_t end = FirstRowFrom(history, spanHi + 1);
    if (end <= history.First())
        return history.Total();
    const HistoryRow& last = *history.At(end - 1);
    // A scan at 90 is held for the span (100, 200] when `hold` is at least 110.
    if (last.time > spanLo || spanHi - last.time <= hold)
        return end - 1;
    return history.Total();
}

int RenderTimeRange(const History& history, Micros lo, Micros hi, int height, HistoryLayer layer,
                    Micros hold, Rgb* out) noexcept {
    int drawn = 0;
    for (int y = 0; y < height; ++y) {
        Rgb* line = out + static_cast<std::ptrdiff_t>(y) * kSampleCount;
        const Micros top = TimeRangeEdge(lo, hi, height, y);
        const Micros bottom = TimeRangeEdge(lo, hi, height, y + 1);
        // An empty or reversed range shows no scan: each line is filled with kNoRow and the result
        // is 0.
        const std::uint64_t shown =
            hi > lo ? TimeSpanScan(history, bottom, top, hold) : history.Total();
        if (shown == history.Total()) {
            std::fill(line, line + kSampleCount, kNoRow);
            continue;
        }
        // Tinted when any scan of the span (or the one held) lost the line.
        bool lost = false;
        // Walks back from the scan shown. That one counts even when it is held from before the
        // span, older ones only inside it. The test against First() ends the walk before n could
        // pass the oldest row.
        for (std::uint64_t n = shown;; --n) {
            const HistoryRow& row = *history.At(n);
            if (n != shown && row.time <= bottom)
                break;
            lost = lost || row.lineLost;
            if (lost || n == history.First())
                break;
        }
        RenderRow(*history.At(shown), layer, lost, line);
        ++drawn;
    }
    return drawn;
}

} // namespace station::ccd
