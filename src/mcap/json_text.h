// The few pieces of JSON the exported messages are built of.
//
// A recording's key and value are bytes; in a JSON string each byte is the
// character of the same code (0x80-0xFF as U+0080-U+00FF, as the session
// file writes them), with the quote, the backslash and the bytes below 0x20
// and 0x7F written \u00XX or as their short escapes. A reader that takes the
// string's characters as Latin-1 bytes so gets the bytes back exactly.
#pragma once

#include <string>
#include <string_view>

namespace station::mcap {

// Appends `bytes` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view bytes);
// Appends UTF-8 text (a caption, a file name) as a quoted JSON string, its
// characters as they are: only the quote, the backslash and the control
// characters are escaped.
void AppendJsonUtf8(std::string& out, std::string_view utf8);
// Appends a note (UTF-8 text, session/session_file.h) as a quoted JSON
// string: its characters as the operator typed them, a byte of no whole
// UTF-8 character as the character of the same code.
void AppendJsonNote(std::string& out, std::string_view text);
// Appends a JSON number: the shortest text that reads back as `v`, which
// must be finite (JSON has no infinities).
void AppendJsonNumber(std::string& out, double v);

} // namespace station::mcap
