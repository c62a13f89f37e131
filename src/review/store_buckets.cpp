#include "review/store_buckets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace station::review {

using dashboard::Bucket;
using dashboard::BucketIndex;
using dashboard::Micros;
using dashboard::Sample;

std::optional<StorePlan> PlanView(const IndexedField& field, Micros lo, Micros hi, Micros width) {
    if (field.Size() == 0 || field.LevelCount() == 0)
        return std::nullopt;
    width = std::max<Micros>(width, 1);
    hi = std::max(hi, lo);
    // The blocks that meet the view's buckets: their samples, less than two
    // blocks more than the buckets hold.
    const std::span<const IndexBlock> l0 = field.Level(0);
    const std::size_t from = field.FirstEndingFrom(0, BucketIndex(lo, width) * width);
    const std::size_t to =
        std::max(from, field.FirstStartingFrom(0, (BucketIndex(hi, width) + 1) * width));
    const std::uint64_t n =
        from == to ? 0 : (to == l0.size() ? field.Size() : l0[to].first) - l0[from].first;
    // The column where the rows of a recording held whole decimate its
    // samples (at most Levels::kSamplesPerBucket a bucket), the pyramid
    // where they draw from its levels: a view never decimates more than
    // about that many samples a pixel column (each costs a few
    // nanoseconds: its mean waits for a division).
    const auto buckets = std::uint64_t(BucketIndex(hi, width) - BucketIndex(lo, width) + 1);
    if (n <= kReadSamples && n <= dashboard::Levels::kSamplesPerBucket * buckets)
        return StorePlan{width, true, 0};
    const Micros w = dashboard::PowerOfTwoWidth(width);
    // The finest level whose blocks hold at most an eighth of a bucket's
    // samples, on average over the view.
    const std::uint64_t perBucket = n / std::uint64_t(BucketIndex(hi, w) - BucketIndex(lo, w) + 1);
    std::size_t k = 0;
    while (k + 1 < field.LevelCount() && (IndexedField::kBlockSamples << (k + 1)) * 8 <= perBucket)
        ++k;
    return StorePlan{w, false, k};
}

namespace {

// dashboard::Decimate of `samples` (sorted by time) into `out`, the same
// buckets to the bit, faster: each sample's running mean waits for the
// division of the one before, so the samples are cut at bucket boundaries
// into kRuns runs decimated side by side (their chains overlap), and a
// sample in the bucket of the one before it takes no division for its
// bucket's index.
void DecimateInRuns(std::span<const Sample> samples, Micros w, std::vector<Bucket>& out) {
    constexpr std::size_t kRuns = 4;
    const std::size_t n = samples.size();
    if (n == 0)
        return;
    std::size_t cut[kRuns + 1];
    cut[0] = 0;
    cut[kRuns] = n;
    for (std::size_t k = 1; k < kRuns; ++k) {
        std::size_t c = std::max(cut[k - 1], n / kRuns * k);
        if (c > 0 && c < n) {
            // On to the first sample of a bucket.
            const std::int64_t before = BucketIndex(samples[c - 1].t, w);
            while (c < n && BucketIndex(samples[c].t, w) == before)
                ++c;
        }
        cut[k] = std::min(c, n);
    }
    struct Run {
        std::size_t i = 0, end = 0;
        Micros start = 0;
        Bucket b{};
        bool open = false;
        std::vector<Bucket>* out = nullptr;
    };
    thread_local std::vector<Bucket> parts[kRuns];
    Run runs[kRuns];
    for (std::size_t k = 0; k < kRuns; ++k) {
        runs[k].i = cut[k];
        runs[k].end = cut[k + 1];
        runs[k].out = k == 0 ? &out : &parts[k];
        parts[k].clear();
    }
    const Sample* data = samples.data();
    auto step = [data, w](Run& r) {
        const Sample& x = data[r.i++];
        if (r.open && x.t >= r.start && x.t - r.start < w) {
            dashboard::ExtendBucket(r.b, x);
            return;
        }
        if (r.open)
            r.out->push_back(r.b);
        const std::int64_t index = BucketIndex(x.t, w);
        r.b = dashboard::StartBucket(index, x);
        r.start = index * w;
        r.open = true;
    };
    for (bool more = true; more;) {
        more = false;
        for (Run& r : runs)
            if (r.i < r.end) {
                step(r);
                more = true;
            }
    }
    for (std::size_t k = 0; k < kRuns; ++k) {
        if (runs[k].open)
            runs[k].out->push_back(runs[k].b);
        if (k > 0)
            out.insert(out.end(), parts[k].begin(), parts[k].end());
    }
}

// Buckets [a, b] read from the column and decimated as the rows decimate.
void FromColumn(const IndexedField& field, Micros w, std::int64_t a, std::int64_t b,
                std::vector<Bucket>& out) {
    const std::uint64_t from = field.LowerBound(a * w);
    const std::uint64_t to = field.LowerBound((b + 1) * w);
    thread_local std::vector<Sample> samples;
    samples.clear();
    field.Read(from, to, samples);
    DecimateInRuns(samples, w, out);
}

// Buckets [a, b] merged from the blocks of level k that start in them.
void FromLevel(const IndexedField& field, std::size_t k, Micros w, std::int64_t a, std::int64_t b,
               std::vector<Bucket>& out) {
    const std::span<const IndexBlock> level = field.Level(k);
    const std::uint64_t size = field.Size();
    const std::size_t begin = out.size();
    for (auto it = level.begin() + std::ptrdiff_t(field.FirstStartingFrom(k, a * w));
         it != level.end(); ++it) {
        const std::int64_t index = BucketIndex(it->t0, w);
        if (index > b)
            break;
        const std::uint64_t end = it + 1 != level.end() ? (it + 1)->first : size;
        const auto count = std::uint32_t(std::min<std::uint64_t>(
            end - std::min(end, it->first), std::numeric_limits<std::uint32_t>::max()));
        if (out.size() == begin || out.back().index != index) {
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
    for (auto x = out.begin() + std::ptrdiff_t(begin); x != out.end(); ++x) {
        const bool minFirst = x->min.t <= x->max.t;
        const Micros t0 = x->first.t, t1 = x->last.t;
        x->first = {t0, minFirst ? x->min.v : x->max.v};
        x->last = {t1, minFirst ? x->max.v : x->min.v};
        x->min = {minFirst ? t0 : t1, x->min.v};
        x->max = {minFirst ? t1 : t0, x->max.v};
    }
}

} // namespace

void FillBuckets(const IndexedField& field, const StorePlan& plan, std::int64_t a, std::int64_t b,
                 std::vector<Bucket>& out) {
    if (a > b || field.Size() == 0 || field.LevelCount() == 0)
        return;
    if (plan.column)
        FromColumn(field, plan.width, a, b, out);
    else
        FromLevel(field, std::min(plan.level, field.LevelCount() - 1), plan.width, a, b, out);
}

std::optional<Micros> StoreBuckets(const IndexedField& field, Micros lo, Micros hi, Micros width,
                                   std::vector<Bucket>& out) {
    out.clear();
    const std::optional<StorePlan> plan = PlanView(field, lo, hi, width);
    if (!plan)
        return std::nullopt;
    FillBuckets(field, *plan, BucketIndex(lo, plan->width),
                BucketIndex(std::max(hi, lo), plan->width), out);
    return plan->width;
}

} // namespace station::review
