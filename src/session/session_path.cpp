/*
 * Builds the path of a new recording from the environment and the local time, and formats a time
 * as text. PrepareDefaultSessionPath picks the directory, creates it, then looks for a free name
 * in it; creating the file is left to the caller.
 */
#include "session/session_path.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace station::session {

namespace {

// An empty or relative value counts as unset, so DefaultSessionDir moves on to the next choice.
bool Absolute(const char* dir) {
    return dir != nullptr && dir[0] == '/';
}

std::tm LocalTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

} // namespace

std::string DefaultSessionDir(const char* xdgDataHome, const char* home) {
    std::string base;
    if (Absolute(xdgDataHome))
        base = xdgDataHome;
    else if (Absolute(home))
        base = std::string(home) + "/.local/share";
    else
        return {};
    return base + "/robot-station/sessions";
}

std::string UnusedSessionPath(const std::string& dir, const std::tm& local) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string stem = dir + "/session-" + stamp;
    std::string path = stem + ".csv";
    std::error_code ec;
    // The first name has no number; later ones get -2, -3 and so on. When the check itself fails,
    // exists returns false, which ends the loop with the current name.
    for (int n = 2; std::filesystem::exists(path, ec); ++n)
        path = stem + "-" + std::to_string(n) + ".csv";
    return path;
}

std::string PrepareDefaultSessionPath(std::time_t now) {
    const std::string dir = DefaultSessionDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (dir.empty())
        throw std::runtime_error(
            "cannot find a directory for recordings: neither XDG_DATA_HOME nor HOME is set");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error("cannot create the directory '" + dir + "': " + ec.message());
    return UnusedSessionPath(dir, LocalTime(now));
}

std::string WallClockStamp(std::time_t t) {
    const std::tm local = LocalTime(t);
    char buf[48];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &local);
    return buf;
}

} // namespace station::session
