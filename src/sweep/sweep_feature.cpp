#include "sweep/sweep_feature.h"

#include "app/station_context.h"
#include "app/station_options.h"
#include "link/station_link.h"
#include "notice/notice_channel.h"
#include "session/recorder.h"
#include "sweep/sweep_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace station::sweep {

namespace {

constexpr const char* kTopic = "Sweep";
// How often the plots take in what the sweep collected.
constexpr qint64 kRefreshMs = 500;

QDoubleSpinBox* Spin(double lo, double hi, double value, int decimals, const char* name) {
    auto* s = new QDoubleSpinBox;
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    s->setValue(value);
    return s;
}

} // namespace

SweepFeature::SweepFeature(const app::StationContext& station, link::StationLink& link,
                           session::Recorder* recorder)
    : station_(station), link_(link), recorder_(recorder),
      live_(
          station.tap,
          [this](const std::string& payload) {
              try {
                  return link_.Send(payload, false, '.');
              } catch (const std::exception&) {
                  return false; // the link's loss is told by the link, and ends the sweep
              }
          },
          [this](const std::string& line) {
              // Two sweeps alike say the same: each line is told.
              station_.notices.Reset(kTopic);
              station_.notices.Post(kTopic, line);
              if (recorder_ != nullptr)
                  recorder_->WriteNote(line, station_.tap.Now()); // nothing when not recording
          }) {
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(2);
    connect(timer_, &QTimer::timeout, this, [this] { station_.shell.Guard([this] { Tick(); }); });
    if (QAction* open = station_.shell.StationAction("sweep")) {
        connect(open, &QAction::triggered, this,
                [this] { station_.shell.Guard([this] { Open(); }); });
        open->setEnabled(true);
    }
    if (QAction* train = station_.shell.StationAction("step-train")) {
        connect(train, &QAction::triggered, this,
                [this] { station_.shell.Guard([this] { OpenTrain(); }); });
        train->setEnabled(true);
    }
}

void SweepFeature::ApplyOptions(const app::StationOptions& options) {
    if (options.sweep)
        QTimer::singleShot(0, this, [this] { station_.shell.Guard([this] { Open(); }); });
}

SweepFeature::~SweepFeature() {
    delete window_.data();
    delete train_.data();
}

