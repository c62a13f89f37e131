#include "session/recorder.h"

#include "files/regular_file.h"
#include "protocol/field_table.h"

#include "session/session_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace station::session {

namespace {

// One event in a chunk: this header, then the key bytes, then the value
// bytes (for every kind but Received, the event's bytes).
struct RecordHeader {
    std::uint8_t kind; // a TapEvent::Kind, kStateRecord or kNoteRecord
    Micros time;       // since recording started
    std::uint32_t keySize;
    std::uint32_t valueSize;
};
constexpr std::size_t kHeaderBytes = 1 + sizeof(Micros) + 2 * sizeof(std::uint32_t);
// The records of a numbered field's text and of a note, beside the tap's
// kinds.
constexpr std::uint8_t kStateRecord = 0xFF;
constexpr std::uint8_t kNoteRecord = 0xFE;
static_assert(sizeof(TapEvent::Kind) == 1);

// The writer hands its text to the system in blocks of about this size, and
// whenever it has caught up.
constexpr std::size_t kWriteBytes = 256 * 1024;
// While rows flow, the writer looks for sealed chunks this often by itself
// (a chunk of the default size holds a few milliseconds of a flood).
constexpr std::chrono::milliseconds kPollInterval{1};
// Chunks kept for reuse instead of freed.
constexpr std::size_t kSpareChunks = 4;

// Repeats short writes and writes interrupted by a signal until all bytes are out. On failure
// `written` still tells how many got through, which WriteOut() needs to count whole rows.
bool WriteAll(int fd, std::string_view bytes, std::size_t& written, int& error) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Drops [data, data + size) from this core's caches. A chunk is filled again
// by the window thread; lines this thread still held would each have to be
// fetched back from here on the window thread's store, where lines from
// memory come ahead of the stores by the prefetcher.
void ForgetLines(const char* data, std::size_t size) {
#if defined(__x86_64__) || defined(__i386__)
    for (std::size_t i = 0; i < size; i += 64)
        _mm_clflush(data + i);
    if (size > 0)
        _mm_clflush(data + size - 1); // the last line, when data is not at a line's start
#else
    (void)data;
    (void)size;
#endif
}

} // namespace

// A block of records. The window thread fills it and publishes how far with
// `committed`; `sealed` says it will not grow any more.
struct Recorder::Chunk {
    // The memory is left uninitialised; only bytes below `committed` may be read.
    explicit Chunk(std::size_t size) : data(new char[size]), capacity(size) {}
    std::unique_ptr<char[]> data;
    std::size_t capacity;
    std::size_t fill = 0; // window thread only
    std::atomic<std::size_t> committed{0};
    std::atomic<bool> sealed{false};
};

Recorder::Recorder(RecorderOptions options) : options_(options) {}

Recorder::~Recorder() {
    // A thread still joinable when its object is destroyed would end the program.
    Stop();
}

void Recorder::Start(SessionTap& tap, const std::string& path) {
    // Refused before the file is opened, so a second start never touches its path.
    if (tap_ != nullptr)
        throw std::logic_error("already recording to '" + path_ + "'");
    // Never blocks on a FIFO, never writes a device: a regular file only.
    files::OpenedFile opened = files::OpenRegularForWriting(path);
    // The opener's message is taken to begin with the path and two separator characters; they are
    // cut off because the path is already named here.
    if (!opened.fd)
        throw std::runtime_error("cannot record to '" + path +
                                 "': " + opened.error.substr(path.size() + 2));
    Start(tap, std::move(opened.fd), path);
}

void Recorder::Start(SessionTap& tap, files::UniqueFd owned, const std::string& path) {
    if (tap_ != nullptr)
        throw std::logic_error("already recording to '" + path_ + "'");
    const int fd = owned.release();
    std::string header(kSessionHeader);
    header.push_back('\n');
    std::size_t written = 0;
    int error = 0;
    if (!WriteAll(fd, header, written, error)) {
        ::close(fd);
        throw std::runtime_error("cannot record to '" + path + "': " + std::strerror(error));
    }
    fd_ = fd;
    path_ = path;
    current_ = nullptr;
    offered_ = droppedBehind_ = 0;
    dropping_ = false;
    final_ = {};
    stop_ = false;
    queuedBytes_ = 0;
    writeError_.clear();
    written_ = 0;
    lostOnWrite_ = 0;
    failed_ = false;
    outSize_ = 0;
    origin_ = tap.Now();
    tap.Subscribe(this);
    tap_ = &tap;
    writer_ = std::thread([this] { WriterLoop(); });
}

