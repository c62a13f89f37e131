#include "review/compare.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace station::review {

tuning::Response MeasureAtMarker(const dashboard::Series& series,
                                 const dashboard::MarkerLog& markers, std::size_t index,
                                 dashboard::Micros window) {
    if (index >= markers.Size())
        throw std::invalid_argument("no such marker");
    const dashboard::Marker& m = markers[index];
    tuning::MarkerWindow at;
    at.t0 = m.t;
    at.window = window;
    const std::string_view code = session::SplitTxPayload(m.text).key;
    if (!code.empty())
        for (std::size_t i = index + 1; i < markers.Size(); ++i)
            if (session::SplitTxPayload(markers[i].text).key == code) {
                at.nextMarker = markers[i].t;
                break;
            }
    // A response that has not settled is followed up to the next command.
    std::optional<tuning::Micros> followUntil;
    for (std::size_t i = index + 1; i < markers.Size(); ++i)
        if (!session::SplitTxPayload(markers[i].text).key.empty() && markers[i].t > m.t) {
            followUntil = markers[i].t;
            break;
        }
    // Only the samples the two windows can reach are copied (the after-window
    // as far as a response is followed), and the one before them: without it
    // the window's start reads as the recording's.
    std::vector<tuning::Sample> samples;
    const std::size_t from = series.LowerBound(m.t - window);
    const dashboard::Micros until = m.t + std::max(window, tuning::kMaxWindow);
    for (std::size_t i = from > 0 ? from - 1 : 0; i < series.Size() && series[i].t <= until; ++i)
        samples.push_back({series[i].t, series[i].v});
    return tuning::Measure(samples, at, followUntil);
}

dashboard::Micros AlignShift(std::optional<dashboard::Micros> markerA,
                             std::optional<dashboard::Micros> markerB) {
    if (!markerA || !markerB)
        return 0;
    // With A's marker at 12 s and B's at 5 s the shift is 7 s, and 5 + 7 puts B's on 12.
    return *markerA - *markerB;
}

std::optional<std::size_t> AnsweringMarker(const dashboard::MarkerLog& b, std::string_view code,
                                           dashboard::Micros aTime, dashboard::Micros shift) {
    std::optional<std::size_t> best;
    dashboard::Micros bestDistance = 0;
    for (std::size_t i = 0; i < b.Size(); ++i) {
        if (session::SplitTxPayload(b[i].text).key != code)
            continue;
        const dashboard::Micros d = std::abs(b[i].t + shift - aTime);
        // The strict comparison keeps the first of two equally near markers: for aTime 10 and
        // shifted times 8 and 12, the one at 8 stays.
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<ParamDifference> ParamDifferences(const Recording& a, dashboard::Micros ta,
                                              const Recording& b, dashboard::Micros tb) {
    std::vector<ParamDifference> out;
    const std::vector<InEffectLine> la = InEffectAt(a, ta);
    const std::vector<InEffectLine> lb = InEffectAt(b, tb);
    // Both lists are built from the same field table in the same order, so index i is the same
    // field in each.
    for (std::size_t i = 0; i < la.size(); ++i) {
        const std::optional<ParamEvent>& va = la[i].value;
        const std::optional<ParamEvent>& vb = lb[i].value;
        if (!va && !vb)
            continue;
        // The text is compared, not the number: "1.5" and "1.50" differ, while a different source
        // or time alone does not count.
        if (va && vb && va->text == vb->text)
            continue;
        out.push_back({la[i].key, la[i].code, la[i].caption, va, vb});
    }
    return out;
}

} // namespace station::review
