// The frequency-response sweep as a feature of the station: the station
// menu's "Frequency response sweep…" opens the sweep window with its
// settings (loop, band, duration, amplitude, command rate, pitch limit) and
// Start and Stop. The sweep is sent through the link object itself, not
// through the operator's SendFrame, so that its values never arm the
// stale-setpoint hold against the robot's reports of them; the live sender
// (live_sender.h) reads the session tap for its guards, and the window's
// plots grow from what it collected while the sweep runs.
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include "sweep/live_sender.h"
#include "sweep/sweep_window.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <QStringList>

#include <memory>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QTimer;

namespace station::link {
class StationLink;
}

namespace station::sweep {

class SweepFeature : public QObject, public app::Feature {
public:
    // Sends through `link` itself, the station's.
    SweepFeature(const app::StationContext& station, link::StationLink& link);
    ~SweepFeature() override;

    // --sweep opens the window once the station shows.
    void ApplyOptions(const app::StationOptions& options) override;

    // Opens (first builds) the window.
    void Open();
    SweepWindow* Window() const { return window_; }
    LiveSender& Sender() { return live_; }
    // Starts a sweep with the window's settings; the refusal, or empty.
    QString StartFromWindow();

private:
    void Tick();
    void Refresh();
    // Keeps the sweep in view as run B, to compare the next one with.
    void Keep();
    QStringList Gains() const;
    AnalysisOptions Options() const;

    const app::StationContext station_;
    link::StationLink& link_;
    LiveSender live_;
    QTimer* timer_ = nullptr;
    QElapsedTimer refreshClock_;
    QPointer<SweepWindow> window_;
    QComboBox* loop_ = nullptr;
    QDoubleSpinBox *fMin_ = nullptr, *fMax_ = nullptr, *duration_ = nullptr, *amplitude_ = nullptr,
                   *rate_ = nullptr, *pitchLimit_ = nullptr;
    QPushButton *start_ = nullptr, *stop_ = nullptr, *keep_ = nullptr;
    // The angle loop's gains (fields 31-36) when the sweep in view started,
    // and the sweep kept for comparison with its gains.
    QStringList gains_;
    std::optional<FrequencyResponse> kept_;
    QStringList keptGains_;
};

} // namespace station::sweep
