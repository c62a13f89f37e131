// The plots' history of one field: a bounded ring of (time, value) samples,
// oldest first, trimmed by time as samples arrive.
//
// Memory is bounded twice: by time (samples older than the newest minus the
// history are dropped, so a field holds rate x history samples) and by count
// (kMaxSamples; a field that streams faster than kMaxSamples per history
// loses its oldest samples early, and those are counted). A sample is 16
// bytes; the ring holds them in blocks, so it uses what it holds, not what
// it once held.
#pragma once

#include "session/micros.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace station::dashboard {

// Microseconds of the station's steady clock (the session tap's time).
using session::kMicrosPerSecond;
using session::Micros;
using session::MicrosOf;
using session::Seconds;

struct Sample {
    Micros t;
    double v;
    friend bool operator==(const Sample&, const Sample&) = default;
};

class Series {
public:
    // 2^20 samples, 16 MiB: 10 minutes at 1.7 kHz.
    static constexpr std::size_t kMaxSamples = std::size_t{1} << 20;
    static constexpr Micros kDefaultHistory = 10 * 60 * kMicrosPerSecond;

    explicit Series(Micros history = kDefaultHistory, std::size_t maxSamples = kMaxSamples)
        : history_(history), max_(maxSamples == 0 ? 1 : maxSamples) {}

    // Appends a sample no older than the newest (the clock is steady), then
    // drops what is older than the history or beyond the count bound.
    void Add(Micros t, double v);
    // A value that is no number: not kept, counted.
    void SkipNonNumber() noexcept { ++nonNumbers_; }
    // A number beyond the double range: not kept, counted.
    void SkipOutOfRange() noexcept { ++outOfRange_; }
    // Both counts at once, for a series read back from a store.
    void CountSkipped(std::uint64_t nonNumbers, std::uint64_t outOfRange) noexcept {
        nonNumbers_ += nonNumbers;
        outOfRange_ += outOfRange;
    }

    // Changes the history; it applies at once.
    void SetHistory(Micros history);
    Micros History() const noexcept { return history_; }

    std::size_t Size() const noexcept { return samples_.size(); }
    bool Empty() const noexcept { return samples_.empty(); }
    // i = 0 is the oldest sample kept.
    const Sample& operator[](std::size_t i) const { return samples_[i]; }
    const Sample& Newest() const { return samples_.back(); }

    // Every sample ever added has a sequence number, 0 for the first; they
    // stay valid while samples are dropped: [FirstSeq(), EndSeq()) is kept.
    std::uint64_t FirstSeq() const noexcept { return added_ - samples_.size(); }
    std::uint64_t EndSeq() const noexcept { return added_; }
    const Sample& AtSeq(std::uint64_t seq) const {
        return samples_[static_cast<std::size_t>(seq - FirstSeq())];
    }

    // Index of the first sample at or after `t` (Size() when none).
    std::size_t LowerBound(Micros t) const;
    // The newest sample at or before `t`: the value shown at that time.
    std::optional<Sample> ValueAt(Micros t) const;

    std::uint64_t NonNumbers() const noexcept { return nonNumbers_; }
    std::uint64_t OutOfRange() const noexcept { return outOfRange_; }
    // Samples dropped by the count bound before their history ran out.
    std::uint64_t DroppedEarly() const noexcept { return droppedEarly_; }

private:
    void TrimBefore(Micros t);

    std::deque<Sample> samples_;
    Micros history_;
    std::size_t max_;
    std::uint64_t added_ = 0;
    std::uint64_t nonNumbers_ = 0;
    std::uint64_t outOfRange_ = 0;
    std::uint64_t droppedEarly_ = 0;
};

} // namespace station::dashboard