void SweepFeature::Open() {
    if (window_ == nullptr) {
        window_ = new SweepWindow(&station_.shell.MainWindow());
        window_->setWindowFlag(Qt::Window);
        station_.shell.InstallStopShortcut(window_);
        auto* panel = new QWidget;
        auto* form = new QFormLayout;
        loop_ = new QComboBox;
        loop_->setObjectName(QStringLiteral("SweepLoop"));
        loop_->addItem(SweepWindow::tr("angle loop (A1 around field 21)"));
        loop_->addItem(SweepWindow::tr("speed loop (A2)"));
        loop_->addItem(SweepWindow::tr("steering loop (A3)"));
        const ChirpPlan defaults;
        fMin_ = Spin(kMinFrequency, kMaxFrequency, defaults.fMin, 2, "SweepFMin");
        fMax_ = Spin(kMinFrequency, kMaxFrequency, defaults.fMax, 2, "SweepFMax");
        duration_ = Spin(kMinDuration, kMaxDuration, defaults.duration, 0, "SweepDuration");
        amplitude_ = Spin(0.001, 1000, defaults.amplitude, 3, "SweepAmplitude");
        rate_ = Spin(kMinRate, kMaxRate, SenderPlan{}.rateHz, 0, "SweepRate");
        pitchLimit_ =
            Spin(kMinPitchLimit, kMaxPitchLimit, SenderPlan{}.pitchLimitDeg, 1, "SweepPitchLimit");
        form->addRow(SweepWindow::tr("Loop"), loop_);
        form->addRow(SweepWindow::tr("f_min (Hz)"), fMin_);
        form->addRow(SweepWindow::tr("f_max (Hz)"), fMax_);
        form->addRow(SweepWindow::tr("Duration (s)"), duration_);
        form->addRow(SweepWindow::tr("Amplitude"), amplitude_);
        form->addRow(SweepWindow::tr("Sends per second"), rate_);
        form->addRow(SweepWindow::tr("Pitch limit (degrees)"), pitchLimit_);
        intervalNote_ = new QLabel;
        intervalNote_->setObjectName(QStringLiteral("SweepIntervalNote"));
        setInterval_ = new QCheckBox;
        setInterval_->setObjectName(QStringLiteral("SweepSetInterval"));
        form->addRow(intervalNote_);
        form->addRow(setInterval_);
        connect(fMax_, &QDoubleSpinBox::valueChanged, this,
                [this] { station_.shell.Guard([this] { UpdateIntervalOffer(); }); });
        station_.fields.WatchFields(window_, [this](std::string_view key) {
            if (key == "92")
                UpdateIntervalOffer();
        });
        start_ = new QPushButton(SweepWindow::tr("Start"));
        start_->setObjectName(QStringLiteral("SweepStart"));
        stop_ = new QPushButton(SweepWindow::tr("Stop sweep"));
        stop_->setObjectName(QStringLiteral("SweepStop"));
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(start_);
        buttons->addWidget(stop_);
        keep_ = new QPushButton(SweepWindow::tr("Keep for comparison"));
        keep_->setObjectName(QStringLiteral("SweepKeep"));
        buttons->addWidget(keep_);
        connect(keep_, &QPushButton::clicked, this,
                [this] { station_.shell.Guard([this] { Keep(); }); });
        form->addRow(buttons);
        panel->setLayout(form);
        window_->SetControls(panel);
        connect(start_, &QPushButton::clicked, this, [this] {
            station_.shell.Guard([this] {
                if (const QString refused = StartFromWindow(); !refused.isEmpty())
                    window_->statusBar()->showMessage(
                        SweepWindow::tr("Not started: %1").arg(refused));
            });
        });
        connect(stop_, &QPushButton::clicked, this, [this] {
            station_.shell.Guard([this] {
                live_.Stop();
                Refresh();
            });
        });
        UpdateIntervalOffer();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SweepFeature::UpdateIntervalOffer() {
    if (window_ == nullptr)
        return;
    bool ok = false;
    const QString text = station_.fields.FieldText("92").trimmed();
    const double interval = text.toDouble(&ok);
    const bool tooLong = ok && IntervalTooLong(interval, fMax_->value());
    const int band = IntervalForBand(fMax_->value());
    intervalNote_->setVisible(tooLong);
    setInterval_->setVisible(tooLong);
    if (!tooLong)
        return;
    intervalNote_->setText(SweepWindow::tr("Field 92, %1 ms: fewer than four reports a period of "
                                           "f_max; %2 ms or less reads the whole band.")
                               .arg(text)
                               .arg(band));
    setInterval_->setText(
        SweepWindow::tr("Set field 92 to %1 ms for the sweep, and back to %2 after")
            .arg(band)
            .arg(text));
}

void SweepFeature::PutIntervalBack() {
    if (!intervalHeld_ || live_.Running())
        return;
    const QString old = *intervalHeld_;
    intervalHeld_.reset();
    station_.fields.SetFieldText("92", old);
    if (link_.IsOpen()) {
        station_.fields.EnterField("92");
        return;
    }
    station_.notices.Reset(kTopic);
    station_.notices.Post(kTopic, "field 92 not sent back to " + old.toStdString() +
                                      ": enter it again once the link is back");
}

QString SweepFeature::StartFromWindow() {
    if (window_ == nullptr)
        return SweepWindow::tr("the window is not open");
    ChirpPlan chirp;
    chirp.fMin = fMin_->value();
    chirp.fMax = fMax_->value();
    chirp.duration = duration_->value();
    chirp.amplitude = amplitude_->value();
    chirp.fadeIn = std::min(chirp.fadeIn, chirp.duration / 4);
    chirp.fadeOut = std::min(chirp.fadeOut, chirp.duration / 4);
    if (const std::string problem = CheckChirp(chirp); !problem.empty())
        return QString::fromStdString(problem);
    SenderPlan plan;
    plan.loop = static_cast<Loop>(loop_->currentIndex());
    const LoopKeys& keys = KeysOf(plan.loop);
    plan.heldText = station_.fields.FieldText(keys.setpointKey).trimmed().toStdString();
    if (plan.loop != Loop::Angle && plan.heldText.empty())
        plan.heldText.assign(1, '0'); // assign: GCC 12 warns falsely (-Wrestrict) at = "0"
    plan.rateHz = rate_->value();
    plan.pitchLimitDeg = pitchLimit_->value();
    const std::string refused =
        live_.Start(std::make_unique<ChirpSchedule>(chirp), plan, link_.IsOpen());
    if (!refused.empty())
        return QString::fromStdString(refused);
    bool ok = false;
    const QString intervalText = station_.fields.FieldText("92").trimmed();
    const double interval = intervalText.toDouble(&ok);
    const int band = IntervalForBand(chirp.fMax);
    run_ = Run::Sweep;
    window_->ClearRun(0);
    gains_ = Gains();
    const bool tooLong = ok && IntervalTooLong(interval, chirp.fMax);
    if (tooLong && setInterval_->isChecked()) {
        // Only once the start cannot be refused, so that what is set is
        // always put back. The first values go out at the old interval, a
        // report or two before the new one holds.
        station_.fields.SetFieldText("92", QString::number(band));
        if (station_.fields.EnterField("92"))
            intervalHeld_ = intervalText;
        else
            station_.fields.SetFieldText("92", intervalText);
    }
    if (intervalHeld_)
        window_->statusBar()->showMessage(
            SweepWindow::tr("Running; field 92 set to %1 ms for the sweep, back to %2 after")
                .arg(band)
                .arg(intervalText));
    else if (tooLong)
        window_->statusBar()->showMessage(
            SweepWindow::tr("Running; the telemetry interval (field 92, %1 ms) gives fewer than "
                            "four reports a period of f_max: %2 ms or less reads the whole band")
                .arg(interval)
                .arg(band));
    else
        window_->statusBar()->showMessage(SweepWindow::tr("Running"));
    refreshClock_.start();
    timer_->start();
    return {};
}

void SweepFeature::OpenTrain() {
    if (train_ == nullptr) {
        train_ = new StepTrainWindow(&station_.shell.MainWindow());
        train_->setWindowFlag(Qt::Window);
        station_.shell.InstallStopShortcut(train_);
        connect(train_->StartButton(), &QPushButton::clicked, this, [this] {
            station_.shell.Guard([this] {
                const QString refused = StartTrain();
                if (!refused.isEmpty())
                    train_->SetStatus(StepTrainWindow::tr("Not started: %1").arg(refused));
            });
        });
        connect(train_->StopButton(), &QPushButton::clicked, this, [this] {
            station_.shell.Guard([this] {
                if (run_ != Run::Train)
                    return; // the train's Stop leaves a sweep alone
                live_.Stop();
                ShowTrainEnd();
            });
        });
    }
    train_->show();
    train_->raise();
    train_->activateWindow();
}

QString SweepFeature::StartTrain() {
    if (train_ == nullptr)
        return StepTrainWindow::tr("the window is not open");
    std::unique_ptr<Schedule> schedule;
    try {
        schedule =
            std::make_unique<StepTrainSchedule>(train_->Step(), train_->Hold(), train_->Repeats());
    } catch (const std::invalid_argument& e) {
        return QString::fromUtf8(e.what());
    }
    SenderPlan plan;
    plan.loop = static_cast<Loop>(train_->LoopIndex());
    // The balance angle steps around the robot's own value; a speed or turn
    // step goes from standing still, where Stop leaves it, and back.
    plan.heldText =
        plan.loop == Loop::Angle
            ? station_.fields.FieldText(KeysOf(plan.loop).setpointKey).trimmed().toStdString()
            : std::string(1, '0');
    plan.onlyChanges = true; // one frame a step: each is a marker of its own
    plan.pitchLimitDeg = train_->PitchLimit();
    const std::string refused = live_.Start(std::move(schedule), plan, link_.IsOpen());
    if (!refused.empty())
        return QString::fromStdString(refused);
    run_ = Run::Train;
    train_->SetStatus(StepTrainWindow::tr("Running"));
    timer_->start();
    return {};
}

void SweepFeature::ShowTrainEnd() {
    if (train_ != nullptr && !live_.Running() && live_.Sender().LastEnd())
        train_->SetStatus(QString::fromStdString(live_.Sender().LastEndText()));
}

void SweepFeature::Tick() {
    live_.Tick();
    PutIntervalBack();
    if (run_ == Run::Train) {
        ShowTrainEnd();
        if (!live_.Running() && !live_.Collecting())
            timer_->stop();
        return;
    }
    if (!live_.Running() && !live_.Collecting()) {
        // The answer to the last values is in: the final picture.
        timer_->stop();
        Refresh();
        return;
    }
    if (refreshClock_.elapsed() >= kRefreshMs) {
        refreshClock_.restart();
        Refresh();
    }
}

QStringList SweepFeature::Gains() const {
    QStringList g;
    for (const char* key : {"31", "32", "33", "34", "35", "36"})
        g << station_.fields.FieldText(key).trimmed();
    return g;
}

AnalysisOptions SweepFeature::Options() const {
    AnalysisOptions options;
    options.fMin = fMin_->value();
    options.fMax = fMax_->value();
    // The angle loop's controller of the gains in effect when the sweep
    // started: P, I, D, the filter (not on the setpoint's path), the static
    // ratio.
    bool okP = false, okI = false, okD = false, okR = false;
    if (gains_.size() == 6) {
        const AngleController c{gains_[0].toDouble(&okP), gains_[1].toDouble(&okI),
                                gains_[2].toDouble(&okD), gains_[4].toDouble(&okR), false};
        if (okP && okD && okR)
            options.controller = c;
    }
    return options;
}

void SweepFeature::Keep() {
    if (window_ == nullptr || live_.Series().sent.empty())
        return;
    kept_ = Analyse(live_.Series(), Options());
    keptGains_ = gains_;
    window_->SetRun(1, *kept_, SweepWindow::tr("kept sweep"));
    window_->statusBar()->showMessage(SweepWindow::tr("Kept for comparison with the next sweep"));
}

void SweepFeature::Refresh() {
    if (window_ == nullptr)
        return;
    const FrequencyResponse fr = Analyse(live_.Series(), Options());
    if (fr.error.empty())
        window_->SetRun(0, fr, SweepWindow::tr("this sweep"));
    if (kept_) {
        // The gains that differ between the kept sweep and this one.
        QStringList differ;
        for (int i = 0; i < 6 && i < keptGains_.size() && i < gains_.size(); ++i)
            if (keptGains_[i] != gains_[i])
                differ << QStringLiteral("B%1 %2 -> %3").arg(i + 1).arg(keptGains_[i], gains_[i]);
        window_->SetRun(1, *kept_, SweepWindow::tr("kept sweep"),
                        differ.isEmpty() ? SweepWindow::tr("the same angle-loop gains")
                                         : differ.join(QStringLiteral(", ")));
    }
    if (!live_.Running() && live_.Sender().LastEnd())
        window_->statusBar()->showMessage(QString::fromStdString(live_.Sender().LastEndText()));
}

} // namespace station::sweep
