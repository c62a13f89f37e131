#include "session/session_file.h"

#include "text/number_text.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace station::session {

namespace {

// How the writer treats each byte.
enum class ByteClass : std::uint8_t { Plain, Escape, High, Quote };

constexpr std::array<ByteClass, 256> MakeClasses() {
    std::array<ByteClass, 256> t{};
    for (int b = 0; b < 256; ++b) {
        if (b < 0x20 || b == 0x7F || b == '\\')
            t[b] = ByteClass::Escape;
        else if (b >= 0x80)
            t[b] = ByteClass::High;
        else if (b == ',' || b == '"')
            t[b] = ByteClass::Quote;
        else
            t[b] = ByteClass::Plain;
    }
    return t;
}
constexpr std::array<ByteClass, 256> kClasses = MakeClasses();

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscapedByte(std::string& out, unsigned char b) {
    switch (kClasses[b]) {
    case ByteClass::Escape: {
        const char e[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
        out.append(e, 4);
        break;
    }
    case ByteClass::High: {
        // U+0080..U+00FF in UTF-8.
        const char u[2] = {static_cast<char>(0xC0 | (b >> 6)),
                           static_cast<char>(0x80 | (b & 0x3F))};
        out.append(u, 2);
        break;
    }
    default:
        out.push_back(static_cast<char>(b));
    }
}

// What a reader shows of a field that it cannot take: escaped, clipped.
std::string Shown(std::string_view text) {
    constexpr std::size_t kMax = 40;
    std::string s;
    for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F)
            AppendEscapedByte(s, b);
        else
            s.push_back(static_cast<char>(b));
    }
    if (text.size() > kMax)
        s += "...";
    return s;
}

// The bytes a field's text stands for; false with `why` set when the text is
// no such text.
bool Unescape(std::string_view text, std::string& out, std::string& why) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            int hi = -1, lo = -1;
            if (i + 4 <= text.size() && text[i + 1] == 'x') {
                hi = HexDigit(text[i + 2]);
                lo = HexDigit(text[i + 3]);
            }
            if (hi < 0 || lo < 0) {
                why = "a backslash not followed by xHH (write a backslash as \\x5C) at '" +
                      Shown(text.substr(i, 4)) + "'";
                return false;
            }
            out.push_back(static_cast<char>(hi << 4 | lo));
            i += 4;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            out.push_back(static_cast<char>((c & 0x03) << 6 |
                                            (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
            i += 2;
        } else if (c >= 0xC4 && c <= 0xF4) {
            why = "a character beyond U+00FF, which stands for no byte";
            return false;
        } else {
            why = "invalid UTF-8";
            return false;
        }
    }
    return true;
}

// Seconds with an optional fraction ("12", "12.5", "12.000345"); digits
// beyond the sixth decimal are dropped.
bool ParseTime(std::string_view text, Micros& out) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 12 || (dot != std::string_view::npos && frac.empty()))
        return false;
    Micros seconds = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return false;
        seconds = seconds * 10 + (c - '0');
    }
    Micros micros = 0;
    for (std::size_t i = 0; i < frac.size(); ++i) {
        if (frac[i] < '0' || frac[i] > '9')
            return false;
        if (i < 6)
            micros = micros * 10 + (frac[i] - '0');
    }
    for (std::size_t i = frac.size(); i < 6; ++i)
        micros *= 10;
    out = seconds * 1'000'000 + micros;
    return true;
}

} // namespace

std::string_view DirectionName(Direction d) noexcept {
    switch (d) {
    case Direction::Rx:
        return "rx";
    case Direction::Tx:
        return "tx";
    case Direction::Link:
        return "link";
    }
    return "";
}

std::string_view StatusName(RowStatus s) noexcept {
    switch (s) {
    case RowStatus::Ok:
        return "ok";
    case RowStatus::Rejected:
        return "rejected";
    case RowStatus::Connected:
        return "connected";
    case RowStatus::Closed:
        return "closed";
    }
    return "";
}

SplitPayload SplitTxPayload(std::string_view payload) noexcept {
    if (payload.size() >= 3 && payload[2] == '/')
        return {payload.substr(0, 2), payload.substr(3)};
    return {{}, payload};
}

std::string RowPayload(const SessionRow& row) {
    const bool framed = (row.direction == Direction::Rx && row.status == RowStatus::Ok) ||
                        (row.direction == Direction::Tx && !row.key.empty());
    return framed ? row.key + "/" + row.value : row.value;
}

