// The frequency-response sweep as a feature of the station: the station
// menu's "Frequency response sweep…" opens the sweep window with its
// settings (loop, band, duration, amplitude, command rate, pitch limit) and
// Start and Stop. The sweep is sent through the link object itself, not
// through the operator's SendFrame, so that its values never arm the
// stale-setpoint hold against the robot's reports of them; the live sender
// (live_sender.h) reads the session tap for its guards, and the window's
// plots grow from what it collected while the sweep runs.
//
// Where the telemetry interval (field 92) is too long for the band, the
// window says so and offers to set it for the sweep: ticked, the sweep's
// start enters the band's interval in field 92 as the operator's Enter
// would, and its end, whatever the cause, enters the old text again.
//
// The station menu's "Step train…" runs a train of steps on the same live
// sender (one run at a time, the same guards and put-back), from a small
// window of its own; a train leaves the sweep window's plots alone.
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include "sweep/live_sender.h"
#include "sweep/step_train_window.h"
#include "sweep/sweep_window.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <QStringList>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QDoubleSpinBox;
class QPushButton;
class QTimer;

namespace station::link {
class StationLink;
}
namespace station::session {
class Recorder;
}

namespace station::sweep {

class SweepFeature : public QObject, public app::Feature {
public:
    // Sends through `link` itself, the station's. With `recorder`, each
    // start and end line of a sweep or a train is also a note row of the
    // recording under way (the review lists them with the operator's own):
    // the runs the station sent itself are marked in the file.
    SweepFeature(const app::StationContext& station, link::StationLink& link,
                 session::Recorder* recorder = nullptr);
    ~SweepFeature() override;

    // --sweep opens the window once the station shows.
    void ApplyOptions(const app::StationOptions& options) override;

    // Opens (first builds) the window.
    void Open();
    SweepWindow* Window() const { return window_; }
    LiveSender& Sender() { return live_; }
    // Starts a sweep with the window's settings; the refusal, or empty.
    QString StartFromWindow();

    // Opens (first builds) the step train's window.
    void OpenTrain();
    StepTrainWindow* TrainWindow() const { return train_; }
    // Starts a step train with its window's settings: the balance angle
    // steps from the text field 21 holds and is put back to it, the speed
    // and turn setpoints step from 0 and are put back to 0. The refusal,
    // or empty.
    QString StartTrain();

private:
    void Tick();
    void Refresh();
    void ShowTrainEnd();
    // Shows or hides the offer to set field 92 for the band in the settings.
    void UpdateIntervalOffer();
    // Enters field 92's text from before the sweep again, once it has ended.
    void PutIntervalBack();
    // Keeps the sweep in view as run B, to compare the next one with.
    void Keep();
    QStringList Gains() const;
    AnalysisOptions Options() const;

    const app::StationContext station_;
    link::StationLink& link_;
    session::Recorder* recorder_;
    LiveSender live_;
    QTimer* timer_ = nullptr;
    QElapsedTimer refreshClock_;
    QPointer<SweepWindow> window_;
    QPointer<StepTrainWindow> train_;
    // What the live sender runs (or last ran): the sweep window's plots
    // follow a sweep only.
    enum class Run { None, Sweep, Train } run_ = Run::None;
    QComboBox* loop_ = nullptr;
    QDoubleSpinBox *fMin_ = nullptr, *fMax_ = nullptr, *duration_ = nullptr, *amplitude_ = nullptr,
                   *rate_ = nullptr, *pitchLimit_ = nullptr;
    QPushButton *start_ = nullptr, *stop_ = nullptr, *keep_ = nullptr;
    QLabel* intervalNote_ = nullptr;
    QCheckBox* setInterval_ = nullptr;
    // Field 92's text before the sweep set it, while it is to be put back.
    std::optional<QString> intervalHeld_;
    // The angle loop's gains (fields 31-36) when the sweep in view started,
    // and the sweep kept for comparison with its gains.
    QStringList gains_;
    std::optional<FrequencyResponse> kept_;
    QStringList keptGains_;
};

} // namespace station::sweep
