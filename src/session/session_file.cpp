#include "session/session_file.h"

#include "files/regular_file.h"
#include "session/csv_record.h"
#include "text/number_text.h"
#include "text/translatable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace station::session {

namespace {

// Where the reader's warnings are listed for translation.
constexpr const char* kContext = "SessionReader";

// How the writer treats each byte.
enum class ByteClass : std::uint8_t { Plain, Escape, High, Quote };

// The backslash is escaped although it is printable, because Unescape takes every backslash as the
// start of \xHH. Comma and double quote are not escaped; they only make AppendField put quotes
// around the field.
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
// Indexed by byte value, so a char must be cast to unsigned char first: where char is signed,
// bytes from 0x80 on would give a negative index.
constexpr std::array<ByteClass, 256> kClasses = MakeClasses();

constexpr char kHex[] = "0123456789ABCDEF";

// Appends one, two or four characters: 'A' as itself, 0x0A as \x0A, 0xE9 as the UTF-8 pair 0xC3
// 0xA9.
void AppendEscapedByte(std::string& out, unsigned char b) {
    switch (kClasses[b]) {
    case ByteClass::Escape: {
        const char e[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
        out.append(e, 4);
        break;
    }
    // The first byte comes out as 0xC2 for 0x80-0xBF and 0xC3 for 0xC0-0xFF, the only two lead
    // bytes that Unescape accepts.
    case ByteClass::High: {
        // U+0080..U+00FF in UTF-8.
        const char u[2] = {static_cast<char>(0xC0 | (b >> 6)),
                           static_cast<char>(0x80 | (b & 0x3F))};
        out.append(u, 2);
        break;
    }
    // Quote bytes land here too and are written once; doubling a double quote is left to
    // AppendField.
    default:
        out.push_back(static_cast<char>(b));
    }
}

void AppendHexEscape(std::string& out, unsigned char b) {
    const char e[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
    out.append(e, 4);
}

// A note's text escaped: whole UTF-8 characters as themselves unless
// `escapeHigh`, every other byte as the robot bytes' rule has it below 0x80
// and as \xHH from 0x80 up.
void AppendNoteText(std::string& out, std::string_view text, bool escapeHigh) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = b < 0x80 || escapeHigh ? 0 : Utf8CharAt(text, i);
        if (b < 0x80) {
            AppendEscapedByte(out, b);
            ++i;
        } else if (len > 0) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            AppendHexEscape(out, b);
            ++i;
        }
    }
}

// What a reader shows of a field that it cannot take: escaped, clipped.
std::string Shown(std::string_view text) {
    // The limit counts bytes taken from the text, not characters written: an escaped control byte
    // adds four, so the result can be longer than 40.
    constexpr std::size_t kMax = 40;
    std::string s;
    for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Only control bytes are escaped. The text is still in the file's own form, so escaping
        // its backslashes or its bytes from 0x80 on would encode them a second time.
        if (b < 0x20 || b == 0x7F)
            AppendEscapedByte(s, b);
        else
            s.push_back(static_cast<char>(b));
    }
    if (text.size() > kMax)
        s += "...";
    return s;
}

// The byte of the \xHH escape at text[i] (a backslash); false with `why`
// set when it is none.
bool HexEscapeAt(std::string_view text, std::size_t i, char& byte, std::string& why) {
    int hi = -1, lo = -1;
    if (i + 4 <= text.size() && text[i + 1] == 'x') {
        hi = station::text::HexDigit(text[i + 2]);
        lo = station::text::HexDigit(text[i + 3]);
    }
    if (hi < 0 || lo < 0) {
        why = "a backslash not followed by xHH (write a backslash as \\x5C) at '" +
              Shown(text.substr(i, 4)) + "'";
        return false;
    }
    byte = static_cast<char>(hi << 4 | lo);
    return true;
}