SessionRow RowFromEvent(const TapEvent& e, Micros origin) {
    SessionRow row;
    row.time = e.time - origin;
    switch (e.kind) {
    case TapEvent::Kind::Received:
        row.key = e.key;
        row.value = e.value;
        break;
    case TapEvent::Kind::Rejected:
        row.status = RowStatus::Rejected;
        row.value = e.bytes;
        break;
    case TapEvent::Kind::Sent: {
        const SplitPayload p = SplitTxPayload(e.bytes);
        row.direction = Direction::Tx;
        row.key = p.key;
        row.value = p.value;
        break;
    }
    case TapEvent::Kind::Connected:
    case TapEvent::Kind::Closed:
        row.direction = Direction::Link;
        row.status = e.kind == TapEvent::Kind::Connected ? RowStatus::Connected : RowStatus::Closed;
        row.value = e.bytes;
        break;
    }
    return row;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    for (const char c : bytes)
        AppendEscapedByte(out, static_cast<unsigned char>(c));
}

std::string EscapeBytes(std::string_view bytes) {
    std::string s;
    AppendEscaped(s, bytes);
    return s;
}

void AppendField(std::string& out, std::string_view bytes) {
    bool plain = true, quote = false;
    for (const char c : bytes) {
        const ByteClass k = kClasses[static_cast<unsigned char>(c)];
        plain &= k == ByteClass::Plain;
        quote |= k == ByteClass::Quote;
    }
    if (plain) {
        out.append(bytes);
        return;
    }
    if (quote)
        out.push_back('"');
    for (const char c : bytes) {
        if (c == '"')
            out.append("\"\"", 2);
        else
            AppendEscapedByte(out, static_cast<unsigned char>(c));
    }
    if (quote)
        out.push_back('"');
}

