// The live outputs' one tap subscriber: on the window thread it copies each
// event into the bounded queue of every output and returns; encoding and
// sending happen on the outputs' threads. A full queue drops the event
// (counted by the queue), so a stalled output never slows the tick or grows
// memory.
#pragma once

#include "live/bounded_queue.h"
#include "live/live_event.h"
#include "session/session_tap.h"

#include <memory>
#include <vector>

namespace station::live {

using EventQueue = BoundedQueue<LiveEvent>;

class TapFeed : public session::TapSubscriber {
public:
    // Subscribes to `tap` until destroyed.
    TapFeed(session::SessionTap& tap, std::vector<std::shared_ptr<EventQueue>> queues);
    ~TapFeed() override;
    TapFeed(const TapFeed&) = delete;
    TapFeed& operator=(const TapFeed&) = delete;

    void OnTapEvent(const session::TapEvent& event) override;
    // An event that is not the tap's (a notice), handed on the same way.
    void Offer(LiveEvent event);

private:
    session::SessionTap& tap_;
    std::vector<std::shared_ptr<EventQueue>> queues_;
};

} // namespace station::live
