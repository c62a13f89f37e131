/*
 * Parses comma-separated records from a byte source without holding the whole input in memory.
 * Next() runs a state machine over buf_ one run of bytes at a time and calls Refill() when the
 * buffer is used up, so a field, a quote pair or a CR LF may straddle two reads. The source offset
 * of the next byte is base_ + pos_, which Refill() and Seek() keep true and which RecordOffset()
 * is taken from. A failure sticks in failed_ until Seek() clears it.
 */
#include "session/csv_record.h"

#include <algorithm>
#include <cstring>

namespace station::session {

// At the end of the text n is 0, which the reader takes as the end of the source.
long TextSource::Read(char* buf, std::size_t capacity, std::string& /*error*/) {
    const std::size_t n = std::min(capacity, text_.size() - pos_);
    std::memcpy(buf, text_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
}

// An offset equal to the size is accepted: the next Read() then reports the end.
bool TextSource::SeekTo(std::uint64_t offset, std::string& error) {
    if (offset > text_.size()) {
        error = "offset " + std::to_string(offset) + " is past the end";
        return false;
    }
    pos_ = static_cast<std::size_t>(offset);
    return true;
}

// The floor of 4 bytes keeps a chunk of 0 from asking for nothing and taking the 0 it gets back
// for the end.
RecordReader::RecordReader(ByteSource& source, std::size_t chunk)
    : source_(source), chunk_(std::max<std::size_t>(chunk, 4)) {}

RecordReader::Step RecordReader::Fail(std::size_t line, std::string message) {
    failed_ = true;
    errorLine_ = line;
    errorMessage_ = std::move(message);
    return Step::Error;
}

// Returns false both at the end and on an error, so callers look at failed_ to tell them apart.
// Bytes not yet looked at stay at the front of buf_, which SkipByteOrderMark() needs when a read
// brings fewer than three.
bool RecordReader::Refill() {
    // Everything before pos_ has been taken into fields already.
    if (pos_ > 0) {
        buf_.erase(0, pos_);
        // Moves together with pos_ to keep base_ + pos_ unchanged: base_ 100 with pos_ 40 becomes
        // base_ 140 with pos_ 0.
        base_ += pos_;
        pos_ = 0;
    }
    const std::size_t had = buf_.size();
    buf_.resize(had + chunk_);
    std::string error;
    const long n = source_.Read(buf_.data() + had, chunk_, error);
    // Cuts the buffer back to what arrived; -1 counts as 0 here, so the older bytes survive a
    // failed read.
    buf_.resize(had + static_cast<std::size_t>(std::max(n, 0L)));
    if (n < 0)
        Fail(line_, error);
    return n > 0;
}

void RecordReader::SkipByteOrderMark() {
    while (buf_.size() - pos_ < 3 && Refill()) {
    }
    // Input shorter than three bytes compares unequal and is left for Next(). Skipping moves only
    // pos_, so the first record's offset is then 3.
    if (buf_.compare(pos_, 3, "\xEF\xBB\xBF") == 0)
        pos_ += 3;
}

void RecordReader::Seek(std::uint64_t offset, std::size_t line) {
    std::string error;
    buf_.clear();
    pos_ = 0;
    base_ = offset;
    line_ = line;
    failed_ = false;
    if (!source_.SeekTo(offset, error))
        Fail(line, error);
}

RecordReader::Step RecordReader::Next(std::vector<std::string>& fields) {
    if (failed_)
        return Step::Error;
    fields.clear();
    // Kept apart from line_, which moves on inside quoted fields that hold line ends.
    recordLine_ = line_;
    recordOffset_ = base_ + pos_;

    enum class State : std::uint8_t { FieldStart, Unquoted, Quoted, AfterQuote, AfterQuoteCr };
    State s = State::FieldStart;
    std::string* field = nullptr;
    std::size_t bytes = 0;         // of this record so far
    std::size_t quoteLine = 0;     // where the open quoted field began
    bool quoteCrossedLine = false; // whether it holds a line end

    // The cap, checked after every run of bytes taken into the record.
    const auto overlong = [&] {
        if (s == State::Quoted)
            return Fail(quoteLine, "an unterminated quote: the quoted field that begins on "
                                   "this line runs on for more than 1 MiB");
        return Fail(line_,
                    "a line longer than 1 MiB (" + std::to_string(kMaxRecordBytes) + " bytes)");
    };
    for (;;) {
        if (bytes > kMaxRecordBytes)
            return overlong();
        // A false Refill() is sorted out in order: a read error, a clean end between records, an
        // unterminated quote, and otherwise a cut-off record. Input ending in "a," is cut off too,
        // since fields already holds one entry.
        if (pos_ == buf_.size() && !Refill()) {
            if (failed_)
                return Step::Error;
            if (s == State::FieldStart && fields.empty())
                return Step::End;
            if (s == State::Quoted && quoteCrossedLine)
                return Fail(quoteLine, "an unterminated quote: the quoted field that begins on "
                                       "this line has no closing quote");
            return Step::CutOff;
        }
        const char c = buf_[pos_];
        switch (s) {
        case State::FieldStart:
            // The pointer is taken anew for each field because emplace_back may move the earlier
            // ones. An unquoted first byte is not consumed here, so a comma or line end straight
            // away yields an empty field, and a blank line a record of one empty field.
            field = &fields.emplace_back();
            if (c == '"') {
                s = State::Quoted;
                quoteLine = line_;
                quoteCrossedLine = false;
                ++pos_;
                ++bytes;
            } else {
                s = State::Unquoted;
            }
            break;
        case State::Unquoted: {
            std::size_t stop = pos_;
            while (stop < buf_.size() && buf_[stop] != ',' && buf_[stop] != '\n' &&
                   buf_[stop] != '"')
                ++stop;
            field->append(buf_, pos_, stop - pos_);
            bytes += stop - pos_;
            pos_ = stop;
            // Checked before the delimiter is handled, since a line end would return the record
            // without passing the check at the top of the loop.
            if (bytes > kMaxRecordBytes)
                return overlong();
            // The field goes on in the next chunk; the state stays Unquoted and later bytes are
            // appended to the same string.
            if (stop == buf_.size())
                break;
            const char end = buf_[stop];
            ++pos_;
            ++bytes;
            if (end == ',') {
                s = State::FieldStart;
                break;
            }
            if (end == '"')
                return Fail(recordLine_, "malformed row: a double quote inside unquoted field " +
                                             std::to_string(fields.size()) +
                                             " (quote the field and double the quote)");
            // A line end.
            if (!field->empty() && field->back() == '\r')
                field->pop_back();
            // Only one CR before the LF was dropped. It is looked for in the field, not in buf_,
            // so it is found even when the LF came with a later read.
            ++line_;
            return Step::Record;
        }
        case State::Quoted: {
            std::size_t stop = pos_;
            while (stop < buf_.size() && buf_[stop] != '"') {
                if (buf_[stop] == '\n') {
                    ++line_;
                    quoteCrossedLine = true;
                }
                ++stop;
            }
            field->append(buf_, pos_, stop - pos_);
            bytes += stop - pos_;
            pos_ = stop;
            if (stop < buf_.size()) {
                ++pos_;
                ++bytes;
                // Whether this quote closes the field or is half of a doubled one depends on the
                // next byte, which may not have been read yet.
                s = State::AfterQuote;
            }
            break;
        }
        case State::AfterQuote:
        case State::AfterQuoteCr:
            ++pos_;
            ++bytes;
            // A second quote stands for one literal quote and reopens the field: "a""b" gives a"b.
            // After a CR only an LF is accepted; a comma there is malformed.
            if (s == State::AfterQuote && c == '"') {
                field->push_back('"');
                s = State::Quoted;
            } else if (s == State::AfterQuote && c == ',') {
                s = State::FieldStart;
            } else if (s == State::AfterQuote && c == '\r') {
                s = State::AfterQuoteCr;
            } else if (c == '\n') {
                if (bytes > kMaxRecordBytes)
                    return overlong();
                ++line_;
                return Step::Record;
            } else {
                return Fail(recordLine_, "malformed row: text after the closing quote of field " +
                                             std::to_string(fields.size()));
            }
            break;
        }
    }
}

} // namespace station::session
