#include "dashboard/dashboard_feed.h"

#include "dashboard/robot_number.h"

#include <algorithm>

namespace station::dashboard {

using session::TapEvent;

Feed::~Feed() {
    if (tap_ != nullptr)
        tap_->Unsubscribe(this);
}

// The tap pointer doubles as the subscribed flag, which the destructor relies on to unsubscribe
// exactly once.
void Feed::Attach(session::SessionTap& tap) {
    if (tap_ != nullptr)
        return;
    tap_ = &tap;
    tap.Subscribe(this);
}

int Feed::Slot(std::string_view key) noexcept {
    if (key.size() != 2 || key[0] < '0' || key[0] > '9' || key[1] < '0' || key[1] > '9')
        return -1;
    // The key "07" gives slot 7 and "81" gives slot 81, so the result stays within the 100
    // entries.
    return (key[0] - '0') * 10 + (key[1] - '0');
}

void Feed::OnTapEvent(const TapEvent& event) {
    switch (event.kind) {
    case TapEvent::Kind::Received: {
        link_.Frame(event.time);
        const int slot = Slot(event.key);
        if (slot < 0)
            return;
        Series* series = series_[static_cast<std::size_t>(slot)].get();
        const bool fall = event.key == kFallKey;
        if (series == nullptr && !fall)
            return;
        const std::optional<double> v = ParseRobotNumber(event.value);
        if (fall && v && fallen_ != (*v != 0)) {
            fallen_ = *v != 0;
            ++changes_;
        }
        if (series == nullptr)
            return;
        if (v)
            series->Add(event.time, *v);
        else if (IsOutOfRangeNumber(event.value))
            series->SkipOutOfRange();
        else
            series->SkipNonNumber();
        ++changes_;
        return;
    }
    case TapEvent::Kind::Rejected:
        link_.Rejected();
        ++changes_;
        return;
    case TapEvent::Kind::Sent:
        markers_.Add(event.time, event.bytes);
        ++changes_;
        return;
    case TapEvent::Kind::Connected:
        link_.Connected(event.time, event.bytes);
        outages_.Up(event.time);
        ++changes_;
        return;
    case TapEvent::Kind::Closed:
        link_.Closed(event.time, event.bytes,
                     reconnectQuery_ != nullptr && reconnectQuery_(reconnectContext_));
        outages_.TrimBefore(event.time - history_);
        outages_.Down(event.time);
        ++changes_;
        return;
    case TapEvent::Kind::Note:
        AddNote(event.time, event.bytes);
        return;
    }
}

void Feed::AddNote(Micros t, std::string_view text) {
    // Kept as long as the markers; at most kMaxNotes, the oldest go first.
    const Micros oldest = (tap_ != nullptr ? tap_->Now() : t) - history_;
    notes_.erase(notes_.begin(),
                 std::lower_bound(notes_.begin(), notes_.end(), oldest,
                                  [](const Note& n, Micros at) { return n.t < at; }));
    if (notes_.size() >= kMaxNotes)
        notes_.erase(notes_.begin());
    const auto at = std::upper_bound(notes_.begin(), notes_.end(), t,
                                     [](Micros at, const Note& n) { return at < n.t; });
    notes_.insert(at, Note{t, std::string(text)});
    ++changes_;
}

bool Feed::Keep(std::string_view key) {
    const int slot = Slot(key);
    if (slot < 0 || series_[static_cast<std::size_t>(slot)])
        return false;
    // A new series starts empty, so values received before this call are not in it.
    series_[static_cast<std::size_t>(slot)] = std::make_unique<Series>(history_);
    ++changes_;
    return true;
}

bool Feed::Forget(std::string_view key) {
    const int slot = Slot(key);
    if (slot < 0 || !series_[static_cast<std::size_t>(slot)])
        return false;
    series_[static_cast<std::size_t>(slot)].reset();
    ++changes_;
    return true;
}

const Series* Feed::Find(std::string_view key) const {
    const int slot = Slot(key);
    return slot < 0 ? nullptr : series_[static_cast<std::size_t>(slot)].get();
}

void Feed::SetHistory(Micros history) {
    // Stored as well as passed on, so that series made later by Keep get the same length.
    history_ = history;
    for (auto& s : series_)
        if (s)
            s->SetHistory(history);
    markers_.SetHistory(history);
    ++changes_;
}

} // namespace station::dashboard
