// A queue between two threads with a fixed bound on what it holds: the
// producer (the window thread) never waits for the consumer and never makes
// it grow past the bound; what does not fit is counted as dropped, in the
// units the item counts (T::Count(): the events of a batch). The consumer
// takes everything at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace station::live {

template <class T> class BoundedQueue {
public:
    // `maxBytes` bounds the sum of the items' Bytes(); at least one item is
    // always taken so that a single large item is not refused forever.
    explicit BoundedQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    // False (and counted) when the item does not fit.
    bool Push(T&& item) {
        const std::size_t bytes = item.Bytes();
        std::lock_guard lock(mutex_);
        if (!items_.empty() && bytes_ + bytes > maxBytes_) {
            dropped_ += item.Count();
            return false;
        }
        bytes_ += bytes;
        full_.store(bytes_ >= maxBytes_, std::memory_order_relaxed);
        items_.push_back(std::move(item));
        return true;
    }

    // Whether the queue is at its bound, as last seen (no lock): a producer
    // that finds it so may count what it would have pushed as dropped
    // without building it.
    bool Full() const { return full_.load(std::memory_order_relaxed); }
    void CountDropped(std::uint64_t count) {
        std::lock_guard lock(mutex_);
        dropped_ += count;
    }

    // Swaps the queued items into `into` (cleared first), so that the two
    // vectors' storage is reused from one take to the next.
    void TakeAll(std::vector<T>& into) {
        into.clear();
        std::lock_guard lock(mutex_);
        items_.swap(into);
        bytes_ = 0;
        full_.store(false, std::memory_order_relaxed);
    }

    std::uint64_t Dropped() const {
        std::lock_guard lock(mutex_);
        return dropped_;
    }
    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
    std::size_t bytes_ = 0;
    const std::size_t maxBytes_;
    std::uint64_t dropped_ = 0;
    std::atomic<bool> full_{false};
};

} // namespace station::live
