// The session file: a recorded session as CSV that other tools read.
//
// RFC 4180, UTF-8, LF line ends. The first line is exactly kSessionHeader;
// every other line is one row of five fields:
//   time_s     seconds since recording started, six decimals
//   direction  rx (from the robot), tx (to the robot), link, state (a
//              numbered field's text as the station showed it), or note (a
//              line the operator wrote about the run)
//   key        rx ok: the message's first two bytes; tx: the payload's first
//              two bytes when its third byte is '/'; state: the field's key;
//              otherwise empty
//   value      rx ok: the rest of the message; rx rejected: the whole line;
//              tx: the payload after "KK/", or all of it; link: host:port or
//              the reason the link closed; state: the field's text; note:
//              the note's text
//   status     rx: ok | rejected; tx: ok; link: connected | closed; state: ok;
//              note: ok
// kRowKinds below is the one table of these; writer and reader both use it.
// A reader skips a UTF-8 byte-order mark before the header.
// Key and value are bytes written as text: 0x80-0xFF as the Latin-1
// characters of the same code (so UTF-8 in the file), bytes below 0x20, 0x7F
// and the backslash as \xHH, everything else as itself; a field holding a
// comma or a double quote is quoted. Every payload so round-trips exactly.
// A note's value is the operator's text, not robot bytes: it is written as
// its UTF-8 characters (see the notes' section below).
#pragma once

#include "session/session_tap.h"
#include "text/translatable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::session {

inline constexpr std::string_view kSessionHeader = "time_s,direction,key,value,status";

// The latest time a reader takes: 1,000,000 s (11.5 days) after the start.
// Every reckoning with times (the review's levels, the replay's waits, the
// exports' windows) stays far inside 64 bits below it. A later row is left
// out with a warning.
inline constexpr Micros kMaxRowTime = Micros{1'000'000} * 1'000'000;

enum class Direction : std::uint8_t { Rx, Tx, Link, State, Note };
enum class RowStatus : std::uint8_t { Ok, Rejected, Connected, Closed };

std::string_view DirectionName(Direction d) noexcept;
std::string_view StatusName(RowStatus s) noexcept;

// What a kind of row holds in its key field.
enum class KeyRule : std::uint8_t { TwoBytes, TwoBytesOrEmpty, Empty };

struct RowKind {
    Direction direction;
    RowStatus status;
    KeyRule key;
};

// Every kind of row a session file holds, in the order the summary lists
// them. A (direction, status) pair not here is a malformed row. Notes came
// last: files written before them read as they did.
inline constexpr std::array<RowKind, 7> kRowKinds = {{
    {Direction::Rx, RowStatus::Ok, KeyRule::TwoBytes},
    {Direction::Rx, RowStatus::Rejected, KeyRule::Empty},
    {Direction::Tx, RowStatus::Ok, KeyRule::TwoBytesOrEmpty},
    {Direction::Link, RowStatus::Connected, KeyRule::Empty},
    {Direction::Link, RowStatus::Closed, KeyRule::Empty},
    {Direction::State, RowStatus::Ok, KeyRule::TwoBytes},
    {Direction::Note, RowStatus::Ok, KeyRule::Empty},
}};

// The index of the row's kind in kRowKinds; kRowKinds.size() for none.
std::size_t RowKindIndex(Direction d, RowStatus s) noexcept;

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
// How AppendField writes `bytes`: as they are (Plain), as they are between
// double quotes (Quoted: they hold a comma and nothing else to escape), or
// with escapes (Escaped).
enum class FieldForm : std::uint8_t { Plain, Quoted, Escaped };
FieldForm FieldFormOf(std::string_view bytes) noexcept;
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

// --- Notes ----------------------------------------------------------------
// A note row's value is UTF-8 text in memory (what the operator typed) and
// in the file as its characters, so that the file shows "中" for 中. As in
// every field, bytes below 0x20, 0x7F and the backslash are written \xHH,
// and so is any byte that is no part of a whole UTF-8 character (a file
// written by hand may hold one): every note round-trips exactly.
//
// The station's earlier version wrote a note's UTF-8 bytes by the robot
// bytes' rule, each byte 0x80-0xFF as its Latin-1 character (so 中 became
// "ä¸­"). DecodeNoteField reads such a value as that version meant it: a
// field whose characters beyond ASCII are all below U+0100 and whose bytes
// by the robot rule are valid UTF-8 is taken as those bytes. The writer
// never leaves a note open to that reading: a note that would be mistaken
// so (text such as "Ã©") has its bytes 0x80-0xFF written \xHH instead.

// Appends a note's field text (escaped, quoted when it needs it).
void AppendNoteField(std::string& out, std::string_view text);
// A note's text as robot-session and the exports show it: its characters
// as they are, bytes below 0x20, 0x7F, the backslash and the bytes of no
// whole UTF-8 character as \xHH (no quoting).
std::string EscapeNote(std::string_view text);
// The note a note row's value field (its text in the file, unquoted)
// stands for; false with `why` set when it is no such text. The one place
// a note value is decoded: every reader of note rows goes through it.
bool DecodeNoteField(std::string_view field, std::string& out, std::string& why);
// The length (2 to 4) of the whole UTF-8 character of more than one byte
// that starts at `i`, else 0 (ASCII, a stray byte, an overlong form, a
// surrogate, beyond U+10FFFF, or one cut by the end).
std::size_t Utf8CharAt(std::string_view text, std::size_t i) noexcept;

