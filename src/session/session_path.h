// Where a recording goes when the operator names no file, and the
// wall-clock stamp that tells when it started (the file's times count from
// its start; the wall clock is in its default name and in the notice).
#pragma once

#include <ctime>
#include <string>

namespace station::session {

// $XDG_DATA_HOME/robot-station/sessions, where an unset, empty or relative
// XDG_DATA_HOME means $HOME/.local/share. Empty when neither gives an
// absolute directory. The arguments are the two variables' values (or null).
std::string DefaultSessionDir(const char* xdgDataHome, const char* home);

// "session-YYYYmmdd-HHMMSS.csv" of the local time `local`; when `dir`
// already holds that name, "session-YYYYmmdd-HHMMSS-2.csv" and so on, so
// that two recordings in one second never overwrite each other.
std::string UnusedSessionPath(const std::string& dir, const std::tm& local);

// Creates the default directory as needed and returns the path of a new
// recording started at `now`. Throws std::runtime_error naming the
// directory when it cannot be created.
std::string PrepareDefaultSessionPath(std::time_t now);

// "2026-12-22 14:03:07 +0100": the local time with its offset from UTC.
std::string WallClockStamp(std::time_t t);

} // namespace station::session
