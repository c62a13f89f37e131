#include "session/session_scan.h"

#include "files/regular_file.h"
#include "session/csv_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace station::session {

namespace {

// The reader's warnings are listed for translation under its name: the same
// words, the same translations.
constexpr const char* kContext = "SessionReader";

// Rows a part takes in the record-by-record walk before it is merged.
constexpr std::size_t kRowsPerPart = 65536;

// Where the bytes come from: a file up to its size at open, or text.
class Input {
public:
    virtual ~Input() = default;
    // Up to `n` bytes at `offset`, never past Size(): the count (0 at the
    // end), or -1 with `error` set.
    virtual long ReadAt(std::uint64_t offset, char* buf, std::size_t n, std::string& error) = 0;
    std::uint64_t Size() const noexcept { return size_; }

protected:
    std::uint64_t size_ = 0;
};

class FileInput final : public Input {
public:
    FileInput(files::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {
        struct stat st {};
        if (::fstat(fd_.get(), &st) == 0)
            size_ = std::uint64_t(st.st_size);
    }
    long ReadAt(std::uint64_t offset, char* buf, std::size_t n, std::string& error) override {
        if (offset >= size_)
            return 0;
        n = std::size_t(std::min<std::uint64_t>(n, size_ - offset));
        for (;;) {
            const ssize_t got = ::pread(fd_.get(), buf, n, off_t(offset));
            if (got >= 0)
                return long(got);
            if (errno == EINTR)
                continue;
            error = "cannot read '" + path_ + "': " + std::strerror(errno);
            return -1;
        }
    }

private:
    files::UniqueFd fd_;
    std::string path_;
};

class TextInput final : public Input {
public:
    explicit TextInput(std::string_view text) : text_(text) { size_ = text.size(); }
    long ReadAt(std::uint64_t offset, char* buf, std::size_t n, std::string&) override {
        if (offset >= size_)
            return 0;
        n = std::size_t(std::min<std::uint64_t>(n, size_ - offset));
        std::memcpy(buf, text_.data() + offset, n);
        return long(n);
    }

private:
    std::string_view text_;
};

// The reader's record reader over an Input.
class InputSource final : public ByteSource {
public:
    explicit InputSource(Input& in) : in_(in) {}
    long Read(char* buf, std::size_t capacity, std::string& error) override {
        const long n = in_.ReadAt(pos_, buf, capacity, error);
        if (n > 0)
            pos_ += std::uint64_t(n);
        return n;
    }
    bool SeekTo(std::uint64_t offset, std::string&) override {
        pos_ = offset;
        return true;
    }
    std::uint64_t Size() const noexcept override { return in_.Size(); }

private:
    Input& in_;
    std::uint64_t pos_ = 0;
};

// A row left out or moved by the order rules: the first of its kind is a
// warning, the rest are counted in it.
struct Odd {
    std::uint64_t count = 0;
    std::size_t line = 0; // the first one's
    std::string first;    // the first one's message
};

enum OddKind : std::uint8_t { kBackwards, kBeyond };

// The reader's order rules over a run of rows.
struct Order {
    text::TranslateText translate = text::Untranslated;
    Micros lastTime = 0;    // the latest time a row came out with
    Micros firstTime = -1;  // the first row's time (notes aside) as written
    std::array<Odd, 2> odd; // by OddKind
    std::vector<OddKind> firsts;

    // False when the row is left out; else `time` is the one it comes out
    // with. `timeText`: the time field as written.
    bool Take(Micros& time, Direction direction, std::string_view timeText, std::size_t line) {
        if (time > kMaxRowTime) {
            Beyond(timeText, line);
            return false;
        }
        // A note keeps its own time and leaves the others' order alone.
        if (direction == Direction::Note)
            return true;
        if (firstTime < 0)
            firstTime = time;
        if (time < lastTime) {
            Backwards(time, line);
            time = lastTime;
        }
        lastTime = time;
        return true;
    }

    // Takes in the rules' account of the run that follows this one (its
    // lines counted from `base`), which was walked from this one's last
    // time.
    void Absorb(const Order& next, std::size_t base) {
        for (const OddKind k : next.firsts) {
            if (odd[k].count == 0) {
                firsts.push_back(k);
                odd[k].line = next.odd[k].line + base;
                odd[k].first = next.odd[k].first;
            }
        }
        for (const OddKind k : next.firsts)
            odd[k].count += next.odd[k].count;
        if (next.firstTime >= 0) {
            lastTime = next.lastTime;
            if (firstTime < 0)
                firstTime = next.firstTime;
        }
    }

