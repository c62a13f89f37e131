// An RFC 4180 record reader that streams: it pulls bytes from a source in
// chunks and hands out one record (its fields, unquoted) at a time, so a
// file of any size is walked in the memory of its longest record.
//
// Contracts:
//  - A record ends at a line end (LF, or CR LF) outside quotes.
//  - A record may hold at most kMaxRecordBytes bytes; a longer one is an
//    error naming its line (or, inside an open quote, the line where the
//    quoted field began), so a file of one huge line, or /dev/zero renamed,
//    never grows the reader.
//  - The source ending in the middle of a record is a cut-off record (a
//    warning for the caller), unless a quoted field has run across a line
//    end into the end: that is an unterminated quote, an error naming the
//    line where the field began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace station::session {

// The line cap of every reader of the station's files.
inline constexpr std::size_t kMaxRecordBytes = std::size_t(1) << 20;

// Where the bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `capacity` bytes into `buf`: the count, 0 at the end, -1 on an
    // error (with `error` set).
    virtual long Read(char* buf, std::size_t capacity, std::string& error) = 0;
    // Continue reading at `offset`; false with `error` set when it cannot.
    virtual bool SeekTo(std::uint64_t offset, std::string& error) = 0;
    // The total size, as far as known at the start.
    virtual std::uint64_t Size() const noexcept = 0;
    // Whether there is more now than Size() (a file still being written).
    virtual bool Grown() const { return false; }
};

// Text held elsewhere, which must outlive the source.
class TextSource final : public ByteSource {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    long Read(char* buf, std::size_t capacity, std::string& error) override;
    bool SeekTo(std::uint64_t offset, std::string& error) override;
    std::uint64_t Size() const noexcept override { return text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

class RecordReader {
public:
    enum class Step : std::uint8_t { Record, End, CutOff, Error };

    // `chunk` is how many bytes a read asks for.
    explicit RecordReader(ByteSource& source, std::size_t chunk = 256 * 1024);

    // Record: `fields` holds the next record. End: the source is done.
    // CutOff: the source ended inside a record, which is dropped (the next
    // call is End). Error: see ErrorLine()/ErrorMessage(); the reader stays
    // failed until Seek().
    Step Next(std::vector<std::string>& fields);

    // Skips a UTF-8 byte-order mark if the bytes at the current position
    // start with one; call before the first record.
    void SkipByteOrderMark();

    // The line and byte offset the last record (or cut-off record) starts at.
    std::size_t RecordLine() const noexcept { return recordLine_; }
    std::uint64_t RecordOffset() const noexcept { return recordOffset_; }
    std::size_t ErrorLine() const noexcept { return errorLine_; }
    const std::string& ErrorMessage() const noexcept { return errorMessage_; }

    // Reads on from `offset`, which is the start of line `line`.
    void Seek(std::uint64_t offset, std::size_t line);

    // The bytes taken from the source so far (as an offset into it).
    std::uint64_t BytesRead() const noexcept { return base_ + buf_.size(); }

private:
    bool Refill();
    // Appends to `field` the bytes from pos_ up to the next one that ends the
    // run (in a quoted field a quote; else a comma, a line end or a quote)
    // or the end of the buffer; returns how many. Line ends in a quoted run
    // are counted and set `lineEnds`.
    std::size_t TakeRun(std::string& field, bool quoted, bool& lineEnds);
    Step Fail(std::size_t line, std::string message);

    ByteSource& source_;
    std::size_t chunk_;
    std::string buf_;
    std::size_t pos_ = 0;    // next byte to look at in buf_
    std::uint64_t base_ = 0; // source offset of buf_[0]
    std::size_t line_ = 1;   // the line at pos_
    bool failed_ = false;
    std::size_t recordLine_ = 0;
    std::uint64_t recordOffset_ = 0;
    std::size_t errorLine_ = 0;
    std::string errorMessage_;
};

} // namespace station::session
