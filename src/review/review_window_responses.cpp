#include "review/review_window_responses.h"

#include "app/station_context.h"
#include "dashboard/field_label.h"
#include "dashboard/first_show.h"
#include "dashboard/plot_rows.h"
#include "dashboard/response_overlay_window.h"
#include "dashboard/responses_panel.h"
#include "qtext/translations.h"
#include "review/compare.h"
#include "review/recording.h"
#include "review/review_window_cells.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

namespace station::review {

namespace {

using dashboard::kMicrosPerSecond;

QTableWidgetItem* ValueItem(const tuning::Value& v) {
    if (!v.Ok())
        return Item(QStringLiteral("–"), Utf8(v.Why(qtext::TranslateUtf8)));
    return Item(QString::number(*v.value, 'g', 4));
}

// The measures the Responses table shows, as column heading and value.
struct MeasureColumn {
    const char* heading;
    // A plain function pointer, so the lambdas in the array cannot capture. The constructor and
    // Show both walk that array, so an entry added there brings its heading and its cells
    // together.
    tuning::Value (*of)(const tuning::Response&);
};
// The headings are translated where they are shown.
const MeasureColumn kMeasureColumns[] = {
    {QT_TRANSLATE_NOOP("ReviewWindow", "mean before"),
     [](const tuning::Response& r) { return r.before.mean; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "mean after"),
     [](const tuning::Response& r) { return r.after.mean; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "standard deviation after/before"),
     [](const tuning::Response& r) { return r.ratio.rms; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "osc. after (Hz)"),
     [](const tuning::Response& r) { return r.after.frequencyHz; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "rise (s)"),
     [](const tuning::Response& r) { return r.step.riseTime; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "overshoot %"),
     [](const tuning::Response& r) { return r.step.overshootPercent; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "peak (s)"),
     [](const tuning::Response& r) { return r.step.peakTime; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "settling (s)"),
     [](const tuning::Response& r) { return r.step.settlingTime; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "damping"),
     [](const tuning::Response& r) { return r.step.dampingFromOvershoot; }},
};

// The columns before the measures'.
constexpr int kField = 0, kRun = 1, kFirstMeasure = 2;

} // namespace

// A run as the panel's measures of every marker read it: each field whole
// (read from the run's store the first time it is asked for).
class WholeRun final : public dashboard::PlotSource {
public:
    explicit WholeRun(const Recording& run) : run_(run) {}
    const dashboard::Series* Find(std::string_view key) const override { return run_.Whole(key); }
    const dashboard::MarkerLog& Markers() const override { return run_.Markers(); }
    const dashboard::Outages& LinkOutages() const override { return run_.LinkOutages(); }
    std::uint64_t Changes() const override { return run_.Changes(); }
    dashboard::TimeAxis Axis() const override { return run_.Axis(); }
    dashboard::Micros Now() const override { return run_.Now(); }
    dashboard::Micros Origin() const override { return run_.Origin(); }
    const std::vector<dashboard::Note>* NoteFlags() const override { return run_.NoteFlags(); }

private:
    const Recording& run_;
};

ReviewResponses::ReviewResponses(const app::StationContext& station, dashboard::PlotRows& plots,
                                 const dashboard::PlotSource& source, QTabWidget* tabs)
    : station_(station), plots_(plots), source_(source), tabs_(tabs) {
    QStringList headings{tr("field"), tr("run")};
    for (const MeasureColumn& c : kMeasureColumns)
        headings << tr(c.heading);
    table_ = MakeTable(QStringLiteral("ReviewResponses"), headings, tabs);

    windowSpin_ = new QSpinBox(tabs);
    windowSpin_->setObjectName(QStringLiteral("ReviewWindowSeconds"));
    windowSpin_->setRange(1, 30);
    windowSpin_->setValue(int(tuning::kDefaultWindow / kMicrosPerSecond));
    QObject::connect(windowSpin_, &QSpinBox::valueChanged, windowSpin_, [this](int s) {
        if (onWindow)
            onWindow(dashboard::Micros(s) * kMicrosPerSecond);
    });
}

ReviewResponses::~ReviewResponses() {
    delete panel_;
    delete waiting_;
}

void ReviewResponses::MakePanel(const dashboard::PlotLayout& layout) {
    if (panel_ != nullptr) {
        tabs_->removeTab(tabs_->indexOf(panel_));
        delete panel_;
        panel_ = nullptr;
    }
    delete waiting_;
    // The measures of every marker read every sample of the fields they
    // measure: the panel is made when its tab is first shown (or asked for),
    // so that a recording read from its index holds only what is in view
    // until then.
    keys_ = layout.Keys();
    waiting_ = new QLabel(tr("The measures of every marker of run A are taken when this tab is "
                             "opened."),
                          tabs_);
    waiting_->setObjectName(QStringLiteral("ReviewRunPanelWaiting"));
    waiting_->setAlignment(Qt::AlignCenter);
    tabs_->addTab(waiting_, tr("Responses of run A (all markers)"));
    if (!watching_) {
        watching_ = true;
        QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int index) {
            if (waiting_ != nullptr && tabs_->widget(index) == waiting_)
                station_.shell.Guard([this] { Panel(); });
        });
    }
}

