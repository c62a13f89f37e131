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
    const std::size_t capacity = batch_.capacity();
    EventBatch batch{std::make_shared<const std::string>(std::move(batch_)), batchCount_};
    batch_ = {};
    batch_.reserve(capacity);
    batchCount_ = 0;
    for (const auto& queue : queues_)
        queue->Push(EventBatch(batch));
}

} // namespace station::live
