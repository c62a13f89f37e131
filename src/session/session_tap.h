// The session tap: one publisher of everything that crosses the robot link,
// for the features that look at a whole session (plots history, recorder).
//
// The poll tick offers every line it takes from the link (a valid message
// split into key and value, or a rejected line as its raw bytes), SendFrame
// every frame it writes (the payload), and the link its opens and closes.
// Subscribers are called synchronously on the window thread, inside the tick
// or the handler: each must only append to a buffer of its own and return;
// its heavy work (disk, drawing) happens elsewhere. The views an event
// carries are valid only during the call.
//
// With nothing subscribed to it, offering an event costs one branch.
#pragma once

#include "session/micros.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace station::session {

// Times (Micros) are microseconds of the steady clock since the tap was
// created (station start-up).

struct TapEvent {
    enum class Kind : std::uint8_t {
        Received,  // a valid frame from the robot: key, value
        Rejected,  // a line from the robot that no frame decodes: bytes = the line
        Sent,      // a frame written to the robot: bytes = the payload
        Connected, // the link opened: bytes = "host:port"
        Closed,    // the link closed: bytes = the reason
        Note,      // the operator wrote a note on the run: bytes = its text (UTF-8)
    };
    Kind kind;
    Micros time;
    std::string_view key;   // Received only
    std::string_view value; // Received only
    std::string_view bytes; // every other kind
};

class TapSubscriber {
public:
    virtual ~TapSubscriber() = default;
    virtual void OnTapEvent(const TapEvent& event) = 0;
};

class SessionTap {
public:
    using Clock = std::chrono::steady_clock;

    SessionTap() : start_(Clock::now()) {}

    Micros Now() const noexcept { return ToMicros(Clock::now()); }
    Micros ToMicros(Clock::time_point t) const noexcept {
        return std::chrono::duration_cast<std::chrono::microseconds>(t - start_).count();
    }
    // The wall-clock-independent origin of every event's time.
    Clock::time_point Start() const noexcept { return start_; }

    bool Active() const noexcept { return !subscribers_.empty(); }

    // A subscriber is called for every event until it unsubscribes; it must
    // unsubscribe before it is destroyed, and never from inside its call.
    // With `received` false it is not called for Received events (the
    // telemetry stream) until it asks for them: a subscriber that needs only
    // a few of them (the first report after a connect) costs the tick
    // nothing the rest of the time.
    void Subscribe(TapSubscriber* subscriber, bool received = true) {
        subscribers_.push_back({subscriber, received});
        receivers_ += received ? 1 : 0;
    }
    void Unsubscribe(TapSubscriber* subscriber) {
        for (auto it = subscribers_.begin(); it != subscribers_.end();) {
            if (it->subscriber == subscriber) {
                receivers_ -= it->received ? 1 : 0;
                it = subscribers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Whether the subscriber gets Received events; may be called from inside
    // its own call.
    void WantReceived(TapSubscriber* subscriber, bool received) {
        for (Entry& e : subscribers_) {
            if (e.subscriber == subscriber && e.received != received) {
                e.received = received;
                receivers_ += received ? 1 : -1;
            }
        }
    }

    // A line from the robot is offered with the time its bytes arrived when
    // the caller knows it (the lines of one receive share it), else with
    // the time of the call.
    void Received(std::string_view key, std::string_view value) {
        if (receivers_ > 0)
            PublishReceived({TapEvent::Kind::Received, Stamp(Now()), key, value, {}});
    }
    void Received(std::string_view key, std::string_view value, Clock::time_point arrived) {
        if (receivers_ > 0)
            PublishReceived({TapEvent::Kind::Received, Stamp(ToMicros(arrived)), key, value, {}});
    }
    void Rejected(std::string_view line) { Offer(TapEvent::Kind::Rejected, line); }
    void Rejected(std::string_view line, Clock::time_point arrived) {
        if (Active())
            Publish({TapEvent::Kind::Rejected, Stamp(ToMicros(arrived)), {}, {}, line});
    }
    void Sent(std::string_view payload) { Offer(TapEvent::Kind::Sent, payload); }
    void Connected(std::string_view hostPort) { Offer(TapEvent::Kind::Connected, hostPort); }
    void Closed(std::string_view reason) { Offer(TapEvent::Kind::Closed, reason); }
    // A note keeps the time the operator began it (typing takes a while):
    // the one event whose time may be earlier than the one before it. It
    // leaves the order of the link's events as it was.
    void Note(std::string_view text, Micros at) {
        if (Active())
            Publish({TapEvent::Kind::Note, at, {}, {}, text});
    }

private:
    void Offer(TapEvent::Kind kind, std::string_view bytes) {
        if (Active())
            Publish({kind, Stamp(Now()), {}, {}, bytes});
    }
    // Events' times never go back in the order they are published: a line
    // that arrived before a frame was sent but is handled after it is
    // offered at the send's time, so that every subscriber sees one ordered
    // session.
    Micros Stamp(Micros t) noexcept {
        if (t > last_)
            last_ = t;
        return last_;
    }
    void Publish(const TapEvent& event);
    void PublishReceived(const TapEvent& event);

    struct Entry {
        TapSubscriber* subscriber;
        bool received;
    };
    Clock::time_point start_;
    std::vector<Entry> subscribers_;
    int receivers_ = 0; // subscribers that get Received events
    Micros last_ = 0;   // the newest event's time
};

} // namespace station::session
