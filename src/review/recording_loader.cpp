#include "review/recording_loader.h"

#include "ccd/ccd_history.h"
#include "review/review_index.h"

#include <limits>

#include <chrono>

namespace station::review {

namespace {

// Rows, or bytes, between two looks at the cancel request and two progress
// reports, whichever comes first: cheap against reading them, and a few
// milliseconds at most whether the rows are short or up to the line cap.
constexpr unsigned kRowsPerStep = 4096;
constexpr std::uint64_t kBytesPerStep = 1 << 20;
// After a cancel the levels of what was read are built for at most this
// long (the fields they did not reach are left out), so that a cancel near
// the end of a long file, or during the build, is honoured as soon.
constexpr std::chrono::milliseconds kBuildAfterCancel{250};

// The reader's context for translation: the warnings read alike.
constexpr const char* kContext = "SessionReader";

} // namespace

std::vector<std::string> LoadResult::Messages() const {
    std::vector<std::string> out;
    for (const session::ReadIssue& w : warnings)
        out.push_back(session::FormatIssue(path, w));
    if (error)
        out.push_back(session::FormatIssue(path, *error));
    return out;
}

LoadResult LoadRecording(const std::string& path, LoadControl& control, ccd::RecordingHistory* ccd,
                         text::TranslateText translate) {
    LoadResult result;
    result.path = path;
    result.recording = std::make_unique<Recording>();
    session::SessionReader reader(path, translate);
    control.size.store(reader.Size(), std::memory_order_relaxed);
    session::SessionRow row;
    unsigned untilStep = kRowsPerStep;
    std::uint64_t stepBytes = kBytesPerStep;
    for (;;) {
        const session::SessionReader::Step step = reader.Next(row);
        if (step == session::SessionReader::Step::End)
            break;
        if (step == session::SessionReader::Step::Error) {
            result.error = reader.Error();
            break;
        }
        result.recording->Add(row, {reader.Offset(), reader.Line()});
        if (ccd != nullptr)
            ccd->Add(row);
        if (--untilStep == 0 || reader.BytesRead() >= stepBytes) {
            untilStep = kRowsPerStep;
            stepBytes = reader.BytesRead() + kBytesPerStep;
            control.bytesRead.store(reader.BytesRead(), std::memory_order_relaxed);
            if (control.cancel.load(std::memory_order_relaxed) ||
                reader.BytesRead() >= control.stopAt.load(std::memory_order_relaxed)) {
                result.cancelled = true;
                break;
            }
        }
    }
    control.bytesRead.store(reader.BytesRead(), std::memory_order_relaxed);
    if (result.cancelled && control.abandon.load(std::memory_order_relaxed))
        return result;
    std::optional<std::chrono::steady_clock::time_point> cancelSeen;
    const std::size_t leftOut = result.recording->Finish([&control, &cancelSeen] {
        if (!control.cancel.load(std::memory_order_relaxed))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (!cancelSeen)
            cancelSeen = now;
        return control.abandon.load(std::memory_order_relaxed) ||
               now - *cancelSeen >= kBuildAfterCancel;
    });
    if (leftOut != 0 && control.abandon.load(std::memory_order_relaxed))
        return result;
    if (leftOut != 0) {
        result.cancelled = true;
        result.fieldsLeftOut = leftOut;
    }
    if (ccd != nullptr)
        ccd->Finish();
    result.warnings = reader.Warnings();
    if (leftOut != 0)
        result.warnings.push_back(
            {0, text::Substitute(
                    translate(kContext, QT_TRANSLATE_NOOP("SessionReader",
                                                          "cancelled while the view was prepared: "
                                                          "%1 fields left out")),
                    {std::to_string(leftOut)})});
    if (!result.cancelled && !result.error && reader.Grown())
        result.warnings.push_back(
            {0, text::Substitute(
                    translate(kContext, QT_TRANSLATE_NOOP("SessionReader",
                                                          "the file grew while it was read: "
                                                          "only the %1 bytes it had when it "
                                                          "was opened are shown; open it again "
                                                          "for the rest")),
                    {std::to_string(reader.Size())})});
    return result;
}

LoadResult LoadIndexed(const std::string& path, const std::string& indexRoot, LoadControl& control,
                       ccd::RecordingHistory* ccd, text::TranslateText translate, bool* built) {
    IndexResult opened = OpenIndex(path, indexRoot, control);
    if (built != nullptr)
        *built = opened.built;
    if (opened.cancelled) {
        if (control.abandon.load(std::memory_order_relaxed)) {
            LoadResult result;
            result.path = path;
            result.recording = std::make_unique<Recording>();
            result.cancelled = true;
            return result;
        }
        // What the build had read, shown as a whole-file load shows it.
        control.stopAt.store(std::max<std::uint64_t>(1, control.bytesRead.load()));
        control.cancel.store(false);
        LoadResult result = LoadRecording(path, control, ccd, translate);
        result.cancelled = true;
        return result;
    }
    if (opened.index == nullptr) {
        LoadResult result = LoadRecording(path, control, ccd, translate);
        if (opened.error && !result.error)
            result.warnings.push_back(*opened.error);
        return result;
    }
    LoadResult result;
    result.path = path;
    result.warnings = std::move(opened.warnings);
    result.error = std::move(opened.error);
    if (!opened.notice.empty())
        result.warnings.push_back({0, opened.notice});
    if (ccd != nullptr) {
        // The history's rows as the index keeps them: the recording is not
        // read again for its scans.
        ccd->Restore(opened.index->CcdRows(), opened.index->CcdMalformed());
        opened.index->ReleasePages();
    }
    result.recording = Recording::OnIndex(std::move(opened.index));
    return result;
}

std::optional<std::string> ReadMarkerPayload(const std::string& path, RowPlace place,
                                             std::string& error) {
    session::SessionReader reader(path);
    session::SessionRow row;
    // A file that cannot be opened fails its first step at line 0.
    if (place.line >= 2)
        reader.Seek(place.offset, place.line);
    const session::SessionReader::Step step = reader.Next(row);
    if (step == session::SessionReader::Step::Error) {
        error = session::FormatIssue(path, reader.Error());
        return std::nullopt;
    }
    if (step != session::SessionReader::Step::Row || row.direction != session::Direction::Tx ||
        reader.Line() != place.line) {
        error = session::FormatIssue(path, {place.line, "no frame sent here (the file changed?)"});
        return std::nullopt;
    }
    return session::RowPayload(row);
}

std::optional<std::string> FindSentPayload(const std::string& path, Micros t,
                                           std::string_view start, std::string& error) {
    session::SessionReader reader(path);
    session::SessionRow row;
    Micros end = 0;
    for (;;) {
        const session::SessionReader::Step step = reader.Next(row);
        if (step == session::SessionReader::Step::Error) {
            error = session::FormatIssue(path, reader.Error());
            return std::nullopt;
        }
        if (step == session::SessionReader::Step::End)
            break;
        end = std::max(end, row.time);
        if (end > t)
            break;
        if (end == t && row.direction == session::Direction::Tx) {
            std::string payload = session::RowPayload(row);
            if (std::string_view(payload).substr(0, start.size()) == start)
                return payload;
        }
    }
    error = session::FormatIssue(path, {0, "no frame sent at that time (the file changed?)"});
    return std::nullopt;
}

} // namespace station::review
