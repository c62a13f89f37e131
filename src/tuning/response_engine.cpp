#include "tuning/response_engine.h"

#include "session/session_file.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace station::tuning {

namespace {

// Samples this far before the oldest window any marker may still need are
// kept beyond it, for a marker whose time is a little behind the samples'.
constexpr Micros kSlack = 1'000'000;

} // namespace

void ResponseEngine::SampleBlocks::PushBack(const Sample& s) {
    if (blocks_.empty() || blocks_.back()->size == kBlockSamples)
        blocks_.push_back(std::make_shared<Block>());
    Block& b = *blocks_.back();
    b.at[b.size++] = s;
    ++size_;
}

void ResponseEngine::SampleBlocks::PopFront() noexcept {
    --size_;
    if (++first_ == kBlockSamples || size_ == 0) {
        // A block the worker still reads stays alive through its reference.
        blocks_.pop_front();
        first_ = 0;
    }
}

std::size_t ResponseEngine::SampleBlocks::LowerBound(Micros t) const noexcept {
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if ((*this)[mid].time < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::size_t ResponseEngine::SampleBlocks::UpperBound(Micros t) const noexcept {
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (t < (*this)[mid].time)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

ResponseEngine::SampleBlocks::Window ResponseEngine::SampleBlocks::Take(std::size_t from,
                                                                        std::size_t to) const {
    Window w;
    while (from < to) {
        const std::size_t k = first_ + from;
        const std::shared_ptr<Block>& block = blocks_[k / kBlockSamples];
        const std::size_t begin = k % kBlockSamples;
        const std::size_t end = std::min(kBlockSamples, begin + (to - from));
        if (block->size == kBlockSamples)
            w.pieces.push_back({block, begin, end});
        else
            w.tail.insert(w.tail.end(), block->at + begin, block->at + end);
        from += end - begin;
    }
    return w;
}

std::vector<Sample> ResponseEngine::SampleBlocks::Window::Read() const {
    std::size_t n = tail.size();
    for (const Piece& p : pieces)
        n += p.to - p.from;
    std::vector<Sample> out;
    out.reserve(n);
    for (const Piece& p : pieces)
        out.insert(out.end(), p.block->at + p.from, p.block->at + p.to);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

ResponseEngine::ResponseEngine(std::vector<std::string> keys, Micros window,
                               std::function<void()> resultsReady)
    : keys_(std::move(keys)), window_(window), resultsReady_(std::move(resultsReady)) {
    if (window < kMinWindow || window > kMaxWindow)
        throw std::invalid_argument("response window must be 0.5 to 30 s");
    for (const std::string& key : keys_)
        samples_[key];
    worker_ = std::jthread([this](std::stop_token stop) { Work(stop); });
}

ResponseEngine::~ResponseEngine() {
    worker_.request_stop();
    if (worker_.joinable())
        worker_.join();
}

void ResponseEngine::AddSample(std::string_view key, Micros time, double value) {
    std::unique_lock lock(mutex_);
    const auto it = samples_.find(key);
    if (it == samples_.end())
        return;
    it->second.PushBack({time, value});
    now_ = std::max(now_, time);
    // Trimming here as well as after each measure keeps a session without
    // markers bounded too; it pops at most what this key gained.
    Trim();
    CloseDue(lock);
}

void ResponseEngine::AddSamples(std::string_view key, std::span<const Sample> samples) {
    if (samples.empty())
        return;
    std::lock_guard lock(mutex_);
    const auto it = samples_.find(key);
    if (it == samples_.end())
        return;
    for (const Sample& sample : samples)
        it->second.PushBack(sample);
    now_ = std::max(now_, samples.back().time);
    // No trim either: the markers of the same span may come after the
    // samples (a recording fed at once); Advance trims.
}

void ResponseEngine::AddMarker(std::string_view payload, Micros time) {
    const session::SplitPayload split = session::SplitTxPayload(payload);
    std::unique_lock lock(mutex_);
    now_ = std::max(now_, time);
    bool queued = false;
    if (!split.key.empty())
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->key == split.key) {
                // The next command of the same kind starts a response of its
                // own: this one's window ends here.
                Pending cut = std::move(*it);
                pending_.erase(it);
                // (A window already over by time is closed whole.)
                if (time < cut.t0 + window_)
                    cut.cutAt = time;
                jobs_.push_back(std::move(cut));
                queued = true;
                break;
            }
    pending_.push_back({time, std::string(split.key), std::string(split.value),
                        std::string(payload), std::nullopt});
    // Windows close by time only at a sample or Advance: markers fed after
    // the samples of their span (a recording) all cut each other first.
    if (queued)
        wake_.notify_one();
}

void ResponseEngine::Advance(Micros now) {
    std::unique_lock lock(mutex_);
    now_ = std::max(now_, now);
    CloseDue(lock);
    Trim();
}

void ResponseEngine::Finish() {
    std::unique_lock lock(mutex_);
    if (pending_.empty())
        return;
    for (Pending& p : pending_)
        jobs_.push_back(std::move(p));
    pending_.clear();
    wake_.notify_one();
}

std::vector<MarkerResult> ResponseEngine::TakeResults() {
    std::lock_guard lock(mutex_);
    return std::exchange(results_, {});
}

bool ResponseEngine::WaitForResults(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return resultsCv_.wait_for(lock, timeout, [&] { return results_.size() >= count; });
}

std::size_t ResponseEngine::Buffered() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [key, samples] : samples_)
        n += samples.Size();
    return n;
}

void ResponseEngine::CloseDue(std::unique_lock<std::mutex>&) {
    // One window length for all: the oldest open marker closes first.
    bool queued = false;
    while (!pending_.empty() && pending_.front().t0 + window_ <= now_) {
        jobs_.push_back(std::move(pending_.front()));
        pending_.pop_front();
        queued = true;
    }
    if (queued)
        wake_.notify_one();
}

void ResponseEngine::Trim() {
    Micros needed = now_ - window_;
    for (const Pending& p : pending_)
        needed = std::min(needed, p.t0 - window_);
    for (const Pending& p : jobs_)
        needed = std::min(needed, p.t0 - window_);
    // (The marker being measured has its samples copied already.)
    needed -= kSlack;
    for (auto& [key, samples] : samples_)
        while (!samples.Empty() && samples.Front().time < needed)
            samples.PopFront();
}

void ResponseEngine::Work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!wake_.wait(lock, stop, [&] { return !jobs_.empty(); }))
            return;
        const Pending job = std::move(jobs_.front());
        jobs_.pop_front();
        // Take what the windows read, then copy and measure without the
        // lock: the feeder never waits for a copy or a measure.
        const Micros from = job.t0 - window_;
        const Micros to = job.cutAt ? *job.cutAt : job.t0 + window_;
        std::vector<SampleBlocks::Window> windows;
        windows.reserve(keys_.size());
        for (const std::string& key : keys_) {
            const SampleBlocks& all = samples_.find(key)->second;
            std::size_t first = all.LowerBound(from);
            // With the sample before the window, where one is held: then a
            // window whose first sample is late has a gap, not the start
            // of the session, before it.
            if (first != 0)
                --first;
            const std::size_t last = std::max(first, all.UpperBound(to));
            windows.push_back(all.Take(first, last));
        }
        lock.unlock();
        std::vector<std::vector<Sample>> copies;
        copies.reserve(windows.size());
        for (const SampleBlocks::Window& w : windows)
            copies.push_back(w.Read());
        windows.clear();

        MarkerResult result{job.t0, job.key, job.payload, {}};
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            SeriesResponse s{keys_[k], Measure(copies[k], {job.t0, window_, job.cutAt}), {}};
            s.steadyError = TrackingErrorFor(job.key, job.value, keys_[k], s.response);
            result.series.push_back(std::move(s));
        }

        lock.lock();
        results_.push_back(std::move(result));
        Trim();
        resultsCv_.notify_all();
        if (resultsReady_) {
            lock.unlock();
            resultsReady_();
            lock.lock();
        }
    }
}

} // namespace station::tuning
