#include "session/note_append.h"

#include "files/regular_file.h"
#include "session/csv_record.h"
#include "session/session_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace station::session {

namespace {

FileStamp StampOfStat(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// Reads `n` bytes at `offset`; false on a read error or a short read.
bool ReadAt(int fd, char* buf, std::size_t n, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// The last line of a file of `size` bytes that does not end in a line end:
// "" when it reads as a whole row or is the header alone, else why not.
std::string CutLine(int fd, std::uint64_t size, const std::string& path) {
    // A line is at most kMaxRecordBytes: its start lies within that much.
    const std::uint64_t span = std::min<std::uint64_t>(size, kMaxRecordBytes + 1);
    std::string tail(static_cast<std::size_t>(span), '\0');
    if (!ReadAt(fd, tail.data(), tail.size(), size - span))
        return "cannot read " + Quoted(path) + ": " + std::strerror(errno ? errno : EIO);
    const std::size_t nl = tail.rfind('\n');
    if (nl == std::string::npos && span < size)
        return Quoted(path) + " ends in a line longer than any row";
    const std::string line = tail.substr(nl == std::string::npos ? 0 : nl + 1);
    if (nl == std::string::npos) // the header alone, which the review has read
        return {};
    const ReadResult read = ReadSession(std::string(kSessionHeader) + "\n" + line + "\n");
    if (read.error)
        return "the last line of " + Quoted(path) +
               " was cut off part way through a row; a note after it would make it a "
               "malformed row";
    return {};
}

} // namespace

std::optional<FileStamp> StampOf(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read " + Quoted(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return StampOfStat(st);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

NoteAppend AppendNoteRow(const std::string& path, const FileStamp& expected, Micros time,
                         std::string_view text) {
    NoteAppend result;
    // Without blocking on a FIFO's other end; refused below unless regular.
    const int raw = ::open(path.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (raw < 0) {
        const int e = errno;
        result.refused = "cannot write " + Quoted(path) + ": " + std::strerror(e) +
                         (e == EACCES || e == EROFS ? " (the file is read-only)" : "");
        return result;
    }
    const files::UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.refused = "cannot write " + Quoted(path) + ": not a regular file";
        return result;
    }
    // A file marked read-only is left alone even by a user the system lets
    // write it (root).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        result.refused = "cannot write " + Quoted(path) + ": the file is read-only";
        return result;
    }
    const FileStamp now = StampOfStat(st);
    if (now != expected) {
        result.refused =
            Quoted(path) + " changed since it was opened; open it again to write a note into it";
        return result;
    }
    if (now.size == 0) {
        result.refused = Quoted(path) + " is empty: no header line";
        return result;
    }
    char last = '\n';
    if (!ReadAt(fd.get(), &last, 1, now.size - 1)) {
        result.refused = "cannot read " + Quoted(path) + ": " + std::strerror(errno ? errno : EIO);
        return result;
    }
    if (last != '\n') {
        result.refused = CutLine(fd.get(), now.size, path);
        if (!result.refused.empty())
            return result;
        result.written.push_back('\n');
    }
    AppendRow(result.written, time, Direction::Note, {}, text, RowStatus::Ok);

    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    std::size_t done = 0;
    while (done < result.written.size()) {
        const ssize_t n =
            ::write(fd.get(), result.written.data() + done, result.written.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            // No half row left behind.
            const bool whole =
                done == 0 || ::ftruncate(fd.get(), static_cast<off_t>(now.size)) == 0;
            result.refused = "cannot write " + Quoted(path) + ": " + std::strerror(e) +
                             (whole ? "" : " (and part of the row stays in it)");
            result.written.clear();
            return result;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        result.refused = "cannot write " + Quoted(path) + ": " + std::strerror(errno) +
                         " (the note is in the file but may not be on the disk)";
        return result;
    }
    if (::fstat(fd.get(), &st) == 0)
        result.stamp = StampOfStat(st);
    return result;
}

} // namespace station::session
