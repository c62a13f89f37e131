// What the station must refuse to open by name, made in a test's temporary
// folder: a FIFO, and a character device that reads as /dev/zero.
//
// The device is a node of its own in the folder where the test may make one
// (as root), else a symbolic link to /dev/zero. A fault that wrote the name
// or replaced it with a file (a rename over it) then harms only the
// temporary folder: as root a link would let it replace /dev/zero itself,
// and without root /dev cannot be written.
#pragma once

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Both return whether the thing was made at `path`.
inline bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}
inline bool MakeZeroDevice(const std::string& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0)
        return true;
    return errno == EPERM && ::symlink("/dev/zero", path.c_str()) == 0;
}

// Whether `path` still is a FIFO, or a device (through a link or not):
// not replaced by a regular file.
inline bool IsStillFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}
inline bool IsStillDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}
