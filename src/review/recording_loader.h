// Loading a recording for review: the session file read with the streaming
// reader (session/session_file.h) into a Recording, on whatever thread
// calls it (the review window runs it on a worker thread of its own).
//
// The window thread follows and steers a load through LoadControl alone:
// the bytes read against the file's size, and a cancel request that the
// loader looks at every few thousand rows. A file that breaks off or has a
// malformed row keeps what was read before the flaw; the reader's warnings
// and error name the line.
//
// The same pass can build the recording's CCD history (its scans as image
// rows), so a file is read once for both.
#pragma once

#include "review/recording.h"
#include "session/session_file.h"
#include "text/translatable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace station::ccd {
class RecordingHistory;
}

namespace station::review {

struct LoadControl {
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<std::uint64_t> size{0};
    std::atomic<bool> cancel{false};
    // With cancel: nobody will look at the result (the window closes, the
    // station ends), so the levels of what was read are not built either.
    std::atomic<bool> abandon{false};
};

struct LoadResult {
    std::string path;
    // What was read: all of the file, or what came before an error or the
    // cancel. Never null.
    std::unique_ptr<Recording> recording;
    std::vector<session::ReadIssue> warnings;
    std::optional<session::ReadIssue> error;
    bool cancelled = false;
    // Fields read but left out by a cancel during the levels' build
    // (Recording::Finish); a warning says so.
    std::size_t fieldsLeftOut = 0;

    // The warnings and the error, each as "PATH:LINE: MESSAGE".
    std::vector<std::string> Messages() const;
};

// `ccd`, when not null, is given every row read as well (and finished with
// the recording); it is the caller's, and it is touched only by this call.
// `translate`: the words of the warnings (session::SessionReader's).
LoadResult LoadRecording(const std::string& path, LoadControl& control,
                         ccd::RecordingHistory* ccd = nullptr,
                         text::TranslateText translate = text::Untranslated);

// The whole payload of the tx row at `place` of the file at `path` (a
// marker's, whose kept start is all the recording holds); nullopt with
// `error` set ("PATH:LINE: MESSAGE") when it cannot be read there, or the
// row there is no tx row (the file changed).
std::optional<std::string> ReadMarkerPayload(const std::string& path, RowPlace place,
                                             std::string& error);

} // namespace station::review
