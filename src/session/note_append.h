// A note written into a recording after the fact: the review's Ctrl+N
// appends one note row to the file it shows (a note row keeps its own time
// wherever it stands, so the end of the file is its place).
//
// The file is a record other tools read: it is written only when it is
// still the file that was read (its size and modification time as then),
// with one write of the whole row on a descriptor opened O_APPEND, and
// fsync'd before the note counts as written. A write that fails part way
// is cut back to the size the file had, so a reader never meets half a row.
#pragma once

#include "session/micros.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace station::session {

// What tells whether a file changed: its size and modification time.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`; nullopt with `error` set ("cannot read
// 'PATH': REASON") when it cannot be looked at.
std::optional<FileStamp> StampOf(const std::string& path, std::string& error);

// Whether the two names are one file (the same device and inode); false
// when either cannot be looked at.
bool SameFile(const std::string& a, const std::string& b);

struct NoteAppend {
    // Empty when the row was written; else why nothing was.
    std::string refused;
    // The file's stamp after the write (the next note's `expected`).
    FileStamp stamp;
    // The bytes written (a line end first when the file's last line had
    // none, then the row with its own).
    std::string written;
};

// Appends the note row of `text` (UTF-8) at `time` to the session file at
// `path`, whose stamp must still be `expected`. Writes nothing, and says
// why, when the file is gone or no regular file, is read-only (marked so,
// whoever runs the station, or not writable by it), changed since
// `expected` was taken, or ends in a line cut off part way through a row
// (a line end would make it a malformed row that stops every reader before
// the note). A last line that is a whole row but lacks its line end gets
// one before the note.
NoteAppend AppendNoteRow(const std::string& path, const FileStamp& expected, Micros time,
                         std::string_view text);

} // namespace station::session
