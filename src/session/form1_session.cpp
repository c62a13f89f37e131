// The recording handlers of the main window: the recorder subscribes to the
// window's tap and writes from a thread of its own; the window only starts
// and stops it and tells the operator, through notices, where it records,
// when it falls behind or fails, and how many rows it wrote.
#include "session/recorder.h"
#include "session/session_path.h"
#include "ui/unit1.h"

#include <QAction>
#include <QTimer>

#include <ctime>

namespace {

constexpr std::string_view kTopic = "recording";
// How often the recorder's figures are looked at while it runs.
constexpr int kWatchMs = 500;

} // namespace

void TForm1::WireRecordingAction() {
    QAction* record = StationAction("record");
    connect(record, &QAction::triggered, this, [this] { Guard([this] { ToggleRecording(); }); });
    record->setEnabled(true);
}

void TForm1::StartRecording(const std::string& path) {
    if (IsRecording())
        return;
    const std::time_t now = std::time(nullptr);
    const std::string file = path.empty() ? station::session::PrepareDefaultSessionPath(now) : path;
    session_.recorder.Start(tap_, file);
    if (session_.watch == nullptr) {
        session_.watch = new QTimer(this);
        connect(session_.watch, &QTimer::timeout, this,
                [this] { Guard([this] { WatchRecording(); }); });
    }
    session_.watch->start(kWatchMs);
    StationAction("record")->setChecked(true);
    // A new recording is told even when its text repeats an earlier one.
    notices_.Reset(kTopic);
    // The file last: a long log line is shown scrolled to its end.
    notices_.Post(kTopic,
                  "recording since " + station::session::WallClockStamp(now) + " to " + file);
}

void TForm1::StopRecording() {
    if (!IsRecording())
        return;
    const station::session::RecorderStats stats = session_.recorder.Stop();
    session_.watch->stop();
    StationAction("record")->setChecked(false);
    notices_.Post(kTopic,
                  station::session::RecordingStoppedNotice(stats, session_.recorder.Path()));
}

void TForm1::ToggleRecording() {
    // The action checks itself when triggered; it shows the outcome, which
    // for a start that fails is "not recording".
    struct Shown {
        TForm1& form;
        ~Shown() { form.StationAction("record")->setChecked(form.IsRecording()); }
    } shown{*this};
    if (IsRecording())
        StopRecording();
    else
        StartRecording({});
}

void TForm1::WatchRecording() {
    const std::string text =
        station::session::RecordingStateNotice(session_.recorder.Stats(), session_.recorder.Path());
    if (!text.empty())
        notices_.Post(kTopic, text);
}
