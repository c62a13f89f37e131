#include "dashboard/link_status.h"

#include "text/translatable.h"

#include <cmath>
#include <cstdio>

namespace station::dashboard {

void LinkStatus::Connected(Micros, std::string_view hostPort) {
    state_ = State::Connected;
    hostPort_ = std::string(hostPort);
    reason_.clear();
}

// hostPort_ stays as it was, since the "connecting to" text still names it.
void LinkStatus::Closed(Micros, std::string_view reason, bool reconnecting) {
    state_ = reconnecting ? State::Connecting : State::Disconnected;
    reason_ = std::string(reason);
}

void LinkStatus::SampleRate(Micros now) noexcept {
    // Points at least 100 ms apart; the base is the oldest point within the
    // last second, or the newest before it.
    if (pointCount_ != 0) {
        // pointNext_ is the slot to write next, so the newest point is one before it; adding the
        // size first keeps the unsigned index from wrapping at slot 0.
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
        // Passes over the point just stored, which also keeps the divisor below above zero.
        if (p.t >= now)
            continue;
        // Slots are not in time order once the ring has wrapped, so each point is weighed against
        // the best so far: of points 1200, 800 and 500 ms old, the one 800 ms old wins in whatever
        // order they come.
        if (base == nullptr || (p.t >= now - kMicrosPerSecond && p.t < base->t) ||
            (base->t < now - kMicrosPerSecond && p.t > base->t))
            base = &p;
    }
    if (base == nullptr) {
        rate_ = 0;
        return;
    }
    // 240 frames since a base 800 ms old give 300 frames/s.
    rate_ = double(frames_ - base->frames) * double(kMicrosPerSecond) / double(now - base->t);
}

namespace {

std::string Grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits remains: 1234 has three left at index 1
        // and becomes "1,234".
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

} // namespace

std::string LinkStatus::Text(Micros now, text::TranslateText translate) const {
    constexpr const char* kContext = "LinkStatus";
    const auto words = [translate](const char* source) { return translate(kContext, source); };
    using text::Substitute;
    std::string s;
    switch (state_) {
    case State::Connected:
        s = Substitute(words(QT_TRANSLATE_NOOP("LinkStatus", "connected to %1")), {hostPort_});
        break;
    case State::Connecting:
        s = Substitute(words(QT_TRANSLATE_NOOP("LinkStatus", "connecting to %1 (link lost: %2)")),
                       {hostPort_, reason_});
        break;
    case State::Disconnected:
        s = reason_.empty()
                ? words(QT_TRANSLATE_NOOP("LinkStatus", "disconnected"))
                : Substitute(words(QT_TRANSLATE_NOOP("LinkStatus", "disconnected (%1)")),
                             {reason_});
        break;
    }
    const std::string dot = " \xC2\xB7 ";
    s += dot + Substitute(words(QT_TRANSLATE_NOOP("LinkStatus", "%1 frames/s")),
                          {Grouped(static_cast<std::uint64_t>(std::llround(rate_)))});
    if (lastFrame_ < 0) {
        s += dot + words(QT_TRANSLATE_NOOP("LinkStatus", "no frame yet"));
    } else {
        char ago[32];
        std::snprintf(ago, sizeof ago, "%.1f", Seconds(now - lastFrame_));
        s += dot + Substitute(words(QT_TRANSLATE_NOOP("LinkStatus", "last frame %1 s ago")), {ago});
    }
    s += dot + Substitute(rejected_ == 1
                              ? words(QT_TRANSLATE_NOOP("LinkStatus", "%1 rejected line"))
                              : words(QT_TRANSLATE_NOOP("LinkStatus", "%1 rejected lines")),
                          {Grouped(rejected_)});
    return s;
}

} // namespace station::dashboard
