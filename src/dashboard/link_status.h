// The dashboard's view of the link, from the session tap's events: whether
// it is up and to where, frames per second, the time since the last valid
// frame and the rejected lines counted. The status bar line is made here.
#pragma once

#include "dashboard/series.h"
#include "text/translatable.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace station::dashboard {

class LinkStatus {
public:
    enum class State { Disconnected, Connecting, Connected };

    void Connected(Micros t, std::string_view hostPort);
    // The link closed; `reconnecting` when an automatic retry follows.
    void Closed(Micros t, std::string_view reason, bool reconnecting);
    void Frame(Micros t) noexcept {
        ++frames_;
        lastFrame_ = t;
    }
    void Rejected() noexcept { ++rejected_; }

    State Current() const noexcept { return state_; }
    const std::string& HostPort() const noexcept { return hostPort_; }
    const std::string& Reason() const noexcept { return reason_; }
    std::uint64_t Frames() const noexcept { return frames_; }
    std::uint64_t RejectedLines() const noexcept { return rejected_; }

    // Frames per second over about the last second, from the counts taken
    // here (call it a few times a second; calls within 100 ms of the last
    // count change nothing).
    void SampleRate(Micros now) noexcept;
    double FramesPerSecond() const noexcept { return rate_; }

    // "connected to 127.0.0.1:8090 · 1,234 frames/s · last frame 0.1 s ago ·
    // 0 rejected lines", or "disconnected (closed by robot)"; the words
    // through `translate` (UTF-8 patterns with %1-style arguments).
    std::string Text(Micros now, text::TranslateText translate = text::Untranslated) const;

private:
    State state_ = State::Disconnected;
    std::string hostPort_;
    std::string reason_;
    std::uint64_t frames_ = 0;
    std::uint64_t rejected_ = 0;
    Micros lastFrame_ = -1;
    // The last few (time, frames) samples, for the rate.
    struct Point {
        Micros t;
        std::uint64_t frames;
    };
    std::array<Point, 8> points_{};
    std::size_t pointCount_ = 0;
    std::size_t pointNext_ = 0;
    double rate_ = 0;
};

} // namespace station::dashboard