RecorderStats Recorder::Stop() {
    if (tap_ == nullptr)
        return final_;
    // First, so that no event is appended to a chunk that is about to be sealed.
    tap_->Unsubscribe(this);
    {
        // Both changes happen under the lock so that the writer cannot miss them between testing
        // its wait condition and going to sleep. The last chunk must be sealed, or the writer
        // would never remove it and join() would hang.
        std::lock_guard lock(mutex_);
        if (current_ != nullptr)
            current_->sealed.store(true, std::memory_order_release);
        stop_ = true;
    }
    wake_.notify_one();
    writer_.join();
    current_ = nullptr;
    // A failing close can be the first news of lost data, but an earlier write error is kept as
    // the cause.
    if (::close(fd_) != 0 && writeError_.empty())
        writeError_ = std::strerror(errno);
    fd_ = -1;
    // Taken while tap_ is still set, since Stats() returns the old final_ once it is null. The
    // writer has been joined, so the counts are complete.
    final_ = Stats();
    final_.behind = false;
    tap_ = nullptr;
    return final_;
}

// For the window thread only: the offered and dropped counts and dropping_ are plain members that
// Append() changes. While recording, rows may be offered but neither written nor lost yet: 100
// offered, 90 written and 3 lost leaves 7 on their way.
RecorderStats Recorder::Stats() const {
    if (tap_ == nullptr)
        return final_;
    RecorderStats s;
    s.rowsOffered = offered_;
    s.rowsWritten = written_.load();
    s.rowsLost = droppedBehind_ + lostOnWrite_.load();
    s.behind = dropping_;
    std::lock_guard lock(mutex_);
    s.writeError = writeError_;
    return s;
}

void Recorder::OnTapEvent(const TapEvent& e) {
    if (e.kind == TapEvent::Kind::Note) {
        WriteNote(e.bytes, e.time);
        return;
    }
    const bool received = e.kind == TapEvent::Kind::Received;
    Append(static_cast<std::uint8_t>(e.kind), e.time - origin_,
           received ? e.key : std::string_view(), received ? e.value : e.bytes);
}

void Recorder::WriteState(const FieldTexts& fields) {
    if (tap_ == nullptr)
        return;
    // Read once, so all the fields of one snapshot carry the same time.
    const Micros now = tap_->Now() - origin_;
    for (const auto& [key, text] : fields)
        Append(kStateRecord, now, key, text);
}

void Recorder::WriteNote(std::string_view text, Micros at) {
    if (tap_ == nullptr)
        return;
    Append(kNoteRecord, std::max<Micros>(at - origin_, 0), {}, text);
}

void Recorder::Append(std::uint8_t kind, Micros time, std::string_view key,
                      std::string_view value) {
    // Counted before room is looked for, so dropped rows are included.
    ++offered_;
    const std::size_t need = kHeaderBytes + key.size() + value.size();
    // A record is never split over two chunks, which lets Format() walk whole records. A chunk
    // with too little room left is sealed even if a smaller record would still fit.
    if (current_ == nullptr || current_->capacity - current_->fill < need) {
        if (current_ != nullptr)
            SealCurrent();
        current_ = NewChunk(need);
        // While current_ stays null each event tries again, so recording resumes, and dropping_
        // clears, with the first event that gets a chunk.
        dropping_ = current_ == nullptr;
        if (dropping_) {
            ++droppedBehind_;
            return;
        }
    }
    char* p = current_->data.get() + current_->fill;
    const RecordHeader h{kind, time, static_cast<std::uint32_t>(key.size()),
                         static_cast<std::uint32_t>(value.size())};
    // Copied bytewise because records follow each other without alignment.
    std::memcpy(p, &h.kind, sizeof h.kind);
    std::memcpy(p + 1, &h.time, sizeof h.time);
    std::memcpy(p + 9, &h.keySize, sizeof h.keySize);
    std::memcpy(p + 13, &h.valueSize, sizeof h.valueSize);
    // An empty view may hold no pointer at all, which memcpy must not get.
    if (!key.empty())
        std::memcpy(p + kHeaderBytes, key.data(), key.size());
    if (!value.empty())
        std::memcpy(p + kHeaderBytes + key.size(), value.data(), value.size());
    current_->fill += need;
    // Published only after all the record's bytes are in place; the writer's acquire load then
    // sees them whole. The writer is not woken for each event: it finds the record on its next
    // pass, at the latest when its wait times out.
    current_->committed.store(current_->fill, std::memory_order_release);
}