// The bytes a field's text stands for; false with `why` set when the text is
// no such text.
bool Unescape(std::string_view text, std::string& out, std::string& why) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            char byte = 0;
            if (!HexEscapeAt(text, i, byte, why))
                return false;
            out.push_back(byte);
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
    // Refuses ".5" for its empty whole part and "12." for its empty fraction. Twelve digits of
    // seconds stay below 10^18 microseconds, which fits a signed 64-bit number.
    if (whole.empty() || whole.size() > 12 || (dot != std::string_view::npos && frac.empty()))
        return false;
    Micros seconds = 0;
    // Signs and blanks fail here as well, so a time read from a file is never negative.
    for (char c : whole) {
        if (c < '0' || c > '9')
            return false;
        seconds = seconds * 10 + (c - '0');
    }
    Micros micros = 0;
    // Digits past the sixth are still checked, though they do not count: "1.0000009" is 1000000
    // microseconds, while "1.000000x" is refused.
    for (std::size_t i = 0; i < frac.size(); ++i) {
        if (frac[i] < '0' || frac[i] > '9')
            return false;
        if (i < 6)
            micros = micros * 10 + (frac[i] - '0');
    }
    // Scales a short fraction up to microseconds: "12.5" leaves 5, five rounds make it 500000, and
    // the result is 12500000.
    for (std::size_t i = frac.size(); i < 6; ++i)
        micros *= 10;
    out = seconds * 1'000'000 + micros;
    return true;
}

} // namespace

namespace {

// The names in the file, indexed by the enums' values.
constexpr std::array<std::string_view, 5> kDirectionNames = {"rx", "tx", "link", "state", "note"};
constexpr std::array<std::string_view, 4> kStatusNames = {"ok", "rejected", "connected", "closed"};

} // namespace

// A value beyond the table gives an empty text rather than a read past its end, so a new
// enumerator needs its name at the same position in the table.
std::string_view DirectionName(Direction d) noexcept {
    const auto i = static_cast<std::size_t>(d);
    return i < kDirectionNames.size() ? kDirectionNames[i] : std::string_view();
}

std::string_view StatusName(RowStatus s) noexcept {
    const auto i = static_cast<std::size_t>(s);
    return i < kStatusNames.size() ? kStatusNames[i] : std::string_view();
}

// No pair occurs twice in kRowKinds, so the first match is the only one. The result for no match
// is one past the last index; check for it before indexing with it.
std::size_t RowKindIndex(Direction d, RowStatus s) noexcept {
    for (std::size_t k = 0; k < kRowKinds.size(); ++k)
        if (kRowKinds[k].direction == d && kRowKinds[k].status == s)
            return k;
    return kRowKinds.size();
}

// "AB/12" gives "AB" and "12", "AB/" gives "AB" and an empty value, and "AB/C/D" keeps its second
// slash in the value. The size test guards payload[2]. Both views point into `payload`, which must
// outlive them.
SplitPayload SplitTxPayload(std::string_view payload) noexcept {
    if (payload.size() >= 3 && payload[2] == '/')
        return {payload.substr(0, 2), payload.substr(3)};
    return {{}, payload};
}

// For tx rows this undoes SplitTxPayload: "AB" and "12" become "AB/12" again. A state row has a
// key as well, but gives only its value.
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
    case TapEvent::Kind::Note:
        row.direction = Direction::Note;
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

