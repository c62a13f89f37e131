// The response measures of the plotted series, fed from a PlotSource (the
// live feed or a recording). The window thread calls Step at the feed's
// pace: it copies only what the source gained since the last step (every
// key's samples, then the markers) into a ResponseEngine, which measures
// each marker on its own worker thread once its window closes; Collect then takes the finished
// markers. Nothing here measures on the caller's thread.
//
// A live source's windows close as its clock passes t0 + T (or at the next
// marker of the same key); a recording's close at once, since all its data
// is there. Results are kept for the markers the source still holds.
#pragma once

#include "dashboard/plot_source.h"
#include "tuning/response_engine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace station::dashboard {

class ResponseFeed {
public:
    // `keys`: the plotted fields, in row order. `resultsReady` runs on the
    // engine's worker when results wait to be collected: it must only post.
    // Throws std::invalid_argument for a window outside the measures' range.
    ResponseFeed(const PlotSource& source, std::vector<std::string> keys, Micros window,
                 std::function<void()> resultsReady = {});

    // Copies the samples and markers the source gained into the engine and
    // tells it the time. Returns the samples copied.
    std::size_t Step();
    // Takes the engine's finished markers into Results(); returns them.
    std::vector<tuning::MarkerResult> Collect();
    // Waits (tests, benchmarks) until `count` markers wait to be collected.
    bool WaitForResults(std::size_t count, std::chrono::milliseconds timeout);

    // Measured markers, in time order.
    const std::vector<tuning::MarkerResult>& Results() const noexcept { return results_; }
    // The result of the marker at `t0` with this payload, or nullptr while
    // its window is still open.
    const tuning::MarkerResult* Find(Micros t0, std::string_view payload) const;
    const std::vector<std::string>& Keys() const noexcept { return keys_; }
    Micros Window() const noexcept { return window_; }
    // Markers handed to the engine so far.
    std::uint64_t MarkersFed() const noexcept { return markersFed_; }

private:
    const PlotSource& source_;
    const std::vector<std::string> keys_;
    const Micros window_;
    std::vector<std::uint64_t> nextSeq_; // per key: the first sample not yet fed
    Micros lastMarker_ = std::numeric_limits<Micros>::min();
    std::size_t fedAtLast_ = 0; // markers fed with the time lastMarker_
    std::uint64_t markersFed_ = 0;
    std::vector<tuning::MarkerResult> results_;
    std::vector<tuning::Sample> batch_; // one key's new samples, reused
    // Last: its worker stops before what it reports into goes.
    std::unique_ptr<tuning::ResponseEngine> engine_;
};

} // namespace station::dashboard
