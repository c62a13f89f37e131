// What the dashboard takes from the session tap: the history of every
// plotted field, the frames sent (as markers), the operator's notes (as
// flags), the link's status and the fall alarm. It is the tap's subscriber; on the poll tick it
// only parses a plotted value and appends it (a key that is not plotted costs a table look-up), and
// everything heavier happens on the window's redraw timer.
//
// Fall alarm: the emergency-stop field (81) holds a non-zero number. A value
// of 81 that is no number leaves the alarm as it was.
#pragma once

#include "dashboard/link_status.h"
#include "dashboard/markers.h"
#include "dashboard/plot_source.h"
#include "dashboard/series.h"
#include "session/session_tap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace station::dashboard {

inline constexpr std::string_view kFallKey = "81";

// The live source of the plots: seconds before now.
class Feed : public session::TapSubscriber, public PlotSource {
public:
    Feed() = default;
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed() override;

    // Subscribes to `tap` (once; later calls change nothing).
    void Attach(session::SessionTap& tap);
    bool Attached() const noexcept { return tap_ != nullptr; }

    void OnTapEvent(const session::TapEvent& event) override;

    // Starts keeping the history of `key` (a two-digit key); false when it
    // is kept already or is no such key. Forgetting it drops its history.
    bool Keep(std::string_view key);
    bool Forget(std::string_view key);
    // The history of `key`, or nullptr when it is not kept.
    const Series* Find(std::string_view key) const override;

    void SetHistory(Micros history);
    Micros History() const noexcept { return history_; }

    const MarkerLog& Markers() const noexcept override { return markers_; }
    // From each close of the link to the next connect.
    const Outages& LinkOutages() const noexcept override { return outages_; }
    // The notes of the history shown, sorted by time.
    const std::vector<Note>* NoteFlags() const override { return &notes_; }
    static constexpr std::size_t kMaxNotes = 1000;
    TimeAxis Axis() const noexcept override { return TimeAxis::SecondsBeforeNow; }
    // The tap's clock (0 before Attach).
    Micros Now() const noexcept override { return tap_ != nullptr ? tap_->Now() : 0; }
    Micros Origin() const noexcept override { return 0; }
    LinkStatus& Link() noexcept { return link_; }
    const LinkStatus& Link() const noexcept { return link_; }
    bool Fallen() const noexcept { return fallen_; }

    // Whether an automatic reconnect follows a close (the status then says
    // "connecting"); asked at each close.
    void SetReconnectQuery(bool (*query)(void*), void* context) {
        reconnectQuery_ = query;
        reconnectContext_ = context;
    }

    // Counts every event that changes what the dashboard shows; a redraw is
    // due when it differs from the count last drawn.
    std::uint64_t Changes() const noexcept override { return changes_; }

private:
    static int Slot(std::string_view key) noexcept;
    void AddNote(Micros t, std::string_view text);

    session::SessionTap* tap_ = nullptr;
    std::array<std::unique_ptr<Series>, 100> series_{};
    Micros history_ = Series::kDefaultHistory;
    MarkerLog markers_;
    std::vector<Note> notes_;
    Outages outages_;
    LinkStatus link_;
    bool fallen_ = false;
    bool (*reconnectQuery_)(void*) = nullptr;
    void* reconnectContext_ = nullptr;
    std::uint64_t changes_ = 0;
};

} // namespace station::dashboard
