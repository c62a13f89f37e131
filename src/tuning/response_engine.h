// Live response measures: fed the samples of the plotted series and the
// markers (frames sent) as they happen, the engine measures each marker once
// its window has closed, on a worker thread of its own, so that the feeder
// (the poll tick, the handler that sent the frame) only appends to a buffer.
//
// A marker's window closes when the engine's time (the latest time fed or
// passed to Advance) reaches t0 + T, or at once when the next marker of the
// same key arrives (the window is then cut there). Finished markers wait in
// a queue for TakeResults, which the window thread calls from a timer of its
// own; an optional callback tells that thread that there is something to
// take (it runs on the worker: it must only post).
//
// Samples older than any open window needs are dropped, so memory stays
// bounded by the window, not by the session's length.
//
// The feeder never waits for the worker's copy of a window: each key's
// samples are kept in blocks that never change once full, so that the
// worker takes a window under the lock as references to its full blocks
// and a copy of at most one block's tail, and reads the rest after
// releasing it. A window of seconds at a flood's rate is millions of
// samples, whose copy under the lock held the window thread for tens of
// milliseconds.
#pragma once

#include "tuning/measures.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace station::tuning {

struct SeriesResponse {
    std::string key; // the telemetry key
    Response response;
    // The steady-state error where the marker's command sets the setpoint
    // this key follows (TrackingTable); not set otherwise.
    std::optional<Value> steadyError;
};

struct MarkerResult {
    Micros t0 = 0;
    std::string key;                    // the command code; empty for a payload without one
    std::string payload;                // the whole payload sent
    std::vector<SeriesResponse> series; // in the order of the engine's keys
};

class ResponseEngine {
public:
    // `keys`: the telemetry keys to measure, in order; samples of any other
    // key are ignored. Throws std::invalid_argument for a window outside
    // kMinWindow..kMaxWindow.
    ResponseEngine(std::vector<std::string> keys, Micros window = kDefaultWindow,
                   std::function<void()> resultsReady = {});
    ~ResponseEngine();
    ResponseEngine(const ResponseEngine&) = delete;
    ResponseEngine& operator=(const ResponseEngine&) = delete;

    // Feeding, from any one thread, times non-decreasing per key.
    void AddSample(std::string_view key, Micros time, double value);
    // Many samples of one key at once, under one lock: appended without
    // closing any window or dropping any sample, so that a caller feeding
    // several keys (and then the markers of that span) adds them all before
    // a window closes; the next Advance closes what is due and drops what no
    // window needs.
    void AddSamples(std::string_view key, std::span<const Sample> samples);
    // A frame sent: its payload; the key is the command code before the
    // slash, as a recording splits it (none for a console text). It cuts
    // the open window of its key at once; windows close by time only at the
    // next AddSample or Advance.
    void AddMarker(std::string_view payload, Micros time);
    // The time has come to `now` even without samples (a quiet link).
    void Advance(Micros now);
    // Closes every open window now: the end of a recording or of the link.
    void Finish();

    // The markers measured since the last call, in the order their windows
    // closed.
    std::vector<MarkerResult> TakeResults();
    // Waits until `count` results are ready to take or `timeout` passes;
    // whether they are.
    bool WaitForResults(std::size_t count, std::chrono::milliseconds timeout);
    // Samples held over all keys.
    std::size_t Buffered() const;

private:
    // One key's samples, oldest first, in blocks of kBlockSamples: a block
    // is written only until it is full (under the engine's lock), so a full
    // one may be read without the lock by whoever holds a reference to it.
    class SampleBlocks {
    public:
        static constexpr std::size_t kBlockSamples = 4096;
        struct Block {
            std::size_t size = 0;
            Sample at[kBlockSamples];
        };
        // Part of a window: [from, to) of `block`, which is full.
        struct Piece {
            std::shared_ptr<const Block> block;
            std::size_t from, to;
        };
        // A window taken under the lock and read without it.
        struct Window {
            std::vector<Piece> pieces;
            std::vector<Sample> tail; // from a block still filling
            std::vector<Sample> Read() const;
        };

        std::size_t Size() const noexcept { return size_; }
        bool Empty() const noexcept { return size_ == 0; }
        const Sample& operator[](std::size_t i) const noexcept {
            const std::size_t k = first_ + i;
            return blocks_[k / kBlockSamples]->at[k % kBlockSamples];
        }
        const Sample& Front() const noexcept { return (*this)[0]; }
        void PushBack(const Sample& s);
        void PopFront() noexcept;
        // The first sample at or after `t`, the first after `t` (Size() when
        // none).
        std::size_t LowerBound(Micros t) const noexcept;
        std::size_t UpperBound(Micros t) const noexcept;
        // Samples [from, to), as references to full blocks and a copy of
        // the rest.
        Window Take(std::size_t from, std::size_t to) const;

    private:
        std::deque<std::shared_ptr<Block>> blocks_;
        std::size_t first_ = 0; // of the front block, the first kept
        std::size_t size_ = 0;
    };

    struct Pending {
        Micros t0;
        std::string key, value, payload;
        std::optional<Micros> cutAt;
    };
    void CloseDue(std::unique_lock<std::mutex>& lock); // moves due markers to jobs_
    void Work(std::stop_token stop);
    void Trim(); // with mutex_ held

    const std::vector<std::string> keys_;
    const Micros window_;
    const std::function<void()> resultsReady_;

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;  // the worker: jobs to do
    std::condition_variable resultsCv_; // WaitForResults
    std::map<std::string, SampleBlocks, std::less<>> samples_;
    std::deque<Pending> pending_; // open windows, oldest first
    std::deque<Pending> jobs_;    // closed, to measure
    std::vector<MarkerResult> results_;
    Micros now_ = std::numeric_limits<Micros>::min();
    std::jthread worker_; // last: started once everything else exists
};

} // namespace station::tuning
