#include "mcap/mcap_export.h"

#include "files/regular_file.h"
#include "mcap/session_mcap.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace station::mcap {

namespace {

using session::SessionReader;
using session::SessionRow;
using Status = ExportResult::Status;

// The MCAP file's bytes into a descriptor; the first failed write is kept.
class FdSink final : public Sink {
public:
    FdSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    bool Write(const char* data, std::size_t size) override {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = "cannot write '" + path_ + "': " + std::strerror(n < 0 ? errno : EIO);
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    std::string Error() const override { return error_; }

private:
    int fd_;
    std::string path_;
    std::string error_;
};

ExportResult Failed(Status status, std::string error) {
    ExportResult r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

std::string InputError(const std::string& path, const session::ReadIssue& issue) {
    return issue.line == 0 ? issue.message : session::FormatIssue(path, issue);
}

// The temporary file beside `output`, created with the mode a new file gets.
struct TempFile {
    std::string path;
    files::UniqueFd fd;
    bool kept = false;
    explicit TempFile(const std::string& output) : path(output + ".XXXXXX") {
        fd = files::UniqueFd(::mkstemp(path.data()));
        if (!fd)
            return;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd.get(), 0666 & ~mask);
    }
    ~TempFile() {
        if (fd && !kept)
            ::unlink(path.c_str());
    }
};

} // namespace

ExportResult ExportSessionFile(const std::string& input, const std::string& output,
                               const std::string& recordingName, const ExportOptions& options) {
    struct stat st {};
    if (::stat(output.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Failed(Status::OutputRefused, "'" + output + "' is not a regular file");
        if (!options.force)
            return Failed(Status::OutputRefused, "'" + output + "' exists (--force overwrites it)");
    }
    SessionReader reader(input);
    SessionRow row;
    SessionReader::Step step = reader.Next(row);
    if (step == SessionReader::Step::Error) // before any output
        return Failed(Status::BadInput, InputError(input, reader.Error()));

    TempFile temp(output);
    if (!temp.fd)
        return Failed(Status::WriteFailed,
                      "cannot write '" + output + "': " + std::strerror(errno));
    FdSink sink(temp.fd.get(), output);
    Writer writer(sink, {"", "robot-station " + options.stationVersion});
    SessionMcap session(writer, {options.stationVersion, recordingName});
    ExportResult result;
    std::size_t lastLine = 1;
    session::Micros lastTime = 0;
    bool ok = session.Start();
    for (; ok && step == SessionReader::Step::Row; step = reader.Next(row)) {
        lastLine = reader.Line();
        lastTime = row.time;
        ok = session.Add(row, lastLine);
        if ((++result.rows & 0xFFF) == 0) {
            if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed))
                return Failed(Status::Cancelled, "cancelled");
            if (options.progress)
                options.progress(reader.BytesRead(), reader.Size(), result.rows);
        }
    }
    result.warnings = reader.Warnings();
    if (!ok)
        return Failed(Status::WriteFailed, writer.Error());
    if (step == SessionReader::Step::Error) {
        ExportResult r = Failed(Status::BadInput, InputError(input, reader.Error()));
        r.warnings = reader.Warnings();
        return r;
    }
    if (!result.warnings.empty()) {
        // A recording cut off: what was read is exported, and said so.
        std::string t;
        session::AppendTime(t, lastTime);
        result.cutOff = "cut off at line " + std::to_string(result.warnings.back().line) +
                        "; exported up to line " + std::to_string(lastLine) + " (" + t + " s)";
        session.SetEnded(result.cutOff);
    }
    ok = session.Finish();
    if (options.progress)
        options.progress(reader.Size(), reader.Size(), result.rows);
    if (!ok)
        return Failed(Status::WriteFailed, writer.Error());
    if (::fsync(temp.fd.get()) != 0)
        return Failed(Status::WriteFailed,
                      "cannot write '" + output + "': " + std::strerror(errno));
    const unsigned flags = options.force ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, output.c_str(), flags) != 0) {
        const int e = errno;
        if (e == EEXIST)
            return Failed(Status::OutputRefused, "'" + output + "' exists (--force overwrites it)");
        return Failed(Status::WriteFailed, "cannot write '" + output + "': " + std::strerror(e));
    }
    temp.kept = true;
    return result;
}

} // namespace station::mcap
