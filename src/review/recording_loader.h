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
    // Reading stops, as at a cancel, once this many bytes are read.
    std::atomic<std::uint64_t> stopAt{~std::uint64_t{0}};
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

// `path` read through its index under `indexRoot` (review/review_index.h:
// built first, on this thread, when there is none or the recording
// changed), into a recording that reads the mapped store; a second opening
// reads no row. Where the index can be neither read nor written, the whole
// file as LoadRecording reads it. A cancelled build keeps no index: what it
// had read is read again whole, as far as it got, and shown. `ccd`, when
// not null, is filled from the CCD history's rows the index keeps (a fresh
// one: the same rows LoadRecording gives it). `built`, when not null, tells
// whether the index was built.
LoadResult LoadIndexed(const std::string& path, const std::string& indexRoot, LoadControl& control,
                       ccd::RecordingHistory* ccd = nullptr,
                       text::TranslateText translate = text::Untranslated, bool* built = nullptr);

// The whole payload of the tx row at `place` of the file at `path` (a
// marker's, whose kept start is all the recording holds); nullopt with
// `error` set ("PATH:LINE: MESSAGE") when it cannot be read there, or the
// row there is no tx row (the file changed).
std::optional<std::string> ReadMarkerPayload(const std::string& path, RowPlace place,
                                             std::string& error);

// The whole payload of the first tx row of the file at `path` at time `t`
// (as the review clamps times: never before a row above it) whose payload
// begins with `start`: a marker of a recording read from its index, which
// keeps neither a row's place nor a long payload's size. The file is read
// up to that row. nullopt with `error` set when there is none.
std::optional<std::string> FindSentPayload(const std::string& path, Micros t,
                                           std::string_view start, std::string& error);

} // namespace station::review