void AppendTime(std::string& out, Micros micros) {
    if (micros < 0)
        micros = 0;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, micros / 1'000'000);
    *r.ptr++ = '.';
    Micros frac = micros % 1'000'000;
    for (int i = 5; i >= 0; --i) {
        r.ptr[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    out.append(buf, static_cast<std::size_t>(r.ptr + 6 - buf));
}

void AppendRow(std::string& out, Micros time, Direction direction, std::string_view key,
               std::string_view value, RowStatus status) {
    AppendTime(out, time);
    out.push_back(',');
    out.append(DirectionName(direction));
    out.push_back(',');
    AppendField(out, key);
    out.push_back(',');
    AppendField(out, value);
    out.push_back(',');
    out.append(StatusName(status));
    out.push_back('\n');
}

void AppendRow(std::string& out, const SessionRow& row) {
    AppendRow(out, row.time, row.direction, row.key, row.value, row.status);
}

std::string FormatSession(const std::vector<SessionRow>& rows) {
    std::string out(kSessionHeader);
    out.push_back('\n');
    for (const SessionRow& row : rows)
        AppendRow(out, row);
    return out;
}

// --- Reading ------------------------------------------------------------

SessionParser::SessionParser(std::string_view text) : text_(text) {}

SessionParser::Step SessionParser::Fail(std::size_t line, std::string message) {
    failed_ = true;
    error_ = {line, std::move(message)};
    return Step::Error;
}

bool SessionParser::ReadHeader() {
    if (text_.empty()) {
        Fail(1, "empty file: no header line \"" + std::string(kSessionHeader) + "\"");
        return false;
    }
    std::size_t end = text_.find('\n');
    std::string_view first = text_.substr(0, end);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    if (!first.empty() && first.back() == '\r')
        first.remove_suffix(1);
    if (first != kSessionHeader) {
        Fail(1, "wrong header \"" + Shown(first) + "\": a session file starts with \"" +
                    std::string(kSessionHeader) + "\"");
        return false;
    }
    line_ = 2;
    return true;
}

SessionParser::Step SessionParser::Next(SessionRow& row) {
    if (failed_)
        return Step::Error;
    if (!started_) {
        started_ = true;
        if (!ReadHeader())
            return Step::Error;
    }
    if (pos_ >= text_.size())
        return Step::End;

    rowLine_ = line_;
    fields_.clear();
    bool terminated = false;
    // One record: fields up to a line end outside quotes, or the end.
    while (!terminated) {
        std::string& field = fields_.emplace_back();
        if (pos_ < text_.size() && text_[pos_] == '"') {
            ++pos_;
            bool closed = false;
            while (pos_ < text_.size()) {
                const char c = text_[pos_];
                if (c == '"') {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                        field.push_back('"');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    closed = true;
                    break;
                }
                if (c == '\n')
                    ++line_;
                field.push_back(c);
                ++pos_;
            }
            if (!closed || pos_ >= text_.size())
                break; // the text ends inside the record
            const char c = text_[pos_];
            if (c == ',') {
                ++pos_;
            } else if (c == '\n') {
                ++pos_;
                terminated = true;
            } else if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
                pos_ += 2;
                terminated = true;
            } else {
                return Fail(rowLine_, "malformed row: text after the closing quote of field " +
                                          std::to_string(fields_.size()));
            }
        } else {
            const std::size_t stop = text_.find_first_of(",\n\"", pos_);
            const std::size_t end = stop == std::string_view::npos ? text_.size() : stop;
            field.assign(text_.substr(pos_, end - pos_));
            pos_ = end;
            if (end == text_.size())
                break;
            const char c = text_[end];
            ++pos_;
            if (c == '"')
                return Fail(rowLine_, "malformed row: a double quote inside unquoted field " +
                                          std::to_string(fields_.size()) +
                                          " (quote the field and double the quote)");
            if (c == '\n') {
                if (!field.empty() && field.back() == '\r')
                    field.pop_back();
                terminated = true;
            }
        }
    }
    if (!terminated) {
        warnings_.push_back({rowLine_, "the last line has no line end (the recording was cut "
                                       "off?); it is left out"});
        pos_ = text_.size();
        return Step::End;
    }
    ++line_;

    if (fields_.size() != 5)
        return Fail(rowLine_, "malformed row: " + std::to_string(fields_.size()) +
                                  " fields where a row has 5 (time_s,direction,key,value,status)");
    if (!ParseTime(fields_[0], row.time))
        return Fail(rowLine_, "malformed row: time_s \"" + Shown(fields_[0]) +
                                  "\" is not seconds such as 12.000345");
    const std::string& dir = fields_[1];
    const std::string& status = fields_[4];
    if (dir == "rx") {
        row.direction = Direction::Rx;
        if (status == "ok")
            row.status = RowStatus::Ok;
        else if (status == "rejected")
            row.status = RowStatus::Rejected;
        else
            return Fail(rowLine_, "malformed row: status \"" + Shown(status) +
                                      "\" of an rx row (ok or rejected)");
    } else if (dir == "tx") {
        row.direction = Direction::Tx;
        if (status != "ok")
            return Fail(rowLine_,
                        "malformed row: status \"" + Shown(status) + "\" of a tx row (ok)");
        row.status = RowStatus::Ok;
    } else if (dir == "link") {
        row.direction = Direction::Link;
        if (status == "connected")
            row.status = RowStatus::Connected;
        else if (status == "closed")
            row.status = RowStatus::Closed;
        else
            return Fail(rowLine_, "malformed row: status \"" + Shown(status) +
                                      "\" of a link row (connected or closed)");
    } else {
        return Fail(rowLine_, "malformed row: direction \"" + Shown(dir) + "\" (rx, tx or link)");
    }
    std::string why;
    if (!Unescape(fields_[2], row.key, why))
        return Fail(rowLine_, "malformed row: key: " + why);
    if (!Unescape(fields_[3], row.value, why))
        return Fail(rowLine_, "malformed row: value: " + why);
    // The key is what the tick and the writer split off: two bytes or none.
    const bool keyed = row.direction == Direction::Rx && row.status == RowStatus::Ok;
    const bool optional = row.direction == Direction::Tx;
    if (keyed ? row.key.size() != 2 : (!row.key.empty() && !(optional && row.key.size() == 2)))
        return Fail(rowLine_, "malformed row: key \"" + Shown(fields_[2]) + "\" of a " +
                                  std::string(DirectionName(row.direction)) + " " +
                                  std::string(StatusName(row.status)) + " row (" +
                                  (keyed      ? "two bytes"
                                   : optional ? "two bytes or empty"
                                              : "empty") +
                                  ")");
    return Step::Row;
}

ReadResult ReadSession(std::string_view text) {
    ReadResult result;
    SessionParser parser(text);
    SessionRow row;
    SessionParser::Step step;
    while ((step = parser.Next(row)) == SessionParser::Step::Row)
        result.rows.push_back(row);
    result.warnings = parser.Warnings();
    if (step == SessionParser::Step::Error)
        result.error = parser.Error();
    return result;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buf[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    const int e = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read '" + path + "': " + std::strerror(e);
        return std::nullopt;
    }
    return text;
}

ReadResult ReadSessionFile(const std::string& path) {
    std::string error;
    const std::optional<std::string> text = ReadWholeFile(path, error);
    if (!text) {
        ReadResult r;
        r.error = ReadIssue{0, error};
        return r;
    }
    return ReadSession(*text);
}

std::string FormatIssue(std::string_view path, const ReadIssue& issue) {
    std::string s(path);
    if (issue.line > 0) {
        s.push_back(':');
        s += std::to_string(issue.line);
    }
    s += ": ";
    s += issue.message;
    return s;
}

} // namespace station::session