dashboard::ResponsesPanel* ReviewResponses::Panel() {
    if (panel_ == nullptr && waiting_ != nullptr)
        CreatePanel();
    return panel_;
}

void ReviewResponses::CreatePanel() {
    const int at = tabs_->indexOf(waiting_);
    const bool current = tabs_->currentIndex() == at;
    panel_ = new dashboard::ResponsesPanel(source_, tabs_);
    panel_->setObjectName(QStringLiteral("ReviewRunPanel"));
    panel_->guard = [this](const std::function<void()>& f) { station_.shell.Guard(f); };
    panel_->onWindow = [this](QWidget* w) {
        station_.shell.InstallStopShortcut(w);
        // Placed as the dashboard's is.
        dashboard::PlaceOnFirstShow(*w, station_.shell,
                                    dashboard::ResponseOverlayWindow::kPreferredSize,
                                    dashboard::ResponseOverlayWindow::kLeastSize);
    };
    panel_->SetWindow(plots_.ResponseWindow());
    panel_->SetKeys(keys_);
    panel_->SetCaptions(captions_);
    panel_->SelectMarker(plots_.SelectedMarker());
    QObject::connect(panel_, &dashboard::ResponsesPanel::windowChanged, panel_, [this](qint64 w) {
        if (onWindow)
            onWindow(w);
    });
    panel_->spectrumRun = QStringLiteral("A");
    // The overlay's curves named by what differs in effect at their markers
    // (the in-effect table's values: state rows, sent values, the robot's
    // reports).
    panel_->paramsAt = [this](dashboard::Micros t) {
        std::vector<std::pair<std::string, std::string>> params;
        if (a_ != nullptr)
            for (const InEffectLine& line : InEffectAt(*a_, t))
                if (line.value)
                    params.emplace_back(line.code, line.value->text);
        return params;
    };
    panel_->moreSpectra = [this](const dashboard::Marker&, const std::string& key,
                                 dashboard::Micros window) {
        std::vector<dashboard::SpectrumView::Curve> curves;
        if (b_ == nullptr || !markerB_ || *markerB_ >= b_->Markers().Size())
            return curves;
        const dashboard::Micros t0 = b_->Markers()[*markerB_].t;
        const dashboard::Series* s = b_->Window(key, t0 - window, t0 + window);
        if (s == nullptr)
            return curves;
        curves.push_back({QStringLiteral("B ") + tr("before"),
                          tuning::AmplitudeSpectrum(dashboard::SamplesIn(*s, t0 - window, t0)),
                          QColor(230, 150, 60), true});
        curves.push_back({QStringLiteral("B ") + tr("after"),
                          tuning::AmplitudeSpectrum(dashboard::SamplesIn(*s, t0, t0 + window)),
                          QColor(214, 39, 40), false});
        return curves;
    };
    tabs_->insertTab(at, panel_, tr("Responses of run A (all markers)"));
    tabs_->removeTab(tabs_->indexOf(waiting_));
    waiting_->deleteLater();
    waiting_ = nullptr;
    if (current)
        tabs_->setCurrentWidget(panel_);
    ShowRunB();
}

