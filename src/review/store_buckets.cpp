#include "review/store_buckets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace station::review {

using dashboard::Bucket;
using dashboard::BucketIndex;
using dashboard::Micros;
using dashboard::Sample;

std::optional<Micros> StoreBuckets(const IndexedField& field, Micros lo, Micros hi, Micros width,
                                   std::vector<Bucket>& out) {
    out.clear();
    if (field.Size() == 0 || field.LevelCount() == 0)
        return std::nullopt;
    width = std::max<Micros>(width, 1);
    hi = std::max(hi, lo);
    const std::uint64_t from = field.LowerBound(BucketIndex(lo, width) * width);
    const std::uint64_t to = field.LowerBound((BucketIndex(hi, width) + 1) * width);
    if (to - from <= kReadSamples) {
        // As the rows decimate a series: exact.
        thread_local std::vector<Sample> samples;
        samples.clear();
        field.Read(from, to, samples);
        out = dashboard::Decimate(samples, width);
        return width;
    }
    const Micros w = dashboard::PowerOfTwoWidth(width);
    const std::int64_t a = BucketIndex(lo, w);
    const std::int64_t b = BucketIndex(hi, w);
    // The finest level whose blocks hold at most an eighth of a bucket's
    // samples, on average over the view.
    const std::uint64_t perBucket = (to - from) / std::uint64_t(b - a + 1);
    std::size_t k = 0;
    while (k + 1 < field.LevelCount() && (IndexedField::kBlockSamples << (k + 1)) * 8 <= perBucket)
        ++k;
    const std::span<const IndexBlock> level = field.Level(k);
    // The first block that ends at or after the first bucket's start.
    const Micros start = a * w;
    auto it = std::partition_point(level.begin(), level.end(),
                                   [start](const IndexBlock& x) { return x.t1 < start; });
    const std::uint64_t size = field.Size();
    for (; it != level.end(); ++it) {
        const std::int64_t index = std::max(a, BucketIndex(it->t0, w));
        if (index > b)
            break;
        const std::uint64_t end = it + 1 != level.end() ? (it + 1)->first : size;
        const auto count = std::uint32_t(std::min<std::uint64_t>(
            end - std::min(end, it->first), std::numeric_limits<std::uint32_t>::max()));
        if (out.empty() || out.back().index != index) {
            Bucket nb{};
            nb.index = index;
            nb.first = {it->t0, it->min};
            nb.min = {it->t0, it->min};
            nb.max = {it->t1, it->max};
            nb.last = {it->t1, it->max};
            nb.count = count;
            nb.mean = std::numeric_limits<double>::quiet_NaN();
            out.push_back(nb);
            continue;
        }
        Bucket& x = out.back();
        // min.t and max.t say which block holds each extreme (its start),
        // to order them; the line runs from the first block's start to
        // the last block's end.
        if (it->min < x.min.v)
            x.min = {it->t0, it->min};
        if (it->max > x.max.v)
            x.max = {it->t0, it->max};
        x.count += count;
        x.last.t = it->t1;
    }
    // The two points of each bucket: its extremes in the order they came.
    for (Bucket& x : out) {
        const bool minFirst = x.min.t <= x.max.t;
        const Micros t0 = x.first.t, t1 = x.last.t;
        x.first = {t0, minFirst ? x.min.v : x.max.v};
        x.last = {t1, minFirst ? x.max.v : x.min.v};
        x.min = {minFirst ? t0 : t1, x.min.v};
        x.max = {minFirst ? t1 : t0, x.max.v};
    }
    return w;
}

} // namespace station::review