    void AppendWarnings(std::vector<ReadIssue>& out) const {
        for (const OddKind k : firsts) {
            const Odd& o = odd[k];
            if (o.count == 1) {
                out.push_back({o.line, o.first});
                continue;
            }
            out.push_back(
                {o.line,
                 text::Substitute(
                     o.count == 2
                         ? translate(kContext, QT_TRANSLATE_NOOP("SessionReader",
                                                                 "%1 (and %2 later row like it)"))
                         : translate(kContext, QT_TRANSLATE_NOOP("SessionReader",
                                                                 "%1 (and %2 later rows like it)")),
                     {o.first, std::to_string(o.count - 1)})});
        }
    }

private:
    [[gnu::noinline]] void Beyond(std::string_view timeText, std::size_t line) {
        if (!First(kBeyond, line))
            return;
        std::string bound;
        AppendTime(bound, kMaxRowTime);
        odd[kBeyond].first = text::Substitute(
            translate(kContext,
                      QT_TRANSLATE_NOOP("SessionReader", "time %1 s is beyond the longest "
                                                         "recording taken (%2 s); the row is "
                                                         "left out")),
            {timeText.substr(0, 20), bound});
    }
    [[gnu::noinline]] void Backwards(Micros time, std::size_t line) {
        if (!First(kBackwards, line))
            return;
        std::string now, before;
        AppendTime(now, time);
        AppendTime(before, lastTime);
        odd[kBackwards].first = text::Substitute(
            translate(kContext,
                      QT_TRANSLATE_NOOP("SessionReader", "time %1 s goes back before the %2 s of "
                                                         "an earlier row; the row is taken at %2 "
                                                         "s")),
            {now, before});
    }
    bool First(OddKind k, std::size_t line) {
        if (odd[k].count++ != 0)
            return false;
        odd[k].line = line;
        firsts.push_back(k);
        return true;
    }
};

std::string CutOffMessage(text::TranslateText translate) {
    return translate(kContext,
                     QT_TRANSLATE_NOOP("SessionReader", "the last line has no line end (the "
                                                        "recording was cut off?); it is left out"));
}

// --- The common row -------------------------------------------------------

// How the common row's scan takes each byte of a key or a value: as itself
// (its decoded byte is the byte), as the end of the field, as the end of
// the line, or as a byte that needs the reader's decoding (a quote, a
// backslash, UTF-8).
enum class Byte : std::uint8_t { Plain, Comma, LineEnd, Other };

constexpr std::array<Byte, 256> MakeBytes() {
    std::array<Byte, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[std::size_t(b)] = b == ','                               ? Byte::Comma
                            : b == '\n'                            ? Byte::LineEnd
                            : (b >= 0x80 || b == '"' || b == '\\') ? Byte::Other
                                                                   : Byte::Plain;
    return t;
}
constexpr std::array<Byte, 256> kBytes = MakeBytes();

// The end of the plain field from `p` (at its comma), or nullptr when the
// field is not plain or the line ends first.
[[gnu::always_inline]] inline const char* PlainField(const char* p, const char* end) {
    // Eight bytes at a time: the robot's keys and most of its values end
    // within the first eight. A byte that is zero in (x ^ c) marks c; the
    // lowest such mark is exact, and a false one only ever sits above a
    // true one, so "a mark below the comma" is exactly "a byte below the
    // comma that is no plain byte".
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto zeros = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        const std::uint64_t commas = zeros(x ^ (kOnes * ','));
        const std::uint64_t others = zeros(x ^ (kOnes * '\n')) | zeros(x ^ (kOnes * '"')) |
                                     zeros(x ^ (kOnes * '\\')) | (x & kHighs);
        if (commas != 0) {
            const std::uint64_t below = (commas & -commas) - 1;
            return (others & below) != 0 ? nullptr : p + std::countr_zero(commas) / 8;
        }
        if (others != 0)
            return nullptr;
        p += 8;
    }
    for (; p < end; ++p) {
        const Byte b = kBytes[static_cast<unsigned char>(*p)];
        if (b == Byte::Comma)
            return p;
        if (b != Byte::Plain)
            return nullptr;
    }
    return nullptr;
}

bool Is(const char* p, const char* e, std::string_view word) {
    return std::size_t(e - p) == word.size() && std::memcmp(p, word.data(), word.size()) == 0;
}

// The row of the line at `p` (the buffer ends at `end`) when it is a row as
// the station writes it, other than a note: time with six decimals, every
// field unquoted, key and value plain, a line end. Returns the line end; nullptr for any other
// line, which the reader's CheckRow then reads. `timeEnd` is where the time
// field ends.
const char* CommonRow(const char* p, const char* end, RowRef& row, const char*& timeEnd) {
    const char* c = p;
    const char* const digitsEnd = p + std::min<std::ptrdiff_t>(end - p, 13);
    Micros seconds = 0;
    while (c < digitsEnd && static_cast<unsigned>(*c - '0') < 10u)
        seconds = seconds * 10 + (*c++ - '0');
    const std::ptrdiff_t whole = c - p;
    // The six decimals, the comma, and at least "rx,,,ok\n".
    if (whole == 0 || whole > 12 || end - c < 16 || *c != '.')
        return nullptr;
    Micros micros = 0;
    for (int i = 1; i <= 6; ++i) {
        const unsigned d = static_cast<unsigned>(c[i] - '0');
        if (d > 9u)
            return nullptr;
        micros = micros * 10 + Micros(d);
    }
    if (c[7] != ',')
        return nullptr;
    row.time = seconds * 1'000'000 + micros;
    timeEnd = c + 7;
    c += 8;
    // The direction, and the key rule and statuses its rows have.
    Direction direction;
    if (c[0] == 'r' && c[1] == 'x' && c[2] == ',') {
        direction = Direction::Rx;
        c += 3;
    } else if (c[0] == 't' && c[1] == 'x' && c[2] == ',') {
        direction = Direction::Tx;
        c += 3;
    } else if (end - c >= 5 && std::memcmp(c, "link,", 5) == 0) {
        direction = Direction::Link;
        c += 5;
    } else if (end - c >= 6 && std::memcmp(c, "state,", 6) == 0) {
        direction = Direction::State;
        c += 6;
    } else {
        // Notes too: few, and their text is the reader's to decode.
        return nullptr;
    }
    const char* const key = c;
    // Most rows: a key of two plain bytes.
    const char* const keyEnd =
        end - c >= 3 && kBytes[static_cast<unsigned char>(c[0])] == Byte::Plain &&
                kBytes[static_cast<unsigned char>(c[1])] == Byte::Plain && c[2] == ','
            ? c + 2
            : PlainField(key, end);
    if (keyEnd == nullptr)
        return nullptr;
    const char* const value = keyEnd + 1;
    const char* const valueEnd = PlainField(value, end);
    if (valueEnd == nullptr)
        return nullptr;
    const char* const status = valueEnd + 1;
    // The status is a short word: its line end within a few bytes.
    const char* nl = status;
    if (end - status >= 3 && status[0] == 'o' && status[1] == 'k' && status[2] == '\n') {
        nl = status + 2;
    } else {
        const char* const statusMax = status + std::min<std::ptrdiff_t>(end - status, 12);
        while (nl < statusMax && *nl != '\n')
            ++nl;
        if (nl == statusMax)
            return nullptr;
    }
    if (std::size_t(nl - p) > kMaxRecordBytes)
        return nullptr;
    const char* statusEnd = nl;
    if (statusEnd > status && statusEnd[-1] == '\r')
        --statusEnd; // as the record reader takes a CR LF line end
    const std::size_t keySize = std::size_t(keyEnd - key);
    bool fits = false;
    switch (direction) {
    case Direction::Rx:
        if (Is(status, statusEnd, "ok")) {
            row.status = RowStatus::Ok;
            fits = keySize == 2;
        } else if (Is(status, statusEnd, "rejected")) {
            row.status = RowStatus::Rejected;
            fits = keySize == 0;
        }
        break;
    case Direction::Tx:
        row.status = RowStatus::Ok;
        fits = Is(status, statusEnd, "ok") && (keySize == 2 || keySize == 0);
        break;
    case Direction::Link:
        if (Is(status, statusEnd, "connected")) {
            row.status = RowStatus::Connected;
            fits = keySize == 0;
        } else if (Is(status, statusEnd, "closed")) {
            row.status = RowStatus::Closed;
            fits = keySize == 0;
        }
        break;
    case Direction::State:
        row.status = RowStatus::Ok;
        fits = Is(status, statusEnd, "ok") && keySize == 2;
        break;
    case Direction::Note:
        break;
    }
    if (!fits)
        return nullptr;
    row.direction = direction;
    row.key = {key, keySize};
    row.value = {value, std::size_t(valueEnd - value)};
    return nl;
}

// --- Blocks -----------------------------------------------------------------

// A run of whole lines of the file (the last block: up to the end), walked
// on a worker and merged in order.
struct Block {
    std::unique_ptr<char[]> buf;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::uint64_t offset = 0; // of buf[0] in the file
    bool last = false;        // reaches the end of the file
    bool unsplit = false;     // no line end within the line cap: walked record by record
    std::string readError;

