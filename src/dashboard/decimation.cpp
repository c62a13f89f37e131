#include "dashboard/decimation.h"

#include <algorithm>

namespace station::dashboard {

namespace {

// BucketIndex(t, width), without its division when t falls in the newest
// bucket, as most samples of a growing series do.
std::int64_t IndexOf(Micros t, Micros width, const std::deque<Bucket>& buckets) {
    if (!buckets.empty()) {
        const std::int64_t index = buckets.back().index;
        const Micros start = index * width;
        if (t >= start && t - start < width)
            return index;
    }
    return BucketIndex(t, width);
}

// Appends `s`, whose bucket is `index`, in time order.
void Append(std::deque<Bucket>& buckets, const Sample& s, std::int64_t index) {
    if (buckets.empty() || buckets.back().index != index)
        buckets.push_back(StartBucket(index, s));
    else
        ExtendBucket(buckets.back(), s);
}

} // namespace

std::int64_t BucketIndex(Micros t, Micros width) noexcept {
    const std::int64_t q = t / width;
    return (t % width != 0 && t < 0) ? q - 1 : q;
}

std::vector<Bucket> Decimate(const Series& series, std::size_t from, std::size_t to, Micros width) {
    std::vector<Bucket> out;
    for (std::size_t i = from; i < to; ++i) {
        const Sample& s = series[i];
        const std::int64_t index = BucketIndex(s.t, width);
        if (out.empty() || out.back().index != index)
            out.push_back(StartBucket(index, s));
        else
            ExtendBucket(out.back(), s);
    }
    return out;
}

std::vector<Bucket> Decimate(std::span<const Sample> samples, Micros width) {
    std::vector<Bucket> out;
    for (const Sample& s : samples) {
        const std::int64_t index = BucketIndex(s.t, width);
        if (out.empty() || out.back().index != index)
            out.push_back(StartBucket(index, s));
        else
            ExtendBucket(out.back(), s);
    }
    return out;
}

int BucketPoints(const Bucket& b, Sample out[4]) noexcept {
    int n = 0;
    out[n++] = b.first;
    if (b.count == 1)
        return n;
    // min and max in the order they came; the first (earliest) extreme wins
    // ties, so a sample is never taken twice.
    const Sample* lo = &b.min;
    const Sample* hi = &b.max;
    if (hi->t < lo->t)
        std::swap(lo, hi);
    for (const Sample* s : {lo, hi})
        if (!(*s == b.first) && !(*s == b.last) && !(n > 1 && *s == out[n - 1]))
            out[n++] = *s;
    out[n++] = b.last;
    return n;
}

void Decimation::Clear() {
    buckets_.clear();
    valid_ = false;
    levelWidth_ = 0;
}

namespace {

// Two neighbouring buckets of one level as one of the next: the extremes
// keep the earlier sample on a tie, as Extend does.
Bucket Merge(const Bucket& a, const Bucket& b) {
    Bucket m = a;
    m.index = a.index >> 1; // floor(index / 2) for either sign
    m.last = b.last;
    if (b.min.v < a.min.v)
        m.min = b.min;
    if (b.max.v > a.max.v)
        m.max = b.max;
    m.count = a.count + b.count;
    m.mean =
        a.mean * (double(a.count) / double(m.count)) + b.mean * (double(b.count) / double(m.count));
    return m;
}

} // namespace

Micros PowerOfTwoWidth(Micros width) noexcept {
    // 2^62 is the type's largest power of two: doubling past it overflows.
    constexpr Micros kLargest = Micros{1} << 62;
    if (width >= kLargest)
        return kLargest;
    Micros w = 1;
    while (w < width)
        w <<= 1;
    return w;
}

Levels::Levels(const Series& series) : Levels(series, std::function<bool()>()) {}

Levels::Levels(const Series& series, const std::function<bool()>& stop) {
    const auto stopped = [&] {
        if (stop && stop()) {
            complete_ = false;
            levels_.clear();
            return true;
        }
        return false;
    };
    if (series.Size() >= 2) {
        // In unsigned arithmetic: a span across the whole type still fits.
        const std::uint64_t span =
            static_cast<std::uint64_t>(series.Newest().t) - static_cast<std::uint64_t>(series[0].t);
        const std::uint64_t interval = span / (series.Size() - 1);
        // Samples further apart than kMaxWidth each take a bucket of their
        // own at the one level kept.
        finest_ = interval >= std::uint64_t(kMaxWidth) / kSamplesPerBucket
                      ? kMaxWidth
                      : std::max(kMinWidth, PowerOfTwoWidth(Micros(interval * kSamplesPerBucket)));
    }
    // The finest level as Decimate makes it, a step of samples at a time.
    std::vector<Bucket> finest;
    for (std::size_t i = 0; i < series.Size(); ++i) {
        if (i % kStopStep == 0 && stopped())
            return;
        const Sample& s = series[i];
        const std::int64_t index = BucketIndex(s.t, finest_);
        if (finest.empty() || finest.back().index != index)
            finest.push_back(StartBucket(index, s));
        else
            ExtendBucket(finest.back(), s);
    }
    levels_.push_back(std::move(finest));
    // Up to a width far beyond any recording: the top levels are one bucket.
    for (Micros w = finest_; w < kMaxWidth; w <<= 1) {
        const std::vector<Bucket>& below = levels_.back();
        std::vector<Bucket> next;
        next.reserve(below.size() / 2 + 1);
        for (std::size_t i = 0; i < below.size(); ++i) {
            if (i % kStopStep == 0 && stopped())
                return;
            if (i + 1 < below.size() && (below[i].index >> 1) == (below[i + 1].index >> 1)) {
                next.push_back(Merge(below[i], below[i + 1]));
                ++i;
            } else {
                Bucket b = below[i];
                b.index >>= 1;
                next.push_back(b);
            }
        }
        levels_.push_back(std::move(next));
    }
}

const std::vector<Bucket>* Levels::At(Micros width) const {
    if (width < finest_ || PowerOfTwoWidth(width) != width)
        return nullptr;
    std::size_t level = 0;
    for (Micros w = finest_; w < width; w <<= 1)
        ++level;
    return level < levels_.size() ? &levels_[level] : nullptr;
}

bool Decimation::SyncLevels(const Levels& levels, Micros lo, Micros width, Micros hi) {
    const std::vector<Bucket>* level = levels.At(width);
    if (level == nullptr)
        return false;
    caughtUp_ = true;
    const std::int64_t a = BucketIndex(lo, width);
    const std::int64_t b = BucketIndex(std::max(lo, hi), width);
    if (levelWidth_ == width && levelLo_ == a && levelHi_ == b)
        return false;
    buckets_.clear();
    for (auto it = std::lower_bound(level->begin(), level->end(), a,
                                    [](const Bucket&k, std::int64_t i) { return k.index < i; });
         it != level->end() && it->index <= b; ++it)
        buckets_.push_back(*it);
    width_ = width;
    firstIndex_ = a;
    valid_ = false; // a raw Sync starts over
    levelWidth_ = width;
    levelLo_ = a;
    levelHi_ = b;
    return true;
}

bool Decimation::Take(const std::vector<Bucket>& buckets, Micros width) {
    const auto same = [](const Bucket& x, const Bucket& y) {
        return x.index == y.index && x.first == y.first && x.min == y.min && x.max == y.max &&
               x.last == y.last && x.count == y.count;
    };
    if (width == width_ && levelWidth_ == 0 && !valid_ && buckets.size() == buckets_.size() &&
        std::equal(buckets.begin(), buckets.end(), buckets_.begin(), same))
        return false;
    buckets_.assign(buckets.begin(), buckets.end());
    width_ = width;
    firstIndex_ = buckets.empty() ? 0 : buckets.front().index;
    valid_ = false; // a raw Sync starts over
    levelWidth_ = 0;
    caughtUp_ = true; // the view's buckets whole
    return true;
}

bool Decimation::Sync(const Series& series, Micros lo, Micros width, Micros hi,
                      std::size_t samplesAtMost) {
    if (width <= 0)
        width = 1;
    samplesAtMost = std::max<std::size_t>(samplesAtMost, 1);
    caughtUp_ = true;
    const std::int64_t loIndex = BucketIndex(lo, width);
    const std::int64_t hiIndex = BucketIndex(std::max(hi, lo), width);
    bool changed = false;
    levelWidth_ = 0;
    if (!valid_ || width != width_) {
        buckets_.clear();
        width_ = width;
        firstIndex_ = loIndex;
        const std::size_t from = series.LowerBound(loIndex * width);
        std::size_t i = from;
        for (; i < series.Size(); ++i) {
            if (i - from == samplesAtMost) {
                caughtUp_ = false; // the next calls take the rest
                break;
            }
            const std::int64_t index = IndexOf(series[i].t, width, buckets_);
            if (index > hiIndex)
                break;
            Append(buckets_, series[i], index);
        }
        endSeq_ = series.FirstSeq() + i;
        valid_ = true;
        return true;
    }
    // The samples not taken yet, up to the view's end (those dropped before
    // they were seen are gone; those left of the view are skipped at once).
    std::uint64_t seq = std::max(endSeq_, series.FirstSeq());
    if (seq < series.EndSeq() && BucketIndex(series.AtSeq(seq).t, width) < loIndex)
        seq = std::max<std::uint64_t>(seq, series.FirstSeq() + series.LowerBound(loIndex * width));
    for (std::size_t taken = 0; seq < series.EndSeq(); ++seq, ++taken) {
        if (taken == samplesAtMost) {
            caughtUp_ = false;
            break;
        }
        const Sample& s = series.AtSeq(seq);
        const std::int64_t index = IndexOf(s.t, width, buckets_);
        if (index > hiIndex)
            break;
        if (index >= firstIndex_) {
            Append(buckets_, s, index);
            changed = true;
        }
    }
    endSeq_ = seq;
    if (loIndex < firstIndex_) {
        // The view moved left: the older buckets, in front.
        const std::size_t from = series.LowerBound(loIndex * width);
        const std::size_t to = series.LowerBound(firstIndex_ * width);
        const std::vector<Bucket> older = Decimate(series, from, to, width);
        buckets_.insert(buckets_.begin(), older.begin(), older.end());
        firstIndex_ = loIndex;
        changed = changed || !older.empty();
    } else if (loIndex > firstIndex_) {
        while (!buckets_.empty() && buckets_.front().index < loIndex) {
            buckets_.pop_front();
            changed = true;
        }
        firstIndex_ = loIndex;
    }
    return changed;
}

RangeStats Decimation::Stats(Micros lo, Micros hi) const {
    RangeStats r;
    if (width_ <= 0 || hi < lo)
        return r;
    const std::int64_t a = BucketIndex(lo, width_);
    const std::int64_t b = BucketIndex(hi, width_);
    auto it = std::lower_bound(buckets_.begin(), buckets_.end(), a,
                               [](const Bucket& k, std::int64_t i) { return k.index < i; });
    // The count first, then the buckets' means weighted by their share of
    // it: every partial sum stays within the values, so no overflow.
    for (auto c = it; c != buckets_.end() && c->index <= b; ++c)
        r.count += c->count;
    for (bool first = true; it != buckets_.end() && it->index <= b; ++it, first = false) {
        if (first) {
            r.min = it->min.v;
            r.max = it->max.v;
        } else {
            r.min = std::min(r.min, it->min.v);
            r.max = std::max(r.max, it->max.v);
        }
        r.mean += it->mean * (double(it->count) / double(r.count));
    }
    return r;
}

} // namespace station::dashboard