// --- Reading ------------------------------------------------------------

// Something a reader found, at a line of the file (1 is the header; 0 when
// it concerns the file as a whole).
struct ReadIssue {
    std::size_t line = 0;
    std::string message;
};

class ByteSource;
class RecordReader;

// Checks one record's fields as a row and fills `row`; an empty string when
// the fields are a row, else what is wrong ("malformed row: ...").
std::string CheckRow(const std::vector<std::string>& fields, SessionRow& row);

// Reads a session file row by row in chunks, never holding the whole file:
// memory is bounded by the line cap (kMaxRecordBytes) whatever the file.
// Never throws for bad input. A last line without its line end (a recording
// cut off by a hard kill) is left out with a warning; any other flaw is an
// error that ends the walk. Rows come out in time order whatever the file
// holds: a row whose time goes back before an earlier row's is taken at
// that earlier time, and a row later than kMaxRowTime is left out; each is
// a warning naming its first line and counting the rows like it (so the
// warnings stay a few lines, whatever the file). Only the bytes the file
// had when it was opened are read: a file still being written ends there
// (its last line possibly cut), and Grown() tells whether it grew since. The file is opened without
// blocking and must be a regular file; when it cannot be opened, the first Next() is an Error at
// line 0 whose message names the file.
class SessionReader {
public:
    enum class Step : std::uint8_t { Row, End, Error };

    // `translate`: the words of the warnings and of the header's errors, in
    // the language of the added texts (the review's); the row errors stay
    // as they are.
    explicit SessionReader(const std::string& path,
                           text::TranslateText translate = text::Untranslated);
    ~SessionReader();
    SessionReader(const SessionReader&) = delete;
    SessionReader& operator=(const SessionReader&) = delete;

    // Row: `row` holds the next row. End: no more rows. Error: see Error();
    // every later call returns Error again (until a Seek).
    Step Next(SessionRow& row);
    // The line and the byte offset the last row returned starts at.
    std::size_t Line() const noexcept;
    std::uint64_t Offset() const noexcept;
    // Reads on from a row start that Offset() and Line() returned (the
    // header is taken as read). A Seek that fails is an Error at `line`.
    void Seek(std::uint64_t offset, std::size_t line);
    // For progress: the bytes read so far (as an offset into the file) and
    // the file's size when it was opened.
    std::uint64_t BytesRead() const noexcept;
    std::uint64_t Size() const noexcept;
    // Whether the file is now larger than Size() (it was being written).
    bool Grown() const;
    const std::vector<ReadIssue>& Warnings() const noexcept { return warnings_; }
    const ReadIssue& Error() const noexcept { return error_; }

private:
    friend class SessionParser;
    struct TextTag {};
    SessionReader(TextTag, std::string_view text);

    Step Fail(std::size_t line, std::string message);
    // A row out of order: the first of its kind a warning, the rest counted
    // in it.
    struct OddRows {
        std::size_t warning = SIZE_MAX; // index into warnings_
        std::uint64_t count = 0;
        std::string first; // the first one's message
    };
    void Odd(OddRows& odd, std::string message);

    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<RecordReader> records_;
    bool started_ = false;
    bool failed_ = false;
    std::vector<ReadIssue> warnings_;
    ReadIssue error_;
    std::vector<std::string> fields_; // scratch of one record
    text::TranslateText translate_ = text::Untranslated;
    Micros lastTime_ = 0; // the latest time a row came out with
    OddRows backwards_, beyond_;
};

// A SessionReader over text held in memory (which must outlive it).
class SessionParser {
public:
    using Step = SessionReader::Step;

    explicit SessionParser(std::string_view text) : reader_(SessionReader::TextTag{}, text) {}

    Step Next(SessionRow& row) { return reader_.Next(row); }
    std::size_t Line() const noexcept { return reader_.Line(); }
    std::uint64_t Offset() const noexcept { return reader_.Offset(); }
    void Seek(std::uint64_t offset, std::size_t line) { reader_.Seek(offset, line); }
    const std::vector<ReadIssue>& Warnings() const noexcept { return reader_.Warnings(); }
    const ReadIssue& Error() const noexcept { return reader_.Error(); }

private:
    SessionReader reader_;
};

struct ReadResult {
    std::vector<SessionRow> rows;
    std::vector<ReadIssue> warnings;
    std::optional<ReadIssue> error;
    bool Ok() const noexcept { return !error.has_value(); }
};

// All rows of a session file's text; on an error, the rows before it.
ReadResult ReadSession(std::string_view text);

// The whole file as bytes (a regular file only); nullopt with `error` set
// ("cannot open 'PATH': REASON") when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error);

// All rows of a file, read with a SessionReader; a file that cannot be
// opened is an error at line 0.
ReadResult ReadSessionFile(const std::string& path);

// "PATH:LINE: MESSAGE", or "PATH: MESSAGE" for line 0.
std::string FormatIssue(std::string_view path, const ReadIssue& issue);

} // namespace station::session
