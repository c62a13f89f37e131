// Splits a received byte stream into lines at '\n'.
//
// Contract:
//  - Lines come out in order, without their '\n'; every other byte, '\r' and
//    0x00 included, stays in its line.
//  - A line longer than the cap (kMaxLineBytes unless the constructor is
//    given another) is never returned: it comes out as one empty line (which
//    no frame decodes) for which LastLineCut() is true, and its bytes are not
//    kept beyond the cap while its end is awaited. The outcome does not
//    depend on how the stream was cut into chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace station::protocol {

class LineBuffer {
public:
    static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

    explicit LineBuffer(std::size_t maxLineBytes = kMaxLineBytes) noexcept
        : maxLine_(maxLineBytes) {}

    void Append(std::string_view bytes);

    // Takes the next complete line. The view stays valid until the next
    // Append, NextLine or Clear.
    bool NextLine(std::string_view& line);
    // Whether the line NextLine returned last stood for an over-long one,
    // as opposed to a line that was empty on the wire.
    bool LastLineCut() const noexcept { return lastCut_; }

    // Bytes held: unread lines and the pending partial line.
    std::size_t Held() const noexcept { return buffer_.size() - start_; }
    // True when a line has begun but not ended.
    bool HasPartialLine() const noexcept { return Held() != 0 || discarding_; }

    // The next byte of the stream that no line has returned yet, as far as
    // it is held: Nothing when none is, Other for the rest of an over-long
    // line (which never begins with '\n').
    enum class Peek : std::uint8_t { Nothing, LineFeed, Other };
    Peek PeekByte() const noexcept;

    void Clear() noexcept;

private:
    void Compact();

    std::size_t maxLine_;
    std::string buffer_;
    std::size_t start_ = 0;   // first unread byte
    std::size_t scanned_ = 0; // bytes after start_ known to hold no '\n'
    bool discarding_ = false; // dropping the rest of an over-long line
    bool cutLineDue_ = false; // an over-long line ended: report it as empty
    bool lastCut_ = false;    // the line returned last was such a stand-in
};

} // namespace station::protocol
