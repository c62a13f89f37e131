#include "protocol/line_buffer.h"

#include <cstring>

namespace station::protocol {

void LineBuffer::Clear() noexcept {
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
    discarding_ = false;
    cutLineDue_ = false;
    lastCut_ = false;
}

LineBuffer::Peek LineBuffer::PeekByte() const noexcept {
    if (cutLineDue_ || discarding_)
        return Peek::Other;
    if (Held() == 0)
        return Peek::Nothing;
    return buffer_[start_] == '\n' ? Peek::LineFeed : Peek::Other;
}

void LineBuffer::Compact() {
    // Reset when all is read; move the rest down only when the dead front is
    // large, so that draining many short lines costs no copying.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 65536 && start_ > buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
}

void LineBuffer::Append(std::string_view bytes) {
    Compact();
    if (discarding_) {
        const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
        if (nl == nullptr)
            return;
        discarding_ = false;
        cutLineDue_ = true;
        bytes.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) +
                            1);
    }
    buffer_.append(bytes);
    // A partial line that has outgrown the cap can never be a frame: keep
    // nothing of it and skip to its end.
    if (!cutLineDue_ && Held() - scanned_ > 0) {
        const char* base = buffer_.data() + start_;
        const bool hasEnd = std::memchr(base + scanned_, '\n', Held() - scanned_) != nullptr;
        if (!hasEnd && Held() > maxLine_) {
            buffer_.clear();
            start_ = 0;
            scanned_ = 0;
            discarding_ = true;
        }
    }
}

bool LineBuffer::NextLine(std::string_view& line) {
    if (cutLineDue_) {
        cutLineDue_ = false;
        lastCut_ = true;
        line = {};
        return true;
    }
    const char* base = buffer_.data() + start_;
    const std::size_t held = Held();
    const void* nl = std::memchr(base + scanned_, '\n', held - scanned_);
    if (nl == nullptr) {
        scanned_ = held;
        return false;
    }
    const auto len = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
    start_ += len + 1;
    scanned_ = 0;
    lastCut_ = len > maxLine_;
    line = lastCut_ ? std::string_view{} : std::string_view{base, len};
    return true;
}

} // namespace station::protocol
