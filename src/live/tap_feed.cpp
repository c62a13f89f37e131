#include "live/tap_feed.h"

namespace station::live {

TapFeed::TapFeed(session::SessionTap& tap, std::vector<std::shared_ptr<EventQueue>> queues)
    : tap_(tap), queues_(std::move(queues)) {
    tap_.Subscribe(this);
}

TapFeed::~TapFeed() {
    tap_.Unsubscribe(this);
}

void TapFeed::OnTapEvent(const session::TapEvent& event) {
    Offer(LiveEvent::Of(event));
}

void TapFeed::Offer(LiveEvent event) {
    if (queues_.empty())
        return;
    for (std::size_t i = 0; i + 1 < queues_.size(); ++i)
        queues_[i]->Push(LiveEvent(event));
    queues_.back()->Push(std::move(event));
}

} // namespace station::live
