#include "dashboard/decimation.h"

#include <algorithm>

namespace station::dashboard {

namespace {

Bucket Start(std::int64_t index, const Sample& s) {
    return {index, s, s, s, s, 1, s.v};
}

void Extend(Bucket& b, const Sample& s) {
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

void Append(std::deque<Bucket>& buckets, const Sample& s, Micros width) {
    const std::int64_t index = BucketIndex(s.t, width);
    if (buckets.empty() || buckets.back().index != index)
        buckets.push_back(Start(index, s));
    else
        Extend(buckets.back(), s);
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
            out.push_back(Start(index, s));
        else
            Extend(out.back(), s);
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
}

bool Decimation::Sync(const Series& series, Micros lo, Micros width, Micros hi) {
    if (width <= 0)
        width = 1;
    const std::int64_t loIndex = BucketIndex(lo, width);
    const std::int64_t hiIndex = BucketIndex(std::max(hi, lo), width);
    bool changed = false;
    if (!valid_ || width != width_) {
        buckets_.clear();
        width_ = width;
        firstIndex_ = loIndex;
        const std::size_t from = series.LowerBound(loIndex * width);
        std::size_t i = from;
        for (; i < series.Size() && BucketIndex(series[i].t, width) <= hiIndex; ++i)
            Append(buckets_, series[i], width);
        endSeq_ = series.FirstSeq() + i;
        valid_ = true;
        return true;
    }
    // The samples not taken yet, up to the view's end (those dropped before
    // they were seen are gone; those left of the view are skipped at once).
    std::uint64_t seq = std::max(endSeq_, series.FirstSeq());
    if (seq < series.EndSeq() && BucketIndex(series.AtSeq(seq).t, width) < loIndex)
        seq = std::max<std::uint64_t>(seq, series.FirstSeq() + series.LowerBound(loIndex * width));
    for (; seq < series.EndSeq(); ++seq) {
        const Sample& s = series.AtSeq(seq);
        const std::int64_t index = BucketIndex(s.t, width);
        if (index > hiIndex)
            break;
        if (index >= firstIndex_) {
            Append(buckets_, s, width);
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
