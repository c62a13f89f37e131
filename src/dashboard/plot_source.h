// Where the plot rows take their data from: the series of each field, the
// markers (frames sent), the times the link was down, and the time axis.
// The live dashboard reads the Feed (fed by the session tap); a recording
// opened for review implements the same interface, so that the same rows,
// markers and selection serve both.
//
// Contract for an implementation:
// - Find(key) is the history of a two-digit field key, or nullptr; each
//   series is sorted by time and only grows at its end or loses its oldest
//   samples (the rows' decimation follows it incrementally).
// - Changes() grows whenever anything of the above changes; equal counts
//   mean nothing to draw.
// - Times are microseconds on one clock. The axis' 0 is "now" (or the
//   moment the view was paused) for a live view, which then reads seconds
//   before it, negative; and Origin(), the recording's start, for a review,
//   which reads seconds of the recording. The window that owns the rows
//   passes that zero to PlotRows::Draw with the range in view.
// - LinkOutages() and Markers() are sorted by time; an outage still under
//   way ends at Outages::kOpen. NoteFlags(), where the source has notes
//   (a recording's), are sorted by time too.
// Everything is read on the window thread only.
#pragma once

#include "dashboard/decimation.h"
#include "dashboard/gaps.h"
#include "dashboard/markers.h"
#include "dashboard/series.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::dashboard {

enum class TimeAxis { SecondsBeforeNow, SecondsOfRecording };

// A note the operator wrote on the run, drawn as a labelled flag.
struct Note {
    Micros t = 0;
    std::string text; // the bytes of the note (UTF-8 as the station writes them)
    bool operator==(const Note&) const = default;
};

class PlotSource {
public:
    virtual ~PlotSource() = default;

    virtual const Series* Find(std::string_view key) const = 0;
    virtual const MarkerLog& Markers() const = 0;
    virtual const Outages& LinkOutages() const = 0;
    virtual std::uint64_t Changes() const = 0;

    virtual TimeAxis Axis() const = 0;
    // The newest time there is: the clock now (live) or the recording's end.
    virtual Micros Now() const = 0;
    // The axis' zero for a review; a live view's zero is the moment shown
    // as its right edge, which the view decides.
    virtual Micros Origin() const = 0;
    // The buckets of key's whole history at every power-of-two width, for a
    // source whose series no longer grow (a recording); nullptr otherwise,
    // and then the rows decimate the samples in view.
    virtual const Levels* FindLevels(std::string_view /*key*/) const { return nullptr; }
    // The notes to flag on the rows; nullptr for a source without notes.
    virtual const std::vector<Note>* NoteFlags() const { return nullptr; }

    // --- Sources that read a store instead of holding their samples ---------
    // A source whose series stay on disk (a long recording's index) answers
    // Find(key) with a short series that holds the field's newest samples
    // and its counts of values skipped (what the captions and the line
    // breaks read), and these two with what a view needs:
    //
    // The samples of `key` from the newest at or before `lo` to the oldest
    // at or after `hi`, as a series; nullptr as Find. Valid until the next
    // Window() of the same key. A source that holds its series returns
    // Find(key) itself.
    virtual const Series* Window(std::string_view key, Micros /*lo*/, Micros /*hi*/) const {
        return Find(key);
    }
    // The buckets of `key` that meet [lo, hi] into `out` (cleared), aligned
    // as Decimation's at a width of at least `width`; returns the width
    // taken, or nullopt for a source that holds its series (the rows then
    // decimate Find(key), or its FindLevels). A bucket's mean may be NaN
    // where the store keeps no sums.
    virtual std::optional<Micros> ViewBuckets(std::string_view /*key*/, Micros /*lo*/,
                                              Micros /*hi*/, Micros /*width*/,
                                              std::vector<Bucket>& /*out*/) const {
        return std::nullopt;
    }
    // The samples of `key` at times in [lo, hi]: their count, extremes and
    // mean (count 0 for none), from the store's levels and at most the
    // samples of two of its blocks, however far apart lo and hi are;
    // nullopt for a source that holds its series (read Window() then) or a
    // key it has no numbers of.
    virtual std::optional<RangeStats> SummaryBetween(std::string_view /*key*/, Micros /*lo*/,
                                                     Micros /*hi*/) const {
        return std::nullopt;
    }
};

} // namespace station::dashboard