FieldForm FieldFormOf(std::string_view bytes) noexcept {
    bool plain = true, other = false;
    for (const char c : bytes) {
        const ByteClass k = kClasses[static_cast<unsigned char>(c)];
        plain &= k == ByteClass::Plain;
        other |= (k != ByteClass::Plain) & (c != ',');
    }
    return plain ? FieldForm::Plain : other ? FieldForm::Escaped : FieldForm::Quoted;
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
    // Runs of bytes written as they are go in whole.
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i;
        while (
            j < bytes.size() &&
            (kClasses[static_cast<unsigned char>(bytes[j])] == ByteClass::Plain || bytes[j] == ','))
            ++j;
        out.append(bytes.data() + i, j - i);
        if (j == bytes.size())
            break;
        if (bytes[j] == '"')
            out.append("\"\"", 2);
        else
            AppendEscapedByte(out, static_cast<unsigned char>(bytes[j]));
        i = j + 1;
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
    // Fills the six decimals from the last one back, which supplies the leading zeros: 12000345
    // has the remainder 345, written as "000345".
    for (int i = 5; i >= 0; --i) {
        r.ptr[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    // r.ptr still points just past the dot, so the text ends six characters after it.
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
    if (direction == Direction::Note)
        AppendNoteField(out, value);
    else
        AppendField(out, value);
    out.push_back(',');
    out.append(StatusName(status));
    out.push_back('\n');
}

void AppendRow(std::string& out, const SessionRow& row) {
    AppendRow(out, row.time, row.direction, row.key, row.value, row.status);
}

std::size_t Utf8CharAt(std::string_view text, std::size_t i) noexcept {
    if (i >= text.size())
        return 0;
    const auto at = [text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        lo = c == 0xE0 ? 0xA0 : lo; // no overlong form
        hi = c == 0xED ? 0x9F : hi; // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        lo = c == 0xF0 ? 0x90 : lo;
        hi = c == 0xF4 ? 0x8F : hi; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (i + len > text.size() || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
    return len;
}

namespace {

// Whether `bytes` is UTF-8 throughout.
bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = Utf8CharAt(bytes, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

// A note's field text, unquoted: its characters, unless the earlier
// version's reading would take them for other bytes (see the header).
std::string NoteFieldText(std::string_view text) {
    std::string plain;
    AppendNoteText(plain, text, false);
    std::string back, why;
    if (DecodeNoteField(plain, back, why) && back == text)
        return plain;
    std::string escaped;
    AppendNoteText(escaped, text, true);
    return escaped;
}

} // namespace

bool DecodeNoteField(std::string_view field, std::string& out, std::string& why) {
    out.clear();
    out.reserve(field.size());
    bool high = false;   // a character beyond ASCII as itself
    bool beyond = false; // one beyond U+00FF
    for (std::size_t i = 0; i < field.size();) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c == '\\') {
            char byte = 0;
            if (!HexEscapeAt(field, i, byte, why))
                return false;
            out.push_back(byte);
            i += 4;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else {
            const std::size_t len = Utf8CharAt(field, i);
            if (len == 0) {
                why = "invalid UTF-8";
                return false;
            }
            high = true;
            beyond |= c >= 0xC4;
            out.append(field.substr(i, len));
            i += len;
        }
    }
    if (high && !beyond) {
        // Written by the earlier version: UTF-8 bytes as Latin-1 characters.
        std::string bytes, unused;
        if (Unescape(field, bytes, unused) && IsUtf8(bytes))
            out = std::move(bytes);
    }
    return true;
}

void AppendNoteField(std::string& out, std::string_view text) {
    const std::string t = NoteFieldText(text);
    if (t.find_first_of(",\"") == std::string::npos) {
        out += t;
        return;
    }
    out.push_back('"');
    for (const char c : t) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string EscapeNote(std::string_view text) {
    std::string s;
    AppendNoteText(s, text, false);
    return s;
}

std::string FormatSession(const std::vector<SessionRow>& rows) {
    std::string out(kSessionHeader);
    out.push_back('\n');
    for (const SessionRow& row : rows)
        AppendRow(out, row);
    return out;
}

// --- Reading ------------------------------------------------------------

namespace {

// The statuses a direction's rows may have, as "a or b" for messages.
std::string StatusesOf(Direction d) {
    // Built from kRowKinds, so the message follows the table: rx gives "ok or rejected", tx gives
    // "ok".
    std::string s;
    for (const RowKind& k : kRowKinds) {
        if (k.direction != d)
            continue;
        if (!s.empty())
            s += " or ";
        s += StatusName(k.status);
    }
    return s;
}

std::string DirectionList() {
    std::string s;
    for (std::size_t i = 0; i < kDirectionNames.size(); ++i) {
        // Each name is preceded by its separator, which makes "rx, tx, link or state".
        s += i == 0 ? "" : i + 1 == kDirectionNames.size() ? " or " : ", ";
        s += kDirectionNames[i];
    }
    return s;
}

// `size` is that of the unescaped key, in bytes. A new KeyRule needs a case here and in
// KeyRuleText; without one, no key fits.
bool KeyFits(KeyRule rule, std::size_t size) {
    switch (rule) {
    case KeyRule::TwoBytes:
        return size == 2;
    case KeyRule::TwoBytesOrEmpty:
        return size == 2 || size == 0;
    case KeyRule::Empty:
        return size == 0;
    }
    return false;
}

std::string_view KeyRuleText(KeyRule rule) {
    switch (rule) {
    case KeyRule::TwoBytes:
        return "two bytes";
    case KeyRule::TwoBytesOrEmpty:
        return "two bytes or empty";
    case KeyRule::Empty:
        return "empty";
    }
    return "";
}

// A file descriptor opened by files::OpenRegularForReading.
class FdSource final : public ByteSource {
public:
    FdSource(files::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {
        struct stat st {};
        if (::fstat(fd_.get(), &st) == 0)
            size_ = static_cast<std::uint64_t>(st.st_size);
    }
    // Never past the size at open: a file that grows as it is read would
    // otherwise be read for as long as its writer writes.
    long Read(char* buf, std::size_t capacity, std::string& error) override {
        if (pos_ >= size_)
            return 0;
        capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_ - pos_));
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buf, capacity);
            if (n >= 0) {
                pos_ += static_cast<std::uint64_t>(n);
                return static_cast<long>(n);
            }
            if (errno == EINTR)
                continue;
            error = "cannot read '" + path_ + "': " + std::strerror(errno);
            return -1;
        }
    }
    bool SeekTo(std::uint64_t offset, std::string& error) override {
        if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
            error = "cannot seek in '" + path_ + "': " + std::strerror(errno);
            return false;
        }
        pos_ = offset;
        return true;
    }
    std::uint64_t Size() const noexcept override { return size_; }
    bool Grown() const override {
        struct stat st {};
        return ::fstat(fd_.get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > size_;
    }

private:
    files::UniqueFd fd_;
    std::string path_;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
};

// "PATH: REASON" from the files library as "cannot open 'PATH': REASON".
std::string CannotOpen(const std::string& path, const std::string& error) {
    std::string reason = error;
    // Removes the path and the ": " after it, so that the message does not name the file twice. A
    // reason without that prefix is kept whole.
    if (reason.starts_with(path + ": "))
        reason.erase(0, path.size() + 2);
    return "cannot open '" + path + "': " + reason;
}

} // namespace

std::string CheckRow(const std::vector<std::string>& fields, SessionRow& row) {
    if (fields.size() != 5)
        return "malformed row: " + std::to_string(fields.size()) +
               " fields where a row has 5 (time_s,direction,key,value,status)";
    if (!ParseTime(fields[0], row.time))
        return "malformed row: time_s \"" + Shown(fields[0]) +
               "\" is not seconds such as 12.000345";
    const auto* const dir = std::find(kDirectionNames.begin(), kDirectionNames.end(), fields[1]);
    if (dir == kDirectionNames.end())
        return "malformed row: direction \"" + Shown(fields[1]) + "\" (" + DirectionList() + ")";
    row.direction = static_cast<Direction>(dir - kDirectionNames.begin());
    const RowKind* kind = nullptr;
    for (const RowKind& k : kRowKinds)
        if (k.direction == row.direction && StatusName(k.status) == fields[4])
            kind = &k;
    if (kind == nullptr)
        return "malformed row: status \"" + Shown(fields[4]) + "\" of " +
               (row.direction == Direction::Rx ? "an " : "a ") + fields[1] + " row (" +
               StatusesOf(row.direction) + ")";
    row.status = kind->status;
    std::string why;
    if (!Unescape(fields[2], row.key, why))
        return "malformed row: key: " + why;
    if (!(kind->direction == Direction::Note ? DecodeNoteField(fields[3], row.value, why)
                                             : Unescape(fields[3], row.value, why)))
        return "malformed row: value: " + why;
    if (!KeyFits(kind->key, row.key.size()))
        return "malformed row: key \"" + Shown(fields[2]) + "\" of a " + fields[1] + " " +
               fields[4] + " row (" + std::string(KeyRuleText(kind->key)) + ")";
    return {};
}

SessionReader::SessionReader(const std::string& path, text::TranslateText translate)
    : translate_(translate) {
    files::OpenedFile opened = files::OpenRegularForReading(path);
    if (!opened.fd) {
        Fail(0, CannotOpen(path, opened.error));
        return;
    }
    source_ = std::make_unique<FdSource>(std::move(opened.fd), path);
    records_ = std::make_unique<RecordReader>(*source_);
}

// The second initializer uses source_, which relies on the order of the members in the class.
SessionReader::SessionReader(TextTag, std::string_view text)
    : source_(std::make_unique<TextSource>(text)),
      records_(std::make_unique<RecordReader>(*source_)) {}

// Defined here because the header only declares ByteSource and RecordReader, and unique_ptr needs
// the complete types to delete them.
SessionReader::~SessionReader() = default;

// Returns Step::Error so that a caller can record the failure and leave in one statement.
SessionReader::Step SessionReader::Fail(std::size_t line, std::string message) {
    failed_ = true;
    error_ = {line, std::move(message)};
    return Step::Error;
}

std::size_t SessionReader::Line() const noexcept {
    return records_ ? records_->RecordLine() : 0;
}

std::uint64_t SessionReader::Offset() const noexcept {
    return records_ ? records_->RecordOffset() : 0;
}

std::uint64_t SessionReader::BytesRead() const noexcept {
    return records_ ? records_->BytesRead() : 0;
}

std::uint64_t SessionReader::Size() const noexcept {
    return source_ ? source_->Size() : 0;
}

bool SessionReader::Grown() const {
    return source_ && source_->Grown();
}

void SessionReader::Seek(std::uint64_t offset, std::size_t line) {
    if (!records_)
        return; // never opened: stays failed
    started_ = true;
    failed_ = false;
    lastTime_ = 0; // the rows before `offset` are not known here
    records_->Seek(offset, line);
}

void SessionReader::Odd(OddRows& odd, std::string message) {
    ++odd.count;
    if (odd.warning == SIZE_MAX) {
        odd.warning = warnings_.size();
        odd.first = message;
        warnings_.push_back({records_->RecordLine(), std::move(message)});
        return;
    }
    warnings_[odd.warning].message = text::Substitute(
        odd.count == 2 ? translate_(kContext, QT_TRANSLATE_NOOP("SessionReader",
                                                                "%1 (and %2 later row like it)"))
                       : translate_(kContext, QT_TRANSLATE_NOOP("SessionReader",
                                                                "%1 (and %2 later rows like it)")),
        {odd.first, std::to_string(odd.count - 1)});
}

SessionReader::Step SessionReader::Next(SessionRow& row) {
    if (failed_)
        return Step::Error;
    if (!started_) {
        started_ = true;
        records_->SkipByteOrderMark();
        const RecordReader::Step h = records_->Next(fields_);
        if (h == RecordReader::Step::Error)
            return Fail(records_->ErrorLine(), records_->ErrorMessage());
        if (h == RecordReader::Step::End)
            return Fail(
                1, text::Substitute(
                       translate_(kContext, QT_TRANSLATE_NOOP("SessionReader",
                                                              "empty file: no header line \"%1\"")),
                       {kSessionHeader}));
        std::string first;
        for (std::size_t i = 0; i < fields_.size(); ++i)
            first += (i ? "," : "") + fields_[i];
        if (first != kSessionHeader)
            return Fail(
                1, text::Substitute(
                       translate_(kContext, QT_TRANSLATE_NOOP("SessionReader",
                                                              "wrong header \"%1\": a session file "
                                                              "starts with \"%2\"")),
                       {Shown(first), kSessionHeader}));
        // A header without its line end is a file of no rows.
    }
    for (;;) {
        switch (records_->Next(fields_)) {
        case RecordReader::Step::End:
            return Step::End;
        case RecordReader::Step::CutOff:
            warnings_.push_back(
                {records_->RecordLine(),
                 translate_(kContext,
                            QT_TRANSLATE_NOOP("SessionReader",
                                              "the last line has no line end (the "
                                              "recording was cut off?); it is left out"))});
            return Step::End;
        case RecordReader::Step::Error:
            return Fail(records_->ErrorLine(), records_->ErrorMessage());
        case RecordReader::Step::Record:
            break;
        }
        std::string why = CheckRow(fields_, row);
        if (!why.empty())
            return Fail(records_->RecordLine(), std::move(why));
        if (row.time > kMaxRowTime) {
            std::string bound;
            AppendTime(bound, kMaxRowTime);
            Odd(beyond_, text::Substitute(
                             translate_(kContext, QT_TRANSLATE_NOOP(
                                                      "SessionReader",
                                                      "time %1 s is beyond the longest recording "
                                                      "taken (%2 s); the row is left out")),
                             {fields_[0].substr(0, 20), bound}));
            continue;
        }
        // A note is written once the operator has typed it, after the rows
        // that came meanwhile, at the time its Ctrl+N was pressed: it keeps
        // that time and leaves the others' order alone.
        if (row.direction == Direction::Note)
            return Step::Row;
        if (row.time < lastTime_) {
            std::string now, before;
            AppendTime(now, row.time);
            AppendTime(before, lastTime_);
            Odd(backwards_,
                text::Substitute(
                    translate_(kContext,
                               QT_TRANSLATE_NOOP("SessionReader",
                                                 "time %1 s goes back before the %2 s of "
                                                 "an earlier row; the row is taken at %2 s")),
                    {now, before}));
            row.time = lastTime_;
        }
        lastTime_ = row.time;
        return Step::Row;
    }
}

namespace {

// Every row of a SessionReader or SessionParser.
template <class Reader> ReadResult ReadAll(Reader& reader) {
    ReadResult result;
    SessionRow row;
    SessionReader::Step step;
    // CheckRow sets every member of the row when it succeeds, so reusing `row` carries nothing
    // over from the row before.
    while ((step = reader.Next(row)) == SessionReader::Step::Row)
        result.rows.push_back(row);
    // Taken after the loop, because the cut-off warning is added by the very call that ends it.
    result.warnings = reader.Warnings();
    if (step == SessionReader::Step::Error)
        result.error = reader.Error();
    return result;
}

} // namespace

// The rows hold their own copies of the bytes, so `text` has to last only for this call.
ReadResult ReadSession(std::string_view text) {
    SessionParser parser(text);
    return ReadAll(parser);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error) {
    files::OpenedFile opened = files::OpenRegularForReading(path);
    if (!opened.fd) {
        error = CannotOpen(path, opened.error);
        return std::nullopt;
    }
    std::string text;
    char buf[64 * 1024];
    for (;;) {
        // A read may return less than a full buffer, so only 0 counts as the end. An interrupted
        // read falls through all three branches and is tried again.
        const ssize_t n = ::read(opened.fd.get(), buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return text;
        } else if (errno != EINTR) {
            error = "cannot read '" + path + "': " + std::strerror(errno);
            return std::nullopt;
        }
    }
}

ReadResult ReadSessionFile(const std::string& path) {
    SessionReader reader(path);
    return ReadAll(reader);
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
