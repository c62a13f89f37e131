// Measuring and comparing recordings at their markers: the response
// measures (tuning/measures.h) of a series at a marker of the recording, the
// shift that lays a second recording over the first, and the parameter
// fields whose values differ between two runs at the aligned markers.
#pragma once

#include "dashboard/markers.h"
#include "dashboard/series.h"
#include "review/recording.h"
#include "tuning/measures.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::review {

// The measures of `series` at marker `index` of `markers`, over `window`
// (tuning::kMinWindow..kMaxWindow); the after-window ends at the next marker
// with the same command code. Throws std::invalid_argument for a bad window
// or an index beyond the markers.
tuning::Response MeasureAtMarker(const dashboard::Series& series,
                                 const dashboard::MarkerLog& markers, std::size_t index,
                                 dashboard::Micros window = tuning::kDefaultWindow);

// What is added to a time of the second recording (B) to put it on the
// first's (A) axis: 0 aligns their starts; with a marker time of each, the
// two markers fall on one time.
dashboard::Micros AlignShift(std::optional<dashboard::Micros> markerA,
                             std::optional<dashboard::Micros> markerB);

// The marker of B that answers A's marker with command code `code` at
// `aTime`: the one with the same code (the payload's "KK" before the
// slash, or none) nearest to `aTime` once `shift` is added to B's times;
// the earlier of two as near. nullopt when B has none with that code.
std::optional<std::size_t> AnsweringMarker(const dashboard::MarkerLog& b, std::string_view code,
                                           dashboard::Micros aTime, dashboard::Micros shift);

struct ParamDifference {
    std::string key, code, caption;
    std::optional<ParamEvent> a, b;
};

// The editable fields whose values in effect differ between A at `ta` and
// B at `tb` (a value known in one run only differs too), in key order.
std::vector<ParamDifference> ParamDifferences(const Recording& a, dashboard::Micros ta,
                                              const Recording& b, dashboard::Micros tb);

} // namespace station::review
