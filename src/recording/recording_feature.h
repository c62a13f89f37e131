// Recording as a feature of the station: the station menu's "record" action
// (Ctrl+R) and --record start and stop it. The recorder subscribes to the
// tap and writes from a thread of its own; this object only starts and
// stops it and tells the operator, through notices, where it records, when
// it falls behind or fails, and how many rows it wrote.
//
// So that a file tells which tuning it shows, the recording holds one state
// row per numbered field with the field's text when it starts and after
// every (re)connect while it runs (written just after the connect's own
// row, once the tap has handed it on).
//
// While it records, the station menu's "note" action (Ctrl+N) asks for a
// one-line note and writes it as a note row timed when Ctrl+N was pressed;
// the note is kept as its text (UTF-8). In the review window Ctrl+N is the
// review's own (a note into the recording shown, review/review_window_notes.h).
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include "session/recorder.h"

#include <QObject>

#include <string>

class QTimer;

namespace station::recording {

class RecordingFeature : public QObject, public app::Feature, private session::TapSubscriber {
public:
    // Drives `recorder`, the station's (whose figures the context shows
    // every feature).
    RecordingFeature(const app::StationContext& station, session::Recorder& recorder);

    // --record starts recording before the link connects, so that the file
    // holds the connect's row.
    void ApplyOptions(const app::StationOptions& options) override;
    ~RecordingFeature() override;

    // Records the session to `path`, or to a new file in the default
    // directory when it is empty; a notice tells where. Throws, naming the
    // file, when it cannot be written. Does nothing while recording.
    void Start(const std::string& path);
    // Flushes and closes the recording; a notice tells how many rows it
    // holds. Does nothing when not recording (the close path calls it).
    void Stop();
    void Toggle();
    // Asks for a note (a one-line dialog over the active window) and records
    // it; nothing when not recording or when the operator cancels.
    void AddNote();
    bool IsRecording() const { return recorder_.Recording(); }
    const session::Recorder& SessionRecorder() const { return recorder_; }

private:
    // Posts the recorder's state when it changes.
    void Watch();
    // A connect while recording: the state rows follow it.
    void OnTapEvent(const session::TapEvent& event) override;
    void WriteFieldState();

    const app::StationContext station_;
    session::Recorder& recorder_;
    // Turns the recorder's figures into notices while it runs.
    QTimer* watch_ = nullptr;
};

} // namespace station::recording
