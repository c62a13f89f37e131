#include "session/session_tap.h"

namespace station::session {

void SessionTap::Publish(const TapEvent& event) {
    for (const Entry& e : subscribers_)
        e.subscriber->OnTapEvent(event);
}

void SessionTap::PublishReceived(const TapEvent& event) {
    // By index: a subscriber may turn its Received events off from its call.
    for (std::size_t i = 0; i < subscribers_.size(); ++i)
        if (subscribers_[i].received)
            subscribers_[i].subscriber->OnTapEvent(event);
}

} // namespace station::session
