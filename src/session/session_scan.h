// A session file walked at the speed it can be read: the same rows, in the
// same order, with the same times, warnings and error as SessionReader
// gives, for readers that take every row of a long recording (the review's
// index).
//
// The file is read in large blocks cut at line ends; worker threads take
// the rows of each block apart in place (the common row, unquoted and
// without escapes, never copied; notes and any other row through the
// reader's own CheckRow and RecordReader, so their decoding and their
// errors are the reader's), and the calling thread merges the blocks in
// file order. The
// order rules are the reader's: a row whose time goes back is taken at the
// latest time before it (notes keep theirs), a row later than kMaxRowTime
// is left out, each with one warning counting the rows like it; a last line
// without its line end is left out with a warning; the first malformed row
// ends the walk. Only the bytes the file had when it was opened are read.
// A quoted field that runs across a line end (which the station never
// writes) makes the walk go on from that row one record at a time, as the
// reader does; so does a line longer than the line cap.
//
// Memory: the blocks in flight (four more than the workers) and the parts
// made of them, whatever the file's size.
#pragma once

#include "session/session_file.h"
#include "text/translatable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace station::session {

// One row as SessionReader gives it; key and value are its decoded bytes,
// valid during the call that hands the row over.
struct RowRef {
    Micros time = 0;
    Direction direction = Direction::Rx;
    RowStatus status = RowStatus::Ok;
    std::string_view key;
    std::string_view value;
};

// What the rows of one block go to. Filled on one thread at a time.
class ScanPart {
public:
    virtual ~ScanPart() = default;
    virtual void Row(const RowRef& row) = 0;
    // Several rows in their order, as the scan hands out the common ones (a
    // part that takes many rows takes them here without a call each).
    virtual void Rows(std::span<const RowRef> rows) {
        for (const RowRef& row : rows)
            Row(row);
    }
};

// The reader's side of a scan.
class ScanSink {
public:
    virtual ~ScanSink() = default;
    // A fresh part for one block's rows. Called on the scan's worker
    // threads, several at once, and on the merging thread.
    virtual std::unique_ptr<ScanPart> NewPart() = 0;
    // A block's rows, in file order: every part made is either merged here
    // once, on the thread that called the scan, or dropped (the walk ended
    // before it, or its block was read again). False ends the walk
    // (ScanResult::stopped).
    virtual bool Merge(ScanPart& part) = 0;
};

struct ScanOptions {
    // Worker threads; 0 for one a core, at most 8.
    std::size_t threads = 0;
    // The bytes of a block (at least 64; a line longer than a block is read
    // on into the same block).
    std::size_t blockBytes = std::size_t(8) << 20;
    // As SessionReader's: the words of the warnings and the header's errors.
    text::TranslateText translate = text::Untranslated;
    // Looked at before each block is merged.
    const std::atomic<bool>* cancel = nullptr;
    // Progress: the file's size at open, and the bytes of the blocks merged.
    std::atomic<std::uint64_t>* size = nullptr;
    std::atomic<std::uint64_t>* bytesRead = nullptr;
};

struct ScanResult {
    std::vector<ReadIssue> warnings;
    std::optional<ReadIssue> error;
    bool cancelled = false;
    bool stopped = false; // a Merge returned false
};

// Walks the file at `path`; a file that cannot be opened is an error at
// line 0 naming it, as the reader's.
ScanResult ScanSessionFile(const std::string& path, ScanSink& sink,
                           const ScanOptions& options = {});
// The same walk over text held in memory (which must outlive the call).
ScanResult ScanSessionText(std::string_view text, ScanSink& sink, const ScanOptions& options = {});

} // namespace station::session
