// What the two cursors of the plot rows read from a field's history: the
// time between them, the change of the value shown (the newest sample at or
// before each cursor, as the rows' line holds it), and the mean, minimum and
// maximum of the samples between them.
#pragma once

#include "dashboard/plot_source.h"
#include "dashboard/series.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace station::dashboard {

struct SamplesBetween {
    std::size_t count = 0;             // samples at times in [from, to]
    double min = 0, max = 0, mean = 0; // of those; 0 without any
};

// The samples of `s` at times from `a` to `b` inclusive, in either order.
SamplesBetween StatsBetween(const Series& s, Micros a, Micros b);

struct TwoCursorReading {
    Micros dt = 0; // the later cursor's time minus the earlier's
    // The value shown at the later cursor minus the one at the earlier;
    // nullopt when either has none (before the field's first sample).
    std::optional<double> dv;
    SamplesBetween between;
};

TwoCursorReading ReadTwoCursors(const Series& s, Micros a, Micros b);

// The same for field `key` of `source`: what lies between the cursors from
// the source's store where it keeps one (PlotSource::SummaryBetween: two
// cursors an hour apart read no hour of samples), else from the samples of
// its Window(); nullopt when the source has no such field.
std::optional<TwoCursorReading> ReadTwoCursors(const PlotSource& source, std::string_view key,
                                               Micros a, Micros b);

} // namespace station::dashboard