// Returns a chunk already queued, or null when the limit is reached. The queue owns it, and the
// pointer stays good until the chunk is sealed, because the writer removes only sealed ones.
Recorder::Chunk* Recorder::NewChunk(std::size_t atLeast) {
    const std::size_t size = std::max(options_.chunkBytes, atLeast);
    // Checked without the lock first: while the writer is behind, every
    // event comes here.
    const std::size_t queued = queuedBytes_.load(std::memory_order_relaxed);
    // An empty queue accepts any size, or a record larger than the limit could never be stored.
    // With a limit of 10 and chunks of 4, the third is refused (8 + 4 > 10). A stale count can
    // only be too high, since this thread does all the adding, so the limit still holds.
    if (queued > 0 && queued + size > options_.maxPendingBytes)
        return nullptr;
    std::lock_guard lock(mutex_);
    std::unique_ptr<Chunk> chunk;
    // Spares all have the standard size; an oversized record gets a chunk of its own. Relaxed
    // stores suffice for the reset, as the push under the lock publishes the chunk.
    if (size == options_.chunkBytes && !spare_.empty()) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
        chunk->fill = 0;
        chunk->committed.store(0, std::memory_order_relaxed);
        chunk->sealed.store(false, std::memory_order_relaxed);
    } else {
        chunk = std::make_unique<Chunk>(size);
    }
    Chunk* raw = chunk.get();
    queue_.push_back(std::move(chunk));
    queuedBytes_.fetch_add(size, std::memory_order_relaxed);
    return raw;
}

void Recorder::SealCurrent() {
    bool wake = false;
    {
        // Under the lock: the writer checks `sealed` in its wait condition.
        std::lock_guard lock(mutex_);
        current_->sealed.store(true, std::memory_order_release);
        wake = resting_;
    }
    // A writer that is working comes back by itself within kPollInterval;
    // only a resting one is woken, so that a flood costs the window thread no
    // wake-up call per chunk.
    if (wake)
        wake_.notify_one();
    current_ = nullptr;
}

void Recorder::WriterLoop() {
    // A pipe closed at the far end is a write error here, not a signal that
    // ends the station.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Where the writer and the window thread share a core (a busy machine),
    // the window thread comes first: the writer has room to fall behind.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);

    // The writer reads a chunk only once it is sealed: the window thread
    // fills memory that no other core touches, and each chunk is handed over
    // once, not row by row (a writer following each row's publication pulls
    // the lines being filled away from the window thread, which then waits
    // for them on its next store). The part of an unsealed chunk published
    // so far is taken once a flush interval, so that a slow stream still
    // reaches the system within it.
    using Clock = std::chrono::steady_clock;
    std::size_t consumed = 0; // of the front chunk
    std::uint64_t rows = 0;   // formatted into out_, not yet written
    Clock::time_point due = Clock::now() + options_.flushInterval;
    bool worked = false; // formatted a sealed chunk since the last wait
    for (;;) {
        Chunk* chunk = nullptr;
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            if (!queue_.empty())
                chunk = queue_.front().get();
            stopping = stop_;
        }
        if (chunk != nullptr && chunk->sealed.load(std::memory_order_acquire)) {
            // Sealed: `committed` is final.
            const std::size_t committed = chunk->committed.load(std::memory_order_acquire);
            rows += Format(chunk->data.get() + consumed, chunk->data.get() + committed);
            ForgetLines(chunk->data.get(), committed);
            if (outSize_ >= kWriteBytes) {
                WriteOut(rows);
                rows = 0;
            }
            std::lock_guard lock(mutex_);
            std::unique_ptr<Chunk> done = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_.fetch_sub(done->capacity, std::memory_order_relaxed);
            if (done->capacity == options_.chunkBytes && spare_.size() < kSpareChunks)
                spare_.push_back(std::move(done));
            consumed = 0;
            worked = true;
            continue;
        }
        // Caught up with the sealed chunks.
        const Clock::time_point now = Clock::now();
        if (chunk != nullptr && now >= due) {
            const std::size_t committed = chunk->committed.load(std::memory_order_acquire);
            rows += Format(chunk->data.get() + consumed, chunk->data.get() + committed);
            consumed = committed;
        }
        // What is formatted goes to the system now.
        if (rows > 0) {
            WriteOut(rows);
            rows = 0;
        }
        if (now >= due)
            due = now + options_.flushInterval;
        // Stop seals the last chunk before it asks: an empty queue is all.
        if (stopping && chunk == nullptr)
            return;
        std::unique_lock lock(mutex_);
        if (worked) {
            // A stream is flowing: look again shortly, unasked.
            wake_.wait_until(lock, std::min(due, now + kPollInterval),
                             [&] { return stop_ != stopping; });
        } else {
            resting_ = true;
            wake_.wait_until(lock, due, [&] {
                return stop_ != stopping ||
                       (!queue_.empty() && queue_.front()->sealed.load(std::memory_order_acquire));
            });
            resting_ = false;
        }
        worked = false;
    }
}

