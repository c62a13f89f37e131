// The recorder: a tap subscriber that writes the session to a session file
// (session/session_file.h) from a writer thread of its own.
//
// On the window thread each event costs one copy of its bytes into a chunk
// of memory and one atomic store that publishes it; nothing there waits for
// the writer, and nothing there touches memory the writer is reading. The
// writer thread takes each chunk whole once it is full (and what is
// published of the one being filled once a flushInterval), formats the rows
// and writes them, and hands the text to the system at least every
// flushInterval, so that a station killed hard loses at most that much and
// leaves a file whose rows all read (perhaps but a cut-off last line).
//
// Nothing is dropped silently: when more than maxPendingBytes wait for the
// writer (it falls behind), new rows are counted as lost until it catches
// up; when a write fails (disk full, a pipe closed), that row and every later
// one are counted as lost and the error is kept. Stats() tells both.
#pragma once

#include "files/regular_file.h"
#include "session/session_file.h"
#include "session/session_tap.h"
#include "text/translatable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace station::session {

struct RecorderOptions {
    std::size_t chunkBytes = std::size_t{1} << 20;
    std::size_t maxPendingBytes = std::size_t{64} << 20;
    std::chrono::milliseconds flushInterval{200};
};

struct RecorderStats {
    std::uint64_t rowsOffered = 0; // events the tap handed over
    std::uint64_t rowsWritten = 0; // rows that reached the file
    std::uint64_t rowsLost = 0;    // rows dropped: writer behind, or after a write error
    bool behind = false;           // rows are being dropped because the writer is behind
    std::string writeError;        // the first write error, or empty
};

class Recorder : public TapSubscriber {
public:
    explicit Recorder(RecorderOptions options = {});
    ~Recorder() override; // Stop()
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates (or truncates) `path`, writes the header line, subscribes to
    // `tap` and starts the writer; rows are timed from this moment. Throws
    // std::runtime_error naming the file when it cannot be created or
    // written, and std::logic_error while already recording. Only a regular
    // file is recorded to, and the open never waits: a FIFO or a device is
    // refused ("not a regular file").
    void Start(SessionTap& tap, const std::string& path);
    // As Start, to a descriptor the caller opened (blocking writes), which
    // the recorder closes; `path` names it in errors and Path().
    void Start(SessionTap& tap, files::UniqueFd owned, const std::string& path);

    // Unsubscribes, lets the writer write every row taken so far and closes
    // the file. Returns the final figures; does nothing more when not
    // recording (it may be called any number of times).
    RecorderStats Stop();

    bool Recording() const noexcept { return tap_ != nullptr; }
    const std::string& Path() const noexcept { return path_; }
    // The figures now (window thread).
    RecorderStats Stats() const;

    void OnTapEvent(const TapEvent& event) override;

    // One `state` row per (key, text) pair, in their order, timed now: what
    // each numbered field shows, so that the file tells which tuning its
    // rows were made with. Window thread; nothing when not recording. The
    // rows are offered and counted as any tap event's.
    using FieldTexts = std::vector<std::pair<std::string, std::string>>;
    void WriteState(const FieldTexts& fields);
    // One `note` row with `text` (bytes): a line the operator wrote about
    // the run, at tap time `at` (when the note was begun, which may be
    // before rows already written). Window thread; nothing when not
    // recording.
    void WriteNote(std::string_view text, Micros at);

private:
    // Copies one record into the current chunk (window thread).
    void Append(std::uint8_t kind, Micros time, std::string_view key, std::string_view value);
    struct Chunk;
    Chunk* NewChunk(std::size_t atLeast);
    void SealCurrent();
    void WriterLoop();
    // Formats the records of [p, end) into out_; returns the rows.
    std::uint64_t Format(const char* p, const char* end);
    // Appends one row to out_ as AppendRow writes it.
    void Row(Micros time, Direction direction, std::string_view key, std::string_view value,
             RowStatus status);
    // Writes out_ (a whole number of rows) to the file.
    void WriteOut(std::uint64_t rows);

    RecorderOptions options_;
    SessionTap* tap_ = nullptr;
    std::string path_;
    int fd_ = -1;
    Micros origin_ = 0;

    // Window thread only.
    Chunk* current_ = nullptr;
    std::uint64_t offered_ = 0;
    std::uint64_t droppedBehind_ = 0;
    bool dropping_ = false;
    RecorderStats final_;

    // Shared: the chunks in order (the window thread fills the last one),
    // spare chunks for reuse, and the stop request; guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Chunk>> queue_;
    std::vector<std::unique_ptr<Chunk>> spare_;
    bool stop_ = false;
    bool resting_ = false; // the writer waits for a sealed chunk to wake it
    std::atomic<std::size_t> queuedBytes_{0};
    std::string writeError_;

    // Writer thread's, read by Stats() through the atomics.
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> lostOnWrite_{0};
    bool failed_ = false;
    // The formatted text is out_'s first outSize_ bytes: out_ is grown but
    // never shrunk, so that a row of plain fields is written in place with
    // no check or fill per field.
    std::string out_;
    std::size_t outSize_ = 0;
    std::string slow_; // a row with escapes, quotes or a note
    std::thread writer_;
};

// Every numbered field of the station (protocol/field_table.h, in its
// order) with its text as `textOf` gives it (the field's bytes): what
// Recorder::WriteState takes at the start of a recording and after every
// (re)connect.
Recorder::FieldTexts
NumberedFieldTexts(const std::function<std::string(std::string_view key)>& textOf);

// The notice of a recording's state while it runs, or empty when there is
// nothing to tell: the writer falling behind, catching up again (with the
// rows lost so far) or failing. The text changes only with the state, so
// that the notice channel tells each change once. The words go through
// `translate` (as do those of RecordingStoppedNotice).
std::string RecordingStateNotice(const RecorderStats& stats, const std::string& path,
                                 text::TranslateText translate = text::Untranslated);

// The notice when a recording stops: how many rows the file holds, and how
// many were lost. The figures come last, where a log line scrolled to its
// end shows them.
std::string RecordingStoppedNotice(const RecorderStats& stats, const std::string& path,
                                   text::TranslateText translate = text::Untranslated);

} // namespace station::session
