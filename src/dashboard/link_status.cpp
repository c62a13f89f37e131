#include "dashboard/link_status.h"

#include <cstdio>

namespace station::dashboard {

void LinkStatus::Connected(Micros, std::string_view hostPort) {
    state_ = State::Connected;
    hostPort_ = std::string(hostPort);
    reason_.clear();
}

void LinkStatus::Closed(Micros, std::string_view reason, bool reconnecting) {
    state_ = reconnecting ? State::Connecting : State::Disconnected;
    reason_ = std::string(reason);
}

void LinkStatus::SampleRate(Micros now) noexcept {
    // Points at least 100 ms apart; the base is the oldest point within the
    // last second, or the newest before it.
    if (pointCount_ != 0) {
        const Point& last = points_[(pointNext_ + points_.size() - 1) % points_.size()];
        if (now - last.t < kMicrosPerSecond / 10)
            return;
    }
    points_[pointNext_] = {now, frames_};
    pointNext_ = (pointNext_ + 1) % points_.size();
    if (pointCount_ < points_.size())
        ++pointCount_;
    const Point* base = nullptr;
    for (std::size_t i = 0; i < pointCount_; ++i) {
        const Point& p = points_[i];
        if (p.t >= now)
            continue;
        if (base == nullptr || (p.t >= now - kMicrosPerSecond && p.t < base->t) ||
            (base->t < now - kMicrosPerSecond && p.t > base->t))
            base = &p;
    }
    if (base == nullptr) {
        rate_ = 0;
        return;
    }
    rate_ = double(frames_ - base->frames) * double(kMicrosPerSecond) / double(now - base->t);
}

namespace {

std::string Grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

} // namespace

std::string LinkStatus::Text(Micros now) const {
    std::string s;
    switch (state_) {
    case State::Connected:
        s = "connected to " + hostPort_;
        break;
    case State::Connecting:
        s = "connecting to " + hostPort_ + " (link lost: " + reason_ + ")";
        break;
    case State::Disconnected:
        s = reason_.empty() ? "disconnected" : "disconnected (" + reason_ + ")";
        break;
    }
    s += " \xC2\xB7 " + Grouped(static_cast<std::uint64_t>(rate_ + 0.5)) + " frames/s";
    if (lastFrame_ < 0) {
        s += " \xC2\xB7 no frame yet";
    } else {
        char ago[48];
        std::snprintf(ago, sizeof ago, " \xC2\xB7 last frame %.1f s ago",
                      double(now - lastFrame_) / double(kMicrosPerSecond));
        s += ago;
    }
    s +=
        " \xC2\xB7 " + Grouped(rejected_) + (rejected_ == 1 ? " rejected line" : " rejected lines");
    return s;
}

} // namespace station::dashboard
