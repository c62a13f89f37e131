#include "dashboard/response_feed.h"

#include <algorithm>

namespace station::dashboard {

ResponseFeed::ResponseFeed(const PlotSource& source, std::vector<std::string> keys, Micros window,
                           std::function<void()> resultsReady)
    : source_(source), keys_(std::move(keys)), window_(window), nextSeq_(keys_.size(), 0),
      engine_(std::make_unique<tuning::ResponseEngine>(keys_, window, std::move(resultsReady))) {}

std::size_t ResponseFeed::Step() {
    // Every key's new samples first, and only then the markers and the
    // time: a window closes once all the samples it reads are in.
    std::size_t copied = 0;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        const Series* s = source_.Find(keys_[k]);
        if (s == nullptr)
            continue;
        // Samples the source dropped before they were fed are lost to the
        // measures (a marker's window then shows a gap), never waited for.
        std::uint64_t seq = std::max(nextSeq_[k], s->FirstSeq());
        batch_.clear();
        for (; seq < s->EndSeq(); ++seq) {
            const Sample& sample = s->AtSeq(seq);
            batch_.push_back({sample.t, sample.v});
        }
        nextSeq_[k] = seq;
        engine_->AddSamples(keys_[k], batch_);
        copied += batch_.size();
    }
    const MarkerLog& markers = source_.Markers();
    std::size_t i = markers.LowerBound(lastMarker_);
    for (std::size_t same = 0;
         i < markers.Size() && markers[i].t == lastMarker_ && same < fedAtLast_; ++i, ++same) {
    }
    if (i < markers.Size()) {
        const Micros newest = markers[markers.Size() - 1].t;
        std::size_t atNewest = 0;
        for (std::size_t j = markers.Size(); j > 0 && markers[j - 1].t == newest; --j)
            ++atNewest;
        for (; i < markers.Size(); ++i) {
            engine_->AddMarker(markers[i].text, markers[i].t);
            ++markersFed_;
        }
        fedAtLast_ = atNewest;
        lastMarker_ = newest;
    }
    engine_->Advance(source_.Now());
    // A recording holds all its data: every window closes now.
    if (source_.Axis() == TimeAxis::SecondsOfRecording)
        engine_->Finish();
    return copied;
}

std::vector<tuning::MarkerResult> ResponseFeed::Collect() {
    std::vector<tuning::MarkerResult> taken = engine_->TakeResults();
    for (const tuning::MarkerResult& r : taken) {
        const auto at = std::upper_bound(
            results_.begin(), results_.end(), r.t0,
            [](Micros t, const tuning::MarkerResult& other) { return t < other.t0; });
        results_.insert(at, r);
    }
    // Only the markers the source still holds keep their results.
    const MarkerLog& markers = source_.Markers();
    if (markers.Size() == 0) {
        results_.clear();
    } else {
        const Micros oldest = markers[0].t;
        const auto keep =
            std::lower_bound(results_.begin(), results_.end(), oldest,
                             [](const tuning::MarkerResult& r, Micros t) { return r.t0 < t; });
        results_.erase(results_.begin(), keep);
    }
    return taken;
}

bool ResponseFeed::WaitForResults(std::size_t count, std::chrono::milliseconds timeout) {
    return engine_->WaitForResults(count, timeout);
}

const tuning::MarkerResult* ResponseFeed::Find(Micros t0, std::string_view payload) const {
    const auto first =
        std::lower_bound(results_.begin(), results_.end(), t0,
                         [](const tuning::MarkerResult& r, Micros t) { return r.t0 < t; });
    for (auto it = first; it != results_.end() && it->t0 == t0; ++it)
        if (it->payload == payload)
            return &*it;
    return nullptr;
}

} // namespace station::dashboard
