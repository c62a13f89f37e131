#include "dashboard/cursor_readout.h"

#include <algorithm>
#include <utility>

namespace station::dashboard {

SamplesBetween StatsBetween(const Series& s, Micros a, Micros b) {
    if (b < a)
        std::swap(a, b);
    SamplesBetween out;
    // Summed in long double: a million samples of one sign and magnitude
    // keep their mean to the double's last digits.
    long double sum = 0;
    for (std::size_t i = s.LowerBound(a); i < s.Size() && s[i].t <= b; ++i) {
        const double v = s[i].v;
        out.min = out.count == 0 ? v : std::min(out.min, v);
        out.max = out.count == 0 ? v : std::max(out.max, v);
        sum += v;
        ++out.count;
    }
    if (out.count != 0)
        out.mean = static_cast<double>(sum / static_cast<long double>(out.count));
    return out;
}

TwoCursorReading ReadTwoCursors(const Series& s, Micros a, Micros b) {
    if (b < a)
        std::swap(a, b);
    TwoCursorReading r;
    r.dt = b - a;
    const auto va = s.ValueAt(a);
    const auto vb = s.ValueAt(b);
    if (va && vb)
        r.dv = vb->v - va->v;
    r.between = StatsBetween(s, a, b);
    return r;
}

std::optional<TwoCursorReading> ReadTwoCursors(const PlotSource& source, std::string_view key,
                                               Micros a, Micros b) {
    if (b < a)
        std::swap(a, b);
    const std::optional<RangeStats> stored = source.SummaryBetween(key, a, b);
    if (!stored) {
        const Series* s = source.Window(key, a, b);
        if (s == nullptr)
            return std::nullopt;
        return ReadTwoCursors(*s, a, b);
    }
    TwoCursorReading r;
    r.dt = b - a;
    // Each window a few samples about its cursor, read one after the other
    // (a window lasts until the next of its key).
    std::optional<Sample> va, vb;
    if (const Series* s = source.Window(key, a, a))
        va = s->ValueAt(a);
    if (const Series* s = source.Window(key, b, b))
        vb = s->ValueAt(b);
    if (va && vb)
        r.dv = vb->v - va->v;
    r.between.count = std::size_t(stored->count);
    if (stored->count != 0) {
        r.between.min = stored->min;
        r.between.max = stored->max;
        r.between.mean = stored->mean;
    }
    return r;
}

} // namespace station::dashboard