    // What the walk of it found; lines are counted from the block's first.
    enum class End : std::uint8_t { Whole, CutOff, Error, OneByOne };
    std::unique_ptr<ScanPart> part;
    Order order;
    std::size_t lines = 0; // the line ends walked
    End end = End::Whole;
    ReadIssue issue;        // Error: the error; CutOff: the cut line
    std::size_t stopAt = 0; // OneByOne: where the record-by-record walk takes over
    bool walked = false;
};

// One record read by the reader's own record reader from text that ends
// where the record must end.
RecordReader::Step OneRecord(std::string_view text, std::size_t line,
                             std::vector<std::string>& fields, ReadIssue& error) {
    TextSource source(text);
    RecordReader records(source, std::max<std::size_t>(text.size(), 4));
    records.Seek(0, line);
    const RecordReader::Step step = records.Next(fields);
    if (step == RecordReader::Step::Error)
        error = {records.ErrorLine(), records.ErrorMessage()};
    return step;
}

// Walks the block's lines with the order rules starting from `lastTime`.
void WalkBlock(Block& b, Micros lastTime, ScanSink& sink, text::TranslateText translate) {
    b.part = sink.NewPart();
    b.order = Order{};
    b.order.translate = translate;
    b.order.lastTime = lastTime;
    b.lines = 0;
    b.end = Block::End::Whole;
    ScanPart& part = *b.part;
    Order& order = b.order;
    std::vector<std::string> fields;
    SessionRow slow;
    // The common rows go to the part in batches; a batch is handed over
    // before any other row (whose key and value are not in the block).
    constexpr std::size_t kBatch = 256;
    std::array<RowRef, kBatch> batch;
    std::size_t batched = 0;
    auto flush = [&] {
        part.Rows({batch.data(), batched});
        batched = 0;
    };
    struct Flush {
        decltype(flush)& f;
        ~Flush() { f(); }
    } atEnd{flush};
    const char* p = b.buf.get();
    const char* const end = p + b.size;
    while (p < end) {
        const char* timeEnd = nullptr;
        RowRef& row = batch[batched];
        if (const char* common = CommonRow(p, end, row, timeEnd)) {
            if (order.Take(row.time, row.direction, {p, std::size_t(timeEnd - p)}, b.lines) &&
                ++batched == kBatch)
                flush();
            p = common + 1;
            ++b.lines;
            continue;
        }
        flush();
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* const lineEnd = nl != nullptr ? nl : end;
        const bool quoted = std::memchr(p, '"', std::size_t(lineEnd - p)) != nullptr;
        if (nl == nullptr || quoted || std::size_t(nl - p) > kMaxRecordBytes) {
            // A quoted field may run on past this line end; the record
            // reader then takes over from here to the end.
            if (nl != nullptr && quoted && std::count(p, nl, '"') % 2 != 0) {
                b.end = Block::End::OneByOne;
                b.stopAt = std::size_t(p - b.buf.get());
                return;
            }
            const std::string_view text(p, std::size_t(lineEnd - p) + (nl != nullptr));
            switch (OneRecord(text, b.lines, fields, b.issue)) {
            case RecordReader::Step::Record:
                break;
            case RecordReader::Step::CutOff:
            case RecordReader::Step::End:
                b.end = Block::End::CutOff;
                b.issue.line = b.lines;
                return;
            case RecordReader::Step::Error:
                b.end = Block::End::Error;
                return;
            }
        } else {
            fields.clear();
            for (const char* f = p;;) {
                const char* comma =
                    static_cast<const char*>(std::memchr(f, ',', std::size_t(nl - f)));
                fields.emplace_back(f, comma != nullptr ? comma : nl);
                if (comma == nullptr)
                    break;
                f = comma + 1;
            }
            std::string& lastField = fields.back();
            if (!lastField.empty() && lastField.back() == '\r')
                lastField.pop_back();
        }
        std::string why = CheckRow(fields, slow);
        if (!why.empty()) {
            b.end = Block::End::Error;
            b.issue = {b.lines, std::move(why)};
            return;
        }
        if (order.Take(slow.time, slow.direction, fields[0], b.lines))
            part.Row({slow.time, slow.direction, slow.status, slow.key, slow.value});
        p = nl + 1;
        ++b.lines;
    }
}

// --- The walk ---------------------------------------------------------------

class Walk {
public:
    Walk(Input& in, ScanSink& sink, const ScanOptions& options)
        : in_(in), sink_(sink), options_(options) {
        order_.translate = options.translate;
        blockBytes_ = std::max<std::size_t>(options.blockBytes, 64);
    }

