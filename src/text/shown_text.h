// Wire and file bytes as the operator is shown them. The station converts no
// encodings: a byte is the character of the same code (Latin-1). Texts that
// the station writes itself around such bytes (log lines, notices, error
// messages) are UTF-8, so that they can carry characters of their own, such
// as the ellipsis of a cut value.
//
// A value from the robot may be a megabyte long; shown whole it would stop
// the window for seconds (a modal box lays out every character, the log
// shapes every line). So where it is shown, it is cut: after 200 characters
// in an error message, after 1,000 in a log line, with "… (N bytes)" after
// what is kept. Only the display is cut: the value itself (in its field, in
// the session tap and the recording) stays whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace station::text {

// How many characters of a value an error message shows.
inline constexpr std::size_t kReportValueChars = 200;
// How many characters of a value a log line shows.
inline constexpr std::size_t kLogValueChars = 1000;

// Appends `bytes` to `out` as UTF-8, each byte as the character of its code.
void AppendLatin1AsUtf8(std::string& out, std::string_view bytes);
std::string Latin1ToUtf8(std::string_view bytes);

// Appends `value` as AppendLatin1AsUtf8 does when it has at most `limit`
// bytes; a longer one as its first `limit` bytes followed by
// "… (N bytes)", N being the whole value's length.
void AppendCut(std::string& out, std::string_view value, std::size_t limit);
std::string Cut(std::string_view value, std::size_t limit);

} // namespace station::text
