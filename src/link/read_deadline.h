// When a run of line reads has used up its time, known without reading the
// steady clock for every line.
//
// Reading the clock is not free (tens of nanoseconds on a virtual machine's
// clock, as much as taking in and decoding a short frame), so a reader that
// handles lines by the thousand asks it only now and then: a deadline with
// `linesPerLook` N looks at the clock on its first check, then once every N
// checks; within kExactWithin of the deadline, as far as the last look
// knows, every check looks. A run of lines therefore ends on the first line
// after the deadline, as with a look per line, unless the N - 1 lines after
// a look outlast kExactWithin; a check never answers "passed" before the
// deadline has. With N = 1 every check reads the clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace station::link {

class ReadDeadline {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kExactWithin{1};

    explicit ReadDeadline(Clock::time_point at, std::uint32_t linesPerLook = 1) noexcept
        : at_(at), linesPerLook_(linesPerLook == 0 ? 1 : linesPerLook), sinceLook_(linesPerLook_) {}

    Clock::time_point At() const noexcept { return at_; }
    bool Unbounded() const noexcept { return at_ == Clock::time_point::max(); }

    // Before each line: whether the deadline has passed.
    bool Passed() noexcept {
        if (Unbounded())
            return false;
        if (sinceLook_ >= linesPerLook_ || known_ >= at_ - kExactWithin) {
            known_ = Clock::now();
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
    Clock::time_point known_{Clock::time_point::min()};
};

} // namespace station::link