    ScanResult Run() {
        if (options_.size != nullptr)
            options_.size->store(in_.Size(), std::memory_order_relaxed);
        std::uint64_t start = 0;
        std::size_t line = 0;
        if (Header(start, line) && start < in_.Size())
            Rows(start, line);
        order_.AppendWarnings(result_.warnings);
        if (cutOff_)
            result_.warnings.push_back(*cutOff_);
        return std::move(result_);
    }

private:
    // The header as the reader checks it; false when there are no rows to
    // walk, else `start` and `line` are where the first row begins.
    bool Header(std::uint64_t& start, std::size_t& line) {
        const text::TranslateText tr = options_.translate;
        InputSource source(in_);
        RecordReader records(source, 64 * 1024);
        records.SkipByteOrderMark();
        std::vector<std::string> fields;
        const RecordReader::Step h = records.Next(fields);
        if (h == RecordReader::Step::Error) {
            result_.error = ReadIssue{records.ErrorLine(), records.ErrorMessage()};
            return false;
        }
        if (h == RecordReader::Step::End) {
            result_.error = ReadIssue{
                1, text::Substitute(
                       tr(kContext,
                          QT_TRANSLATE_NOOP("SessionReader", "empty file: no header line \"%1\"")),
                       {kSessionHeader})};
            return false;
        }
        std::string first;
        for (std::size_t i = 0; i < fields.size(); ++i)
            first += (i ? "," : "") + fields[i];
        if (first != kSessionHeader) {
            std::string shown;
            for (std::size_t i = 0; i < first.size() && i < 40; ++i) {
                const auto c = static_cast<unsigned char>(first[i]);
                if (c < 0x20 || c == 0x7F)
                    AppendEscaped(shown, first.substr(i, 1));
                else
                    shown.push_back(char(c));
            }
            if (first.size() > 40)
                shown += "...";
            result_.error = ReadIssue{
                1, text::Substitute(
                       tr(kContext,
                          QT_TRANSLATE_NOOP("SessionReader", "wrong header \"%1\": a session file "
                                                             "starts with \"%2\"")),
                       {shown, kSessionHeader})};
            return false;
        }
        // A header without its line end is a file of no rows.
        if (records.Next(fields) == RecordReader::Step::End)
            return false;
        start = records.RecordOffset();
        line = records.RecordLine();
        return true;
    }

