// The automatic sender live: wired to the session tap, so that it sees what
// the station sees without any handler calling it. Every frame the robot
// sends goes to the guards (and the tracked field and output to the series
// being analysed); a frame the station writes that is not the sender's own
// is the operator's: Stop (A0) ends the run, a motion command (A1, A2, A3)
// ends it too, and since that command has already gone out it is not
// overwritten by the put-back of the same setpoint; the link's close ends it
// with nothing sent.
//
// Tap subscribers only take note (tap events arrive inside the link's own
// calls): what a note makes the sender send goes out at the next Tick(),
// which the owner calls from a timer at least as often as the command rate.
#pragma once

#include "session/session_tap.h"
#include "sweep/auto_sender.h"
#include "sweep/frequency_response.h"

#include <functional>
#include <memory>
#include <string>

namespace station::sweep {

class LiveSender : public session::TapSubscriber {
public:
    // Writes one frame of `payload` to the robot (as the link does, which
    // offers it to the tap); false when it was not written.
    using Send = std::function<bool(const std::string& payload)>;
    // One line for the station's log.
    using Log = std::function<void(const std::string& line)>;

    LiveSender(session::SessionTap& tap, Send send, Log log);
    ~LiveSender() override;
    LiveSender(const LiveSender&) = delete;
    LiveSender& operator=(const LiveSender&) = delete;

    // As AutoSender::Start, at the tap's time; the series start afresh.
    std::string Start(std::unique_ptr<Schedule> schedule, const SenderPlan& plan, bool linkOpen);
    // The window's own Stop of the run (the station's Stop arrives as A0).
    void Stop();
    // Sends what is due and what the notes since the last tick asked for.
    void Tick();

    bool Running() const { return sender_.Running(); }
    // Still taking in reports: while running and for a while after.
    bool Collecting() const { return collecting_; }
    const AutoSender& Sender() const { return sender_; }
    // What was sent and reported since the last Start.
    const SweepSeries& Series() const { return series_; }

    void OnTapEvent(const session::TapEvent& event) override;

private:
    void Flush();

    session::SessionTap& tap_;
    Send send_;
    Log log_;
    AutoSender sender_;
    Effects pending_;
    SweepSeries series_;
    bool sending_ = false; // a frame of our own is being written
    bool collecting_ = false;
};

} // namespace station::sweep
