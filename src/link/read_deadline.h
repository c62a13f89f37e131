// When a run of line reads has used up its time, known without reading the
// steady clock for every line.
//
// Reading the clock is not free (tens of nanoseconds on a virtual machine's
// clock, as much as taking in and decoding a short frame), so a reader that
// handles lines by the thousand asks it only now and then: a deadline with
// `linesPerLook` N looks at the clock on its first check, then at most once
// every N checks, and takes the time of every new chunk the link received
// (read right after that receive) as a fresh look of its own. A check may
// therefore answer "not passed" for at most N - 1 lines after the deadline
// has passed, and never answers "passed" before it has. With N = 1 every
// check reads the clock: the deadline is exact.
#pragma once

#include <chrono>
#include <cstdint>

namespace station::link {

class ReadDeadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReadDeadline(Clock::time_point at, std::uint32_t linesPerLook = 1) noexcept
        : at_(at), linesPerLook_(linesPerLook == 0 ? 1 : linesPerLook), sinceLook_(linesPerLook_) {}

    Clock::time_point At() const noexcept { return at_; }
    bool Unbounded() const noexcept { return at_ == Clock::time_point::max(); }

    // Before each line: whether the deadline has passed. `chunkTime` is when
    // the link's newest chunk arrived (TcpClient::LastReceiveTime()).
    bool Passed(Clock::time_point chunkTime) noexcept {
        if (Unbounded())
            return false;
        if (sinceLook_ >= linesPerLook_) {
            known_ = Clock::now();
            lastChunk_ = chunkTime;
            sinceLook_ = 1;
        } else if (chunkTime != lastChunk_) {
            lastChunk_ = chunkTime;
            if (chunkTime > known_)
                known_ = chunkTime;
            sinceLook_ = 1;
        } else {
            ++sinceLook_;
        }
        return known_ >= at_;
    }

private:
    Clock::time_point at_;
    std::uint32_t linesPerLook_;
    std::uint32_t sinceLook_;
    Clock::time_point lastChunk_{};
    Clock::time_point known_{Clock::time_point::min()};
};

} // namespace station::link
