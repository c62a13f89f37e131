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
#include <limits>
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

// The buckets of samples [from, to) of `series` (sorted by time), in order;
// empty buckets are left out.
std::vector<Bucket> Decimate(const Series& series, std::size_t from, std::size_t to, Micros width);

// The points a bucket stands for, in time order (one to four; the min and
// max that coincide with first or last are not repeated).
int BucketPoints(const Bucket& b, Sample out[4]) noexcept;

struct RangeStats {
    std::uint64_t count = 0;
    double min = 0, max = 0, mean = 0;
};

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
    bool Sync(const Series& series, Micros lo, Micros width,
              Micros hi = std::numeric_limits<Micros>::max());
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
};

} // namespace station::dashboard
