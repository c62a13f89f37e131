#include "live/tap_feed.h"

#include <algorithm>

namespace station::live {

TapFeed::TapFeed(session::SessionTap& tap, std::vector<std::shared_ptr<EventQueue>> queues)
    : tap_(tap), queues_(std::move(queues)) {
    tap_.Subscribe(this);
}

TapFeed::~TapFeed() {
    tap_.Unsubscribe(this);
}

void TapFeed::OnTapEvent(const session::TapEvent& event) {
    // Outputs that cannot take more lose the event whether it is copied or
    // not: a flood they cannot follow costs the tick one check per event.
    if (batch_.empty() &&
        std::all_of(queues_.begin(), queues_.end(), [](const auto& q) { return q->Full(); })) {
        ++skipped_;
        return;
    }
    Offer(LiveEvent::Of(event));
}

void TapFeed::Offer(const LiveEvent& event) {
    AppendRecord(batch_, event);
    ++batchCount_;
    if (batch_.size() >= kBatchBytes)
        Flush();
}

void TapFeed::Flush() {
    if (skipped_ > 0) {
        for (const auto& queue : queues_)
            queue->CountDropped(skipped_);
        skipped_ = 0;
    }
    if (batchCount_ == 0)
        return;
    // The buffer goes back to the pool when the last output lets go of it
    // (on that output's thread); the pool may be gone by then.
    std::weak_ptr<BufferPool> pool = pool_;
    EventBatch batch{std::shared_ptr<const std::string>(
                         new std::string(std::move(batch_)),
                         [pool](const std::string* records) {
                             std::unique_ptr<std::string> owned(const_cast<std::string*>(records));
                             if (const auto p = pool.lock()) {
                                 std::lock_guard lock(p->mutex);
                                 if (p->free.size() < kPooledBuffers) {
                                     owned->clear();
                                     p->free.push_back(std::move(*owned));
                                 }
                             }
                         }),
                     batchCount_};
    batch_ = TakeBuffer();
    batchCount_ = 0;
    for (const auto& queue : queues_)
        queue->Push(EventBatch(batch));
}

std::string TapFeed::TakeBuffer() {
    std::lock_guard lock(pool_->mutex);
    if (pool_->free.empty()) {
        std::string fresh;
        fresh.reserve(kBatchBytes + 1024);
        return fresh;
    }
    std::string reused = std::move(pool_->free.back());
    pool_->free.pop_back();
    return reused;
}

} // namespace station::live
