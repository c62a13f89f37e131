// What a view of a recording's index draws: the buckets of one field for
// [lo, hi], read from the mapped store without holding the field.
//
// A view with few samples (kReadSamples at most, and at most
// Levels::kSamplesPerBucket a bucket, where the rows of a recording held
// whole decimate its samples rather than draw from its levels) is read from
// the column and decimated as the rows decimate a series
// (dashboard/decimation.h): the same buckets, exact. A longer or denser one
// is made from the min/max pyramid alone,
// so that it touches no page of the column: each bucket (a power-of-two
// width, aligned as the rows' levels) merges the pyramid's blocks that start
// in it, of the finest level whose blocks are at most an eighth of a bucket
// (or level 0), and draws its smallest and largest value in the order the
// blocks holding them come, from the start of its first block to the end of
// its last. Such a bucket's extremes are exact for the samples of its
// blocks; a block that runs over a bucket's end counts whole in the bucket
// it starts in, and its mean is NaN (the pyramid keeps no sums).
//
// Either way a bucket depends on its own index alone, never on the view it
// was read for: the buckets of [a, b] are those of [a, c] followed by those
// of [c + 1, b], so a scrolled view keeps the buckets it still shows and
// reads only the edge it newly exposes (StorePlan, FillBuckets).
#pragma once

#include "dashboard/decimation.h"
#include "review/review_index.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace station::review {

inline constexpr std::uint64_t kReadSamples = std::uint64_t{1} << 16;

// How the buckets of a view are read: their width, and from the column or
// from one level of the pyramid. Views with equal plans share their buckets.
struct StorePlan {
    dashboard::Micros width = 1;
    bool column = true;
    std::size_t level = 0; // the pyramid's level, when not from the column
    bool operator==(const StorePlan&) const = default;
};

// The plan for a view of [lo, hi] at `width` (at least 1): the samples in
// view counted to a block's precision from level 0 of the pyramid (no page
// of the column touched); nullopt for an empty field.
std::optional<StorePlan> PlanView(const IndexedField& field, dashboard::Micros lo,
                                  dashboard::Micros hi, dashboard::Micros width);

// The buckets of indices [a, b] (at plan.width) appended to `out`, in order;
// empty buckets are left out.
void FillBuckets(const IndexedField& field, const StorePlan& plan, std::int64_t a, std::int64_t b,
                 std::vector<dashboard::Bucket>& out);

// The width taken (`width` itself for a view read from the column, else the
// power of two not below it), the buckets in `out`; nullopt for an empty
// field.
std::optional<dashboard::Micros> StoreBuckets(const IndexedField& field, dashboard::Micros lo,
                                              dashboard::Micros hi, dashboard::Micros width,
                                              std::vector<dashboard::Bucket>& out);

} // namespace station::review