    // The rows from `start` (the first byte of line `line`) on.
    void Rows(std::uint64_t start, std::size_t line) {
        next_ = start;
        std::size_t workers = options_.threads;
        if (workers == 0)
            workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
        if (in_.Size() - start <= blockBytes_)
            workers = 0; // one block: no threads to start
        maxBlocks_ = workers + 4;
        std::vector<std::thread> threads;
        if (workers > 0) {
            threads.emplace_back([this] { ReadAhead(); });
            for (std::size_t i = 0; i < workers; ++i)
                threads.emplace_back([this] { Work(); });
        }
        Merge(line, workers > 0);
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        todo_.notify_all();
        for (std::thread& t : threads)
            t.join();
    }

    bool Cancelled() const {
        return options_.cancel != nullptr && options_.cancel->load(std::memory_order_relaxed);
    }

    void Progress(std::uint64_t bytes) const {
        if (options_.bytesRead != nullptr)
            options_.bytesRead->store(bytes, std::memory_order_relaxed);
    }

    // The blocks in order, each walked (by a worker, or here when
    // `threaded` is false) and merged.
    void Merge(std::size_t line, bool threaded) {
        for (;;) {
            if (Cancelled()) {
                result_.cancelled = true;
                return;
            }
            Block* b = nullptr;
            if (threaded) {
                std::unique_lock lock(mutex_);
                walked_.wait(lock, [&] { return !queue_.empty() && queue_.front()->walked; });
                b = queue_.front().get();
            } else {
                queue_.push_back(ReadBlock());
                b = queue_.front().get();
                if (!b->unsplit && b->readError.empty())
                    WalkBlock(*b, 0, sink_, options_.translate);
            }
            if (!b->readError.empty()) {
                result_.error = ReadIssue{line, b->readError};
                return;
            }
            if (b->unsplit) {
                OneByOne(b->offset, line);
                return;
            }
            // Walked as if no row came before it: right unless its first
            // row goes back before the rows that did.
            if (b->order.firstTime >= 0 && b->order.firstTime < order_.lastTime)
                WalkBlock(*b, order_.lastTime, sink_, options_.translate);
            order_.Absorb(b->order, line);
            if (!sink_.Merge(*b->part)) {
                result_.stopped = true;
                return;
            }
            const std::size_t blockLine = line;
            line += b->lines;
            switch (b->end) {
            case Block::End::Whole:
                break;
            case Block::End::Error:
                Progress(b->offset + b->size);
                result_.error = ReadIssue{blockLine + b->issue.line, b->issue.message};
                return;
            case Block::End::CutOff:
                Progress(b->offset + b->size);
                cutOff_ = ReadIssue{blockLine + b->issue.line, CutOffMessage(options_.translate)};
                return;
            case Block::End::OneByOne:
                OneByOne(b->offset + b->stopAt, line);
                return;
            }
            Progress(b->offset + b->size);
            const bool last = b->last;
            {
                std::lock_guard lock(mutex_);
                Recycle(std::move(queue_.front()));
                queue_.pop_front();
            }
            room_.notify_one();
            if (last)
                return;
        }
    }