std::uint64_t Recorder::Format(const char* p, const char* end) {
    std::uint64_t rows = 0;
    while (p < end) {
        RecordHeader h{};
        std::memcpy(&h.kind, p, sizeof h.kind);
        std::memcpy(&h.time, p + 1, sizeof h.time);
        std::memcpy(&h.keySize, p + 9, sizeof h.keySize);
        std::memcpy(&h.valueSize, p + 13, sizeof h.valueSize);
        const std::string_view key(p + kHeaderBytes, h.keySize);
        const std::string_view value(p + kHeaderBytes + h.keySize, h.valueSize);
        p += kHeaderBytes + h.keySize + h.valueSize;
        ++rows;
        if (failed_)
            continue; // counted as lost by WriteOut
        if (h.kind == kStateRecord) {
            Row(h.time, Direction::State, key, value, RowStatus::Ok);
            continue;
        }
        if (h.kind == kNoteRecord) {
            Row(h.time, Direction::Note, {}, value, RowStatus::Ok);
            continue;
        }
        switch (static_cast<TapEvent::Kind>(h.kind)) {
        case TapEvent::Kind::Received:
            Row(h.time, Direction::Rx, key, value, RowStatus::Ok);
            break;
        case TapEvent::Kind::Rejected:
            Row(h.time, Direction::Rx, {}, value, RowStatus::Rejected);
            break;
        case TapEvent::Kind::Sent: {
            const SplitPayload s = SplitTxPayload(value);
            Row(h.time, Direction::Tx, s.key, s.value, RowStatus::Ok);
            break;
        }
        case TapEvent::Kind::Connected:
            Row(h.time, Direction::Link, {}, value, RowStatus::Connected);
            break;
        case TapEvent::Kind::Closed:
            Row(h.time, Direction::Link, {}, value, RowStatus::Closed);
            break;
        case TapEvent::Kind::Note: // written as kNoteRecord
            break;
        }
    }
    return rows;
}

