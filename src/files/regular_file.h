// Opening a file by name without ever blocking on it. Every file the station
// and its tools open by a name the operator gives (parameter sets,
// recordings, the settings, review files) goes through here: a FIFO, a
// device or a directory is refused with an error naming the file, so that
// no name can freeze the window thread in open() or read() and take Stop
// away from the operator.
//
// The descriptor is opened with O_NONBLOCK (which keeps open() itself from
// waiting on a FIFO's other end), checked with fstat() to be a regular file,
// and then set back to blocking, as regular files are read and written.
#pragma once

#include <string>

namespace station::files {

// Owns one file descriptor; closes it unless released.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor.
    int release() noexcept;

private:
    int fd_ = -1;
};

// The result of an open: a descriptor, or none and the error's text, which
// names the file ("f.params: not a regular file").
struct OpenedFile {
    UniqueFd fd;
    std::string error;
};

// Opens an existing regular file for reading.
OpenedFile OpenRegularForReading(const std::string& path);

// Opens a regular file for writing, creating it (mode 0666 before the
// umask) when it does not exist; with `truncate`, an existing file is
// emptied, and only after it has been checked to be a regular file, so a
// device is never truncated or written.
OpenedFile OpenRegularForWriting(const std::string& path, bool truncate = true);

// Whether `path` names something that is not a regular file (a FIFO, a
// device, a directory, a socket), without opening it; false for a regular
// file and for a name that does not exist. For paths handed to a library
// that opens them itself (QSettings): check first, refuse what this says.
bool IsNonRegular(const std::string& path);

} // namespace station::files
