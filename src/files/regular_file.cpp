#include "files/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace station::files {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

int UniqueFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

OpenedFile Failed(const std::string& path, const std::string& why) {
    return {UniqueFd(), path + ": " + why};
}

// Checks that `fd` is a regular file and makes it blocking again.
OpenedFile Checked(const std::string& path, int fd) {
    UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Failed(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return Failed(path, "not a regular file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Failed(path, std::strerror(errno));
    return {std::move(owned), {}};
}

} // namespace

OpenedFile OpenRegularForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Failed(path, std::strerror(errno));
    return Checked(path, fd);
}

OpenedFile OpenRegularForWriting(const std::string& path, bool truncate) {
    // No O_TRUNC here: a device must be refused before anything is done to
    // it. A FIFO without a reader fails with ENXIO at once, never waits.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        // ENXIO from a FIFO says nothing to the reader; the refusal does.
        return Failed(path, IsNonRegular(path) ? "not a regular file" : std::strerror(error));
    }
    OpenedFile opened = Checked(path, fd);
    if (opened.fd && truncate && ::ftruncate(opened.fd.get(), 0) != 0)
        return Failed(path, std::strerror(errno));
    return opened;
}

bool IsNonRegular(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode);
}

} // namespace station::files