void Recorder::Row(Micros time, Direction direction, std::string_view key, std::string_view value,
                   RowStatus status) {
    // A row of plain or merely quoted fields (every rx and state row of the
    // telemetry) is written here in place; any other goes through AppendRow.
    // Both write the same bytes.
    const FieldForm keyForm = FieldFormOf(key);
    const FieldForm valueForm =
        direction == Direction::Note ? FieldForm::Escaped : FieldFormOf(value);
    const bool fast = keyForm != FieldForm::Escaped && valueForm != FieldForm::Escaped;
    if (!fast) {
        slow_.clear();
        AppendRow(slow_, time, direction, key, value, status);
    }
    const std::string_view dir = DirectionName(direction);
    const std::string_view st = StatusName(status);
    // The time is at most 20 digits, a point and 6 decimals; then four
    // commas, four quotes and the line end.
    const std::size_t need =
        fast ? 27 + dir.size() + key.size() + value.size() + st.size() + 9 : slow_.size();
    if (out_.size() - outSize_ < need)
        out_.resize(std::max(2 * out_.size(), outSize_ + need + kWriteBytes));
    char* const start = out_.data() + outSize_;
    if (!fast) {
        std::memcpy(start, slow_.data(), slow_.size());
        outSize_ += slow_.size();
        return;
    }
    // As AppendTime writes it.
    const Micros t = std::max<Micros>(time, 0);
    char* p = std::to_chars(start, start + 20, t / 1'000'000).ptr;
    *p++ = '.';
    Micros frac = t % 1'000'000;
    for (int i = 5; i >= 0; --i) {
        p[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    p += 6;
    const auto put = [&p](std::string_view text) {
        if (!text.empty())
            std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    const auto field = [&](std::string_view bytes, FieldForm form) {
        if (form == FieldForm::Quoted)
            *p++ = '"';
        put(bytes);
        if (form == FieldForm::Quoted)
            *p++ = '"';
    };
    *p++ = ',';
    put(dir);
    *p++ = ',';
    field(key, keyForm);
    *p++ = ',';
    field(value, valueForm);
    *p++ = ',';
    put(st);
    *p++ = '\n';
    outSize_ += static_cast<std::size_t>(p - start);
}

void Recorder::WriteOut(std::uint64_t rows) {
    if (failed_) {
        lostOnWrite_.fetch_add(rows);
        outSize_ = 0;
        return;
    }
    std::size_t written = 0;
    int error = 0;
    if (WriteAll(fd_, std::string_view(out_.data(), outSize_), written, error)) {
        written_.fetch_add(rows);
    } else {
        // The rows whose line end reached the file count as written.
        const auto whole = static_cast<std::uint64_t>(
            std::count(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(written), '\n'));
        written_.fetch_add(whole);
        lostOnWrite_.fetch_add(rows - whole);
        failed_ = true;
        std::lock_guard lock(mutex_);
        writeError_ = std::strerror(error);
    }
    outSize_ = 0;
}

Recorder::FieldTexts
NumberedFieldTexts(const std::function<std::string(std::string_view key)>& textOf) {
    Recorder::FieldTexts fields;
    fields.reserve(station::protocol::FieldTable().size());
    // One entry for each row of the table, in its order, also where the text is empty.
    for (const station::protocol::FieldSpec& f : station::protocol::FieldTable())
        fields.emplace_back(f.key, textOf(f.key));
    return fields;
}

std::string RecordingStateNotice(const RecorderStats& stats, const std::string& path,
                                 text::TranslateText translate) {
    using text::Substitute;
    constexpr const char* kContext = "Notice";
    // The cases go from worst to mildest and the first match wins: a write error hides falling
    // behind, which hides past losses.
    if (!stats.writeError.empty())
        return Substitute(translate(kContext, QT_TRANSLATE_NOOP("Notice", "recording to %1 failed: "
                                                                          "%2; every further row "
                                                                          "is lost")),
                          {path, stats.writeError});
    if (stats.behind)
        return Substitute(translate(kContext, QT_TRANSLATE_NOOP("Notice", "recording to %1 falls "
                                                                          "behind: rows are being "
                                                                          "lost")),
                          {path});
    // The count never falls during a recording, so after any loss this stays the answer whenever
    // the writer keeps up.
    if (stats.rowsLost > 0)
        return Substitute(translate(kContext, QT_TRANSLATE_NOOP("Notice", "recording to %1 caught "
                                                                          "up; %2 rows lost so "
                                                                          "far")),
                          {path, std::to_string(stats.rowsLost)});
    // Empty means there is nothing to tell, and the window then posts no notice.
    return {};
}

std::string RecordingStoppedNotice(const RecorderStats& stats, const std::string& path,
                                   text::TranslateText translate) {
    using text::Substitute;
    constexpr const char* kContext = "Notice";
    // The losses and the error are appended only where they exist, as in "recording stopped: a.csv
    // holds 90 rows, 10 rows lost (No space left on device)".
    std::string text =
        Substitute(translate(kContext, QT_TRANSLATE_NOOP("Notice", "recording stopped: %1 holds %2 "
                                                                   "rows")),
                   {path, std::to_string(stats.rowsWritten)});
    if (stats.rowsLost > 0)
        text += Substitute(translate(kContext, QT_TRANSLATE_NOOP("Notice", ", %1 rows lost")),
                           {std::to_string(stats.rowsLost)});
    if (!stats.writeError.empty())
        text += " (" + stats.writeError + ")";
    return text;
}

} // namespace station::session