void ReviewResponses::SetRunB(const Recording* b) {
    runB_ = b;
    // The old run's source goes only once the panel has the new one.
    std::unique_ptr<WholeRun> old = std::move(runBWhole_);
    if (b != nullptr)
        runBWhole_ = std::make_unique<WholeRun>(*b);
    ShowRunB();
}

void ReviewResponses::ShowRunB() {
    if (panel_ == nullptr)
        return;
    // Run B's curves in the overlay named by B's own parameters in effect.
    panel_->SetCompanion(runBWhole_.get(), plots_.CompanionShift(), QStringLiteral("B"),
                         [b = runB_](dashboard::Micros t) {
                             std::vector<std::pair<std::string, std::string>> params;
                             if (b != nullptr)
                                 for (const InEffectLine& line : InEffectAt(*b, t))
                                     if (line.value)
                                         params.emplace_back(line.code, line.value->text);
                             return params;
                         });
}

void ReviewResponses::SetKeys(const dashboard::PlotLayout& layout) {
    keys_ = layout.Keys();
    if (panel_ != nullptr)
        panel_->SetKeys(keys_);
}

void ReviewResponses::SetCaptions(dashboard::Captions captions) {
    // Kept for a panel made later and for the table's field names, which change only at the next
    // Show.
    captions_ = captions;
    if (panel_ != nullptr)
        panel_->SetCaptions(captions);
}

void ReviewResponses::SelectMarker(std::optional<dashboard::Marker> marker) {
    if (panel_ != nullptr)
        panel_->SelectMarker(marker);
}

void ReviewResponses::SetWindow(dashboard::Micros window) {
    // Comparing first ends the round trip: when the change came from the panel itself, it already
    // has this window and is left alone.
    if (panel_ != nullptr && panel_->Window() != window)
        panel_->SetWindow(window);
    if (windowSpin_->value() != int(window / kMicrosPerSecond)) {
        // Without the blocker the spin box would send its whole seconds back as a new request: a
        // window of 2.5 s shows as 2 and would become 2 s everywhere.
        const QSignalBlocker block(windowSpin_);
        windowSpin_->setValue(int(window / kMicrosPerSecond));
    }
}

void ReviewResponses::Show(const Recording* a, const Recording* b,
                           std::optional<std::size_t> markerB,
                           const dashboard::PlotLayout& layout) {
    table_->setRowCount(0);
    const auto selected = plots_.SelectedMarker();
    // The panel's spectra follow run B and its marker (always drawn anew: a
    // run B opened in place of another may have its address).
    a_ = a;
    b_ = b;
    markerB_ = markerB;
    if (panel_ != nullptr)
        panel_->SetCompanionShift(plots_.CompanionShift());
    if (panel_ != nullptr && selected)
        panel_->SelectMarker(selected);
    if (a == nullptr || !selected)
        return;
    const std::size_t ia = a->Markers().LowerBound(selected->t);
    const dashboard::Micros window = plots_.ResponseWindow();
    auto addLine = [&](const std::string& key, const QString& run, const Recording& r,
                       std::size_t marker) {
        const int line = table_->rowCount();
        table_->insertRow(line);
        table_->setItem(line, kField, Item(Utf8(dashboard::FieldLabel(key, captions_))));
        table_->setItem(line, kRun,
                        Item(tr("%1 at %2 s %3")
                                 .arg(run, SecondsText(r.Markers()[marker].t),
                                      Latin1(r.Markers()[marker].text))));
        // The samples the measures can reach (MeasureAtMarker's).
        const dashboard::Micros t0 = r.Markers()[marker].t;
        const dashboard::Series* s =
            r.Window(key, t0 - window, t0 + std::max(window, tuning::kMaxWindow));
        if (s == nullptr) {
            table_->setItem(line, kFirstMeasure, Item(tr("not in this run")));
            return;
        }
        const tuning::Response resp = MeasureAtMarker(*s, r.Markers(), marker, window);
        int column = kFirstMeasure;
        for (const MeasureColumn& c : kMeasureColumns)
            table_->setItem(line, column++, ValueItem(c.of(resp)));
    };
    for (const auto& row : layout.Rows())
        for (const std::string& key : row) {
            addLine(key, QStringLiteral("A"), *a, ia);
            if (markerB && b != nullptr)
                addLine(key, QStringLiteral("B"), *b, *markerB);
        }
}

} // namespace station::review
