// Decimation of a series to the plot's pixel columns, so that a redraw costs
// the same whatever the number of samples in view.
//
// Time is cut into buckets of a fixed width (one pixel column of the view),
// aligned to multiples of the width so that a scrolling view keeps its
// buckets. A bucket keeps its first, smallest, largest and last sample (and
// a count and mean): drawn as a line through those four points in time
// order, it covers exactly the pixels that the line through all its samples
// would cover within its column.
#pragma once

#include "dashboard/series.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace station::dashboard {

struct Bucket {
    std::int64_t index; // covers [index * width, (index + 1) * width)
    Sample first, min, max, last;
    std::uint32_t count;
    double mean; // updated without overflow, whatever the values
};

// floor(t / width) for either sign of t.
std::int64_t BucketIndex(Micros t, Micros width) noexcept;

// A bucket begun with its first sample, and extended by the next; every
// bucket of the plots is made by these two, so that buckets made anywhere
// (a store's reads included) agree to the bit.
inline Bucket StartBucket(std::int64_t index, const Sample& s) {
    return {index, s, s, s, s, 1, s.v};
}
inline void ExtendBucket(Bucket& b, const Sample& s) {
    if (s.v < b.min.v)
        b.min = s;
    if (s.v > b.max.v)
        b.max = s;
    b.last = s;
    ++b.count;
    // mean + (v - mean) / n could overflow for values of both signs near
    // the largest double; each term here stays within the values.
    b.mean += s.v / b.count - b.mean / b.count;
}

// The buckets of samples [from, to) of `series` (sorted by time), in order;
// empty buckets are left out.
std::vector<Bucket> Decimate(const Series& series, std::size_t from, std::size_t to, Micros width);
// The same of samples sorted by time, wherever they are held.
std::vector<Bucket> Decimate(std::span<const Sample> samples, Micros width);

// The points a bucket stands for, in time order (one to four; the min and
// max that coincide with first or last are not repeated).
int BucketPoints(const Bucket& b, Sample out[4]) noexcept;

struct RangeStats {
    std::uint64_t count = 0;
    double min = 0, max = 0, mean = 0;
};

// The buckets of a whole series that no longer grows (a recording opened
// for review) at every power-of-two width from Finest() up to one bucket,
// each level made from the one below by merging pairs: a view of any length
// draws from a few thousand buckets, and zooming costs no pass over the
// samples. Finest() holds about kSamplesPerBucket samples a bucket, so the
// levels together take about 2 x sizeof(Bucket) / kSamplesPerBucket bytes
// a sample (under 6).
class Levels {
public:
    static constexpr std::size_t kSamplesPerBucket = 32;
    static constexpr Micros kMinWidth = Micros{1} << 10;
    // The widest level: 2^40 us, about 12 days.
    static constexpr Micros kMaxWidth = Micros{1} << 40;

    explicit Levels(const Series& series);
    // The same, looking at `stop` every kStopStep samples and buckets: once
    // it says so the build ends, Complete() false and no level usable.
    static constexpr std::size_t kStopStep = 1 << 16;
    Levels(const Series& series, const std::function<bool()>& stop);
    bool Complete() const noexcept { return complete_; }
    Micros Finest() const noexcept { return finest_; }
    // The buckets of `width` (a power of two from Finest() up), in order;
    // nullptr for another width or one beyond kMaxWidth.
    const std::vector<Bucket>* At(Micros width) const;

private:
    Micros finest_ = kMinWidth;
    std::vector<std::vector<Bucket>> levels_;
    bool complete_ = true;
};

// The smallest power of two not below `width` (at least 1, at most 2^62).
Micros PowerOfTwoWidth(Micros width) noexcept;

// The buckets of one series for a view from `lo` on, kept up to date as the
// series grows and as the view moves: the newest samples are appended, the
// buckets left of the view dropped, older ones added when the view moves
// left; a new width starts over.
class Decimation {
public:
    // Brings the buckets in line with `series` from BucketIndex(lo, width)
    // to its newest sample, or to the bucket of `hi` when that comes first
    // (a long recording reviewed: only what is in view is decimated, and a
    // view moving right takes the samples it reaches). Returns whether
    // anything changed.
    //
    // `samplesAtMost`: the most samples this call takes in (at least one), so that a new width
    // over a long history (millions of samples) is decimated over several
    // calls rather than in one; CaughtUp() tells whether it stopped for the
    // budget. Once caught up, the buckets are those of one unbounded call.
    // (A view moved left takes its older samples in one go.)
    bool Sync(const Series& series, Micros lo, Micros width,
              Micros hi = std::numeric_limits<Micros>::max(),
              std::size_t samplesAtMost = std::numeric_limits<std::size_t>::max());
    // Whether the last Sync took in every sample it was to, up to the
    // view's end or the series' newest.
    bool CaughtUp() const noexcept { return caughtUp_; }
    // The same from `levels` for a view [lo, hi] at `width` (a power of two
    // from levels.Finest() up): a copy of the level's buckets in view.
    bool SyncLevels(const Levels& levels, Micros lo, Micros width, Micros hi);
    // Buckets made elsewhere (a source that reads a store), `width` wide,
    // in order; returns whether they differ from those held.
    bool Take(const std::vector<Bucket>& buckets, Micros width);
    void Clear();

    const std::deque<Bucket>& Buckets() const noexcept { return buckets_; }
    Micros Width() const noexcept { return width_; }

    // Statistics of the buckets that meet [lo, hi] (exact at bucket
    // boundaries; at most one bucket more on either side otherwise).
    RangeStats Stats(Micros lo, Micros hi) const;

private:
    std::deque<Bucket> buckets_;
    Micros width_ = 0;
    std::int64_t firstIndex_ = 0; // the first bucket index covered
    std::uint64_t endSeq_ = 0;    // the series' samples before it are in
    bool valid_ = false;
    bool caughtUp_ = true;
    // What the last SyncLevels copied (width 0: none).
    Micros levelWidth_ = 0;
    std::int64_t levelLo_ = 0, levelHi_ = 0;
};

} // namespace station::dashboard
