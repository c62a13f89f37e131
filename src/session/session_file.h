// The session file: a recorded session as CSV that other tools read.
//
// RFC 4180, UTF-8, LF line ends. The first line is exactly kSessionHeader;
// every other line is one row of five fields:
//   time_s     seconds since recording started, six decimals
//   direction  rx (from the robot), tx (to the robot) or link
//   key        rx ok: the message's first two bytes; tx: the payload's first
//              two bytes when its third byte is '/'; otherwise empty
//   value      rx ok: the rest of the message; rx rejected: the whole line;
//              tx: the payload after "KK/", or all of it; link: host:port or
//              the reason the link closed
//   status     rx: ok | rejected; tx: ok; link: connected | closed
// Key and value are bytes written as text: 0x80-0xFF as the Latin-1
// characters of the same code (so UTF-8 in the file), bytes below 0x20, 0x7F
// and the backslash as \xHH, everything else as itself; a field holding a
// comma or a double quote is quoted. Every payload so round-trips exactly.
#pragma once

#include "session/session_tap.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::session {

inline constexpr std::string_view kSessionHeader = "time_s,direction,key,value,status";

enum class Direction : std::uint8_t { Rx, Tx, Link };
enum class RowStatus : std::uint8_t { Ok, Rejected, Connected, Closed };

std::string_view DirectionName(Direction d) noexcept;
std::string_view StatusName(RowStatus s) noexcept;

struct SessionRow {
    Micros time = 0; // since recording started
    Direction direction = Direction::Rx;
    RowStatus status = RowStatus::Ok;
    std::string key;   // bytes
    std::string value; // bytes
    bool operator==(const SessionRow&) const = default;
};

// A tx payload split as the file writes it: "KK/rest" into "KK" and "rest",
// anything else into an empty key and the whole payload.
struct SplitPayload {
    std::string_view key;
    std::string_view value;
};
SplitPayload SplitTxPayload(std::string_view payload) noexcept;

// The bytes a row stands for: rx ok and tx with a key give key + "/" +
// value (the payload of the frame), every other row its value.
std::string RowPayload(const SessionRow& row);

// The row a tap event makes; `origin` is the tap time recording started at.
SessionRow RowFromEvent(const TapEvent& event, Micros origin);

// --- Writing ------------------------------------------------------------

// Appends `bytes` as field text: escaped, and quoted when it needs it.
void AppendField(std::string& out, std::string_view bytes);
// Appends the escaped text of `bytes` (no quoting): the form of the field
// text that robot-session and the simulator show in messages.
void AppendEscaped(std::string& out, std::string_view bytes);
std::string EscapeBytes(std::string_view bytes);
// Appends `micros` as seconds with six decimals ("12.000345"); negative
// times are written as 0.
void AppendTime(std::string& out, Micros micros);
// Appends one row with its line end.
void AppendRow(std::string& out, Micros time, Direction direction, std::string_view key,
               std::string_view value, RowStatus status);
void AppendRow(std::string& out, const SessionRow& row);
// The header line and every row, each with its line end.
std::string FormatSession(const std::vector<SessionRow>& rows);

// --- Reading ------------------------------------------------------------

// Something a reader found, at a line of the file (1 is the header; 0 when
// it concerns the file as a whole).
struct ReadIssue {
    std::size_t line = 0;
    std::string message;
};

// Reads the rows of a session file's text one at a time, so that a long
// session can be walked without holding its rows. Never throws for bad
// input. A last line without its line end (a recording cut off by a hard
// kill) is left out with a warning; any other flaw is an error that ends the
// walk.
class SessionParser {
public:
    enum class Step : std::uint8_t { Row, End, Error };

    explicit SessionParser(std::string_view text);

    // Row: `row` holds the next row. End: no more rows. Error: see Error();
    // every later call returns Error again.
    Step Next(SessionRow& row);
    // The line the last row returned starts at.
    std::size_t Line() const noexcept { return rowLine_; }
    const std::vector<ReadIssue>& Warnings() const noexcept { return warnings_; }
    const ReadIssue& Error() const noexcept { return error_; }

private:
    Step Fail(std::size_t line, std::string message);
    bool ReadHeader();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1; // the line at pos_
    std::size_t rowLine_ = 0;
    bool started_ = false;
    bool failed_ = false;
    std::vector<ReadIssue> warnings_;
    ReadIssue error_;
    std::vector<std::string> fields_; // scratch of one record
};

struct ReadResult {
    std::vector<SessionRow> rows;
    std::vector<ReadIssue> warnings;
    std::optional<ReadIssue> error;
    bool Ok() const noexcept { return !error.has_value(); }
};

// All rows of a session file's text; on an error, the rows before it.
ReadResult ReadSession(std::string_view text);

// The whole file as bytes; nullopt with `error` set ("cannot open 'PATH':
// REASON") when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error);

// ReadSession of a file; a file that cannot be read is an error at line 0.
ReadResult ReadSessionFile(const std::string& path);

// "PATH:LINE: MESSAGE", or "PATH: MESSAGE" for line 0.
std::string FormatIssue(std::string_view path, const ReadIssue& issue);

} // namespace station::session
