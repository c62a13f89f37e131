// The live outputs' one tap subscriber. On the window thread it copies each
// event into a batch of its own, taking no lock; Flush (the feature's timer,
// every few milliseconds, or a batch grown large) hands the batch, shared
// and never changed again, to the bounded queue of every output, one lock
// each. Encoding and sending happen on the outputs' threads. A full queue
// drops the batch (counted, per event, by the queue), so a stalled output
// never slows the tick or grows memory.
#pragma once

#include "live/bounded_queue.h"
#include "live/live_event.h"
#include "session/session_tap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace station::live {

// Events as records (live_event.h), shared by every output's queue and
// never changed once handed on.
struct EventBatch {
    std::shared_ptr<const std::string> records;
    std::uint64_t count = 0;
    std::size_t Bytes() const { return records->capacity(); }
    std::uint64_t Count() const { return count; }
};
using EventQueue = BoundedQueue<EventBatch>;

class TapFeed : public session::TapSubscriber {
public:
    // Subscribes to `tap` until destroyed.
    TapFeed(session::SessionTap& tap, std::vector<std::shared_ptr<EventQueue>> queues);
    ~TapFeed() override;
    TapFeed(const TapFeed&) = delete;
    TapFeed& operator=(const TapFeed&) = delete;

    void OnTapEvent(const session::TapEvent& event) override;
    // An event that is not the tap's (a notice), handed on the same way.
    void Offer(const LiveEvent& event);
    // Hands the batch to the outputs' queues.
    void Flush();

    // A batch this large is handed on at once.
    static constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
    // Buffers kept for reuse, at most.
    static constexpr std::size_t kPooledBuffers = 16;

private:
    // The batches' buffers, given back by the last output done with one,
    // so that a flood does not map and fault in fresh pages for each batch.
    struct BufferPool {
        std::mutex mutex;
        std::vector<std::string> free;
    };
    std::string TakeBuffer();

    session::SessionTap& tap_;
    std::vector<std::shared_ptr<EventQueue>> queues_;
    std::shared_ptr<BufferPool> pool_ = std::make_shared<BufferPool>();
    std::string batch_;
    std::uint64_t batchCount_ = 0;
    // Events not copied because every queue was full, not yet counted by
    // the queues.
    std::uint64_t skipped_ = 0;
};

} // namespace station::live
