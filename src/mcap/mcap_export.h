// A recording file exported as an MCAP file: what robot-session mcap and the
// review's "Export as MCAP…" run. The recording is read row by row and the
// MCAP file written a chunk at a time, so memory stays bounded by the chunk
// whatever the file's size.
//
// The output is written to a temporary file beside it and renamed over it
// once whole: a failed, refused or cancelled export leaves no half file, and
// an existing file is replaced only whole and only with `force`. A FIFO, a
// device or a folder is never written, forced or not.
#pragma once

#include "session/session_file.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace station::mcap {

struct ExportOptions {
    bool force = false;
    std::string stationVersion;
    // Called now and then with the bytes read, the file's size and the rows.
    std::function<void(std::uint64_t read, std::uint64_t size, std::uint64_t rows)> progress;
    // Set from another thread to stop the export (nothing is left behind).
    const std::atomic<bool>* cancel = nullptr;
};

struct ExportResult {
    enum class Status : std::uint8_t {
        Done,
        BadInput,      // the recording cannot be read or is malformed
        OutputRefused, // the output exists (without force) or is no regular file
        WriteFailed,   // the output cannot be written
        Cancelled,
    };
    Status status = Status::Done;
    // What went wrong: "PATH:LINE: ..." for the input, else about the output.
    std::string error;
    // The reader's warnings (a cut-off last line), with their lines.
    std::vector<session::ReadIssue> warnings;
    // Where a cut-off recording's export ended; empty when it was whole.
    std::string cutOff;
    std::uint64_t rows = 0;
};

// Exports `input` to `output`; `recordingName` is what the file calls the
// recording (its metadata, the log entries' file), UTF-8.
ExportResult ExportSessionFile(const std::string& input, const std::string& output,
                               const std::string& recordingName, const ExportOptions& options);

} // namespace station::mcap
