/*
 * Turns the session tap's events into UTF-8 texts by field key: one subscriber keeps the first
 * value of each editable field after a connect, the other the newest value with a count of
 * changes. Both screen keys through one table indexed by the key's number and empty their sets on
 * Connected. A separate comparison tells whether a field's text agrees with such a report.
 */
#include "params/robot_set.h"

#include "text/number_text.h"
#include "text/shown_text.h"

namespace station::params {

namespace {

// The key's number 0-99, or -1 for anything but two decimal digits.
int KeyNumber(std::string_view key) {
    if (key.size() != 2 || key[0] < '0' || key[0] > '9' || key[1] < '0' || key[1] > '9')
        return -1;
    return (key[0] - '0') * 10 + (key[1] - '0');
}

// Built once, on first use. Each key of EditableFields() must be two digits: a -1 from KeyNumber
// would turn into a huge index here.
const std::array<unsigned char, 100>& EditableByNumber() {
    static const std::array<unsigned char, 100> editable = [] {
        std::array<unsigned char, 100> e{};
        for (const ParamField& f : EditableFields())
            e[static_cast<std::size_t>(KeyNumber(f.key))] = 1;
        return e;
    }();
    return editable;
}

} // namespace

RobotSet::RobotSet(session::Micros reportWindow)
    : open_(EditableByNumber()), reportWindow_(reportWindow) {}

RobotSet::~RobotSet() {
    if (tap_ != nullptr)
        tap_->Unsubscribe(this);
}

void RobotSet::Attach(session::SessionTap& tap) {
    if (tap_ != nullptr)
        tap_->Unsubscribe(this);
    tap_ = &tap;
    // The robot's reports are wanted only from a connect until every
    // editable field has had its first.
    tap.Subscribe(this, false);
}

void RobotSet::OnTapEvent(const session::TapEvent& event) {
    using Kind = session::TapEvent::Kind;
    if (event.kind == Kind::Received) {
        // An event exactly reportWindow_ after the connect is still taken; a later one ends the
        // listening.
        if (event.time - connectedAt_ > reportWindow_) {
            // The set is closed: fields still missing are not reported.
            if (tap_ != nullptr)
                tap_->WantReceived(this, false);
            return;
        }
        const int number = KeyNumber(event.key);
        if (number < 0 || open_[static_cast<std::size_t>(number)] == 0)
            return;
        // Once the slot is closed, a second report of this key returns above, so the first value
        // stands.
        open_[static_cast<std::size_t>(number)] = 0;
        values_.insert_or_assign(std::string(event.key), station::text::Latin1ToUtf8(event.value));
        // Only editable keys get this far, each once per connect, so equal sizes mean that none is
        // missing.
        if (values_.size() == EditableFields().size() && tap_ != nullptr)
            tap_->WantReceived(this, false);
    } else if (event.kind == Kind::Connected) {
        values_.clear();
        open_ = EditableByNumber();
        address_ = std::string(event.bytes);
        connectedAt_ = event.time;
        if (tap_ != nullptr)
            tap_->WantReceived(this, true);
    }
}

LatestReports::~LatestReports() {
    if (tap_ != nullptr)
        tap_->Unsubscribe(this);
}

void LatestReports::Attach(session::SessionTap& tap) {
    if (tap_ != nullptr)
        tap_->Unsubscribe(this);
    tap_ = &tap;
    tap.Subscribe(this);
}

void LatestReports::OnTapEvent(const session::TapEvent& event) {
    using Kind = session::TapEvent::Kind;
    if (event.kind == Kind::Received) {
        const int number = KeyNumber(event.key);
        if (number < 0 || EditableByNumber()[static_cast<std::size_t>(number)] == 0)
            return;
        std::string value = station::text::Latin1ToUtf8(event.value);
        // For a known key try_emplace leaves the stored text alone, so it can be compared with the
        // new one.
        const auto [it, fresh] = values_.try_emplace(std::string(event.key), value);
        if (!fresh) {
            if (it->second == value)
                return; // the robot repeats itself: nothing changed
            it->second = std::move(value);
        }
        ++changes_;
    } else if (event.kind == Kind::Connected && !values_.empty()) {
        values_.clear(); // another robot, or the same one started anew
        // The count goes on rather than back to 0, so a reader holding the old number notices the
        // emptied set.
        ++changes_;
    }
}

bool MatchesReport(std::string_view fieldText, std::string_view report) {
    if (fieldText == report)
        return true;
    // The report is read with '.' only, the field's text with '.' and then ',': "25,0" matches a
    // report of "25.0". Texts that are not numbers match only when identical.
    double reported = 0, shown = 0;
    return station::text::TryStrToFloat(report, '.', reported) &&
           (station::text::TryStrToFloat(fieldText, '.', shown) ||
            station::text::TryStrToFloat(fieldText, ',', shown)) &&
           shown == reported;
}

} // namespace station::params
