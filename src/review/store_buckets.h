// What a view of a recording's index draws: the buckets of one field for
// [lo, hi], read from the mapped store without holding the field.
//
// A view with few samples (kReadSamples at most) is read from the column
// and decimated as the rows decimate a series (dashboard/decimation.h): the
// same buckets, exact. A longer one is made from the min/max pyramid alone,
// so that it touches no page of the column: each bucket (a power-of-two
// width, aligned as the rows' levels) merges the pyramid's blocks that start
// in it, of the finest level whose blocks are at most an eighth of a bucket
// (or level 0), and draws its smallest and largest value in the order the
// blocks holding them come, from the start of its first block to the end of
// its last. Such a bucket's extremes are exact for the samples of its
// blocks; a block that runs over a bucket's end counts whole in the bucket
// it starts in, and its mean is NaN (the pyramid keeps no sums).
#pragma once

#include "dashboard/decimation.h"
#include "review/review_index.h"

#include <optional>
#include <vector>

namespace station::review {

inline constexpr std::uint64_t kReadSamples = std::uint64_t{1} << 16;

// The width taken (`width` itself for a view read from the column, else the
// power of two not below it), the buckets in `out`; nullopt for an empty
// field.
std::optional<dashboard::Micros> StoreBuckets(const IndexedField& field, dashboard::Micros lo,
                                              dashboard::Micros hi, dashboard::Micros width,
                                              std::vector<dashboard::Bucket>& out);

} // namespace station::review