    // The rest of the file from `offset` (the start of line `line`), one
    // record at a time, as the reader walks it.
    void OneByOne(std::uint64_t offset, std::size_t line) {
        InputSource source(in_);
        RecordReader records(source);
        records.Seek(offset, line);
        std::vector<std::string> fields;
        SessionRow slow;
        RowRef row;
        std::unique_ptr<ScanPart> part = sink_.NewPart();
        std::size_t rows = 0;
        for (;;) {
            const RecordReader::Step step = records.Next(fields);
            if (step == RecordReader::Step::End)
                break;
            if (step == RecordReader::Step::CutOff) {
                cutOff_ = ReadIssue{records.RecordLine(), CutOffMessage(options_.translate)};
                break;
            }
            if (step == RecordReader::Step::Error) {
                result_.error = ReadIssue{records.ErrorLine(), records.ErrorMessage()};
                break;
            }
            std::string why = CheckRow(fields, slow);
            if (!why.empty()) {
                result_.error = ReadIssue{records.RecordLine(), std::move(why)};
                break;
            }
            if (!order_.Take(slow.time, slow.direction, fields[0], records.RecordLine()))
                continue;
            row = {slow.time, slow.direction, slow.status, slow.key, slow.value};
            part->Row(row);
            if (++rows == kRowsPerPart) {
                rows = 0;
                if (!sink_.Merge(*part)) {
                    result_.stopped = true;
                    return;
                }
                Progress(records.BytesRead());
                if (Cancelled()) {
                    result_.cancelled = true;
                    return;
                }
                part = sink_.NewPart();
            }
        }
        if (!sink_.Merge(*part))
            result_.stopped = true;
        Progress(records.BytesRead());
    }

    // The next block from next_: whole lines, or to the end.
    std::unique_ptr<Block> ReadBlock() {
        std::unique_ptr<Block> b;
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                b = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (b == nullptr) {
            b = std::make_unique<Block>();
            b->capacity = blockBytes_ + kMaxRecordBytes + 2;
            b->buf.reset(new char[b->capacity]);
        }
        b->offset = next_ - carry_.size();
        b->size = carry_.size();
        std::memcpy(b->buf.get(), carry_.data(), carry_.size());
        carry_.clear();
        b->last = b->unsplit = b->walked = false;
        b->readError.clear();
        // Reads until `want` bytes are there or the file ends.
        auto fill = [&](std::size_t want) {
            while (b->size < want) {
                const long n =
                    in_.ReadAt(next_, b->buf.get() + b->size, want - b->size, b->readError);
                if (n < 0)
                    return false;
                if (n == 0) {
                    b->last = true;
                    return false;
                }
                b->size += std::size_t(n);
                next_ += std::uint64_t(n);
            }
            return true;
        };
        fill(std::max(blockBytes_, b->size));
        if (b->last || !b->readError.empty())
            return b;
        const char* data = b->buf.get();
        const void* nl = ::memrchr(data, '\n', b->size);
        if (nl == nullptr) {
            // A line longer than the block: read on, as far as the line cap.
            const std::size_t from = b->size;
            fill(b->capacity);
            if (b->last || !b->readError.empty())
                return b;
            nl = ::memrchr(data + from, '\n', b->size - from);
            if (nl == nullptr) {
                b->unsplit = true;
                return b;
            }
        }
        const std::size_t cut = std::size_t(static_cast<const char*>(nl) - data) + 1;
        carry_.assign(data + cut, b->size - cut);
        b->size = cut;
        return b;
    }

    void Recycle(std::unique_ptr<Block> b) {
        b->part.reset();
        spare_.push_back(std::move(b));
    }

    // The reading thread: blocks in order into the queue, a few ahead of
    // the merge.
    void ReadAhead() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return stop_ || queue_.size() < maxBlocks_; });
                if (stop_)
                    return;
            }
            std::unique_ptr<Block> b = ReadBlock();
            const bool end = b->last || b->unsplit || !b->readError.empty();
            {
                std::lock_guard lock(mutex_);
                if (b->unsplit || !b->readError.empty())
                    b->walked = true;
                else
                    pending_.push_back(b.get());
                queue_.push_back(std::move(b));
            }
            todo_.notify_one();
            walked_.notify_all();
            if (end)
                return;
        }
    }

    // A worker: the blocks in the order they were read, each walked as if
    // no row came before it.
    void Work() {
        for (;;) {
            Block* b = nullptr;
            {
                std::unique_lock lock(mutex_);
                todo_.wait(lock, [&] { return stop_ || !pending_.empty(); });
                if (stop_)
                    return;
                b = pending_.front();
                pending_.pop_front();
            }
            WalkBlock(*b, 0, sink_, options_.translate);
            {
                std::lock_guard lock(mutex_);
                b->walked = true;
            }
            walked_.notify_all();
        }
    }

    Input& in_;
    ScanSink& sink_;
    const ScanOptions& options_;
    std::size_t blockBytes_ = 0;
    ScanResult result_;
    Order order_;
    std::optional<ReadIssue> cutOff_;

    // The reading side's (one thread at a time).
    std::uint64_t next_ = 0;
    std::string carry_;

    std::mutex mutex_;
    std::condition_variable room_, todo_, walked_;
    std::deque<std::unique_ptr<Block>> queue_; // read, in file order
    std::deque<Block*> pending_;               // read, not yet walked
    std::vector<std::unique_ptr<Block>> spare_;
    std::size_t maxBlocks_ = 2;
    bool stop_ = false;
};

// "PATH: REASON" from the files library as "cannot open 'PATH': REASON", as
// the reader words it.
std::string CannotOpen(const std::string& path, const std::string& error) {
    std::string reason = error;
    if (reason.starts_with(path + ": "))
        reason.erase(0, path.size() + 2);
    return "cannot open '" + path + "': " + reason;
}

} // namespace

ScanResult ScanSessionFile(const std::string& path, ScanSink& sink, const ScanOptions& options) {
    files::OpenedFile opened = files::OpenRegularForReading(path);
    if (!opened.fd) {
        ScanResult r;
        r.error = ReadIssue{0, CannotOpen(path, opened.error)};
        return r;
    }
    FileInput in(std::move(opened.fd), path);
    return Walk(in, sink, options).Run();
}

ScanResult ScanSessionText(std::string_view text, ScanSink& sink, const ScanOptions& options) {
    TextInput in(text);
    return Walk(in, sink, options).Run();
}

} // namespace station::session
