#include "dashboard/response_overlay_window.h"

#include "dashboard/field_label.h"
#include "qtext/bytes_text.h"
#include "qtext/translations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace station::dashboard {

namespace {

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Distinct at a glance, in the order the curves come.
QColor CurveColour(int i) {
    static const QColor colours[] = {
        QColor(31, 119, 180),  QColor(214, 39, 40), QColor(44, 160, 44),   QColor(255, 127, 14),
        QColor(148, 103, 189), QColor(140, 86, 75), QColor(227, 119, 194), QColor(23, 190, 207),
        QColor(127, 127, 127), QColor(188, 189, 34)};
    constexpr int n = static_cast<int>(std::size(colours));
    // Colours repeat after the last one: there are ten, so i = 10 gives 10 % 10 = 0, the first
    // again.
    return colours[i % n];
}

// A response drawn as value' = (value - y0) * scale.
struct Scaling {
    double y0 = 0, scale = 1;
};

// The scaling the response's shape allows: a step from 0 at its baseline to
// 1 at its final value, where the step stands out of the noise; a transient
// from 0 at its baseline to 1 at its peak excursion. Any other shape has
// no size to divide by: none, with the reason in `why`.
std::optional<Scaling> ShapeScaling(const tuning::Response& response, std::string& why) {
    const tuning::StepMeasures& step = response.step;
    const tuning::ShapeMeasures& shape = response.shape;
    switch (shape.shape) {
    case tuning::Shape::Step:
        if (step.y0.Ok() && step.yf.Ok() && step.riseTime.reason != tuning::Reason::NoStep &&
            *step.yf.value != *step.y0.value)
            return Scaling{*step.y0.value, 1 / (*step.yf.value - *step.y0.value)};
        why = step.riseTime.Ok() ? tuning::ReasonText(tuning::Reason::NoStep, qtext::TranslateUtf8)
                                 : step.riseTime.Why(qtext::TranslateUtf8);
        return std::nullopt;
    case tuning::Shape::Transient:
        if (step.y0.Ok() && shape.peakExcursion.Ok() && *shape.peakExcursion.value != 0)
            return Scaling{*step.y0.value, 1 / *shape.peakExcursion.value};
        why = !step.y0.Ok() ? step.y0.Why(qtext::TranslateUtf8)
                            : shape.peakExcursion.Why(qtext::TranslateUtf8);
        return std::nullopt;
    default:
        // A flat response, a swing, one still moving: its shape says why.
        why = tuning::ShapeText(shape.shape, qtext::TranslateUtf8);
        if (!shape.why.Ok() && shape.why.reason != tuning::Reason::Measured)
            why += ": " + shape.why.Why(qtext::TranslateUtf8);
        return std::nullopt;
    }
}

// The range of the values drawn in a row.
struct ValueRange {
    double lo = 0, hi = 0;
    bool any = false;
    void Add(double v) {
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
};

// The curve of `series` from the marker at `t0` to `end`: seconds after
// the marker, scaled values; what does not scale to a number is left out.
void CurvePoints(const Series& series, Micros t0, Micros end, Scaling scaling, QVector<double>& x,
                 QVector<double>& y, ValueRange& range) {
    for (std::size_t i = series.LowerBound(t0); i < series.Size() && series[i].t <= end; ++i) {
        const double v = (series[i].v - scaling.y0) * scaling.scale;
        if (!std::isfinite(v))
            continue;
        x << Seconds(series[i].t - t0);
        y << v;
        range.Add(v);
    }
}

// Each curve's parameters that differ between the curves, "B1 25, B2 3"
// (a value one lacks: "\u2013"); empty where none differ.
QStringList ChangedParams(const std::vector<ResponseOverlayWindow::Params>& params) {
    std::vector<std::string> codes;
    for (const auto& p : params)
        for (const auto& [code, value] : p)
            if (std::find(codes.begin(), codes.end(), code) == codes.end())
                codes.push_back(code);
    const auto valueOf = [](const ResponseOverlayWindow::Params& p,
                            const std::string& code) -> std::optional<std::string> {
        for (const auto& [c, v] : p)
            if (c == code)
                return v;
        return std::nullopt;
    };
    QStringList labels(static_cast<qsizetype>(params.size()));
    for (const std::string& code : codes) {
        const auto first = valueOf(params.front(), code);
        const bool differs = std::any_of(params.begin(), params.end(),
                                         [&](const auto& p) { return valueOf(p, code) != first; });
        if (!differs)
            continue;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const auto v = valueOf(params[i], code);
            QString& label = labels[static_cast<qsizetype>(i)];
            if (!label.isEmpty())
                label += QStringLiteral(", ");
            label +=
                Utf8(code) + QLatin1Char(' ') + (v ? qtext::FromBytes(*v) : QString(QChar(0x2013)));
        }
    }
    return labels;
}

} // namespace

ResponseOverlayWindow::ResponseOverlayWindow(const PlotSource& source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(source) {
    setObjectName(QStringLiteral("ResponseOverlayWindow"));
    setWindowTitle(tr("Overlay of responses"));
    resize(kPreferredSize);
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Markers:"), this));
    pick_ = new QComboBox(this);
    pick_->setObjectName(QStringLiteral("OverlayPick"));
    pick_->addItem(tr("selected in the table"), QString());
    bar->addWidget(pick_);
    runsLabel_ = new QLabel(tr("Runs:"), this);
    bar->addWidget(runsLabel_);
    runs_ = new QComboBox(this);
    runs_->setObjectName(QStringLiteral("OverlayRuns"));
    runs_->addItem(tr("A and B"), static_cast<int>(Runs::Both));
    runs_->addItem(tr("A only"), static_cast<int>(Runs::First));
    runs_->addItem(tr("B only"), static_cast<int>(Runs::Second));
    bar->addWidget(runs_);
    OfferRuns(false);
    normalise_ = new QCheckBox(tr("Normalise"), this);
    normalise_->setObjectName(QStringLiteral("OverlayNormalise"));
    normalise_->setToolTip(tr("A step from 0 at its baseline to 1 at its final value, a transient "
                              "from 0 at its baseline to 1 at its peak excursion; other shapes "
                              "are left out, with why"));
    bar->addWidget(normalise_);
    bar->addStretch(1);
    column->addLayout(bar);
    plot_ = new QCustomPlot(this);
    plot_->setObjectName(QStringLiteral("OverlayPlot"));
    plot_->plotLayout()->clear();
    // The one legend, on the top row, is filled here: a graph is not added
    // to QCustomPlot's own (which the cleared layout no longer shows).
    plot_->setAutoAddPlottableToLegend(false);
    column->addWidget(plot_, 1);
    notes_ = new QLabel(this);
    notes_->setObjectName(QStringLiteral("OverlayNotes"));
    notes_->setWordWrap(true);
    column->addWidget(notes_);
    connect(pick_, &QComboBox::currentIndexChanged, this, [this] { emit picked(); });
    connect(runs_, &QComboBox::currentIndexChanged, this, [this] { emit picked(); });
    connect(normalise_, &QCheckBox::toggled, this, [this] { emit picked(); });
}

void ResponseOverlayWindow::SetCodes(const QStringList& codes) {
    const QString current = Pick();
    // Removing and adding items moves the current index, and each move would ask the owner for a
    // redraw. As no signal leaves here, not even when a vanished code falls back to item 0, the
    // caller has to draw afterwards.
    const QSignalBlocker block(pick_);
    while (pick_->count() > 1)
        pick_->removeItem(1);
    for (const QString& code : codes)
        pick_->addItem(tr("every %1").arg(code), code);
    const int at = pick_->findData(current);
    pick_->setCurrentIndex(at < 0 ? 0 : at);
}

QString ResponseOverlayWindow::Pick() const {
    return pick_->currentData().toString();
}

void ResponseOverlayWindow::SetPick(const QString& pick) {
    // A code that is not on offer leaves the pick as it was. A pick that does change emits picked,
    // so the owner redraws.
    const int at = pick_->findData(pick);
    if (at >= 0)
        pick_->setCurrentIndex(at);
}

bool ResponseOverlayWindow::Normalised() const {
    return normalise_->isChecked();
}

void ResponseOverlayWindow::SetNormalised(bool on) {
    normalise_->setChecked(on);
}

void ResponseOverlayWindow::Draw(const std::vector<tuning::MarkerResult>& results,
                                 const std::vector<std::string>& keys, Captions captions) {
    Draw(std::vector<Run>{Run{QString(), &source_, results, paramsAt}}, keys, captions);
}

void ResponseOverlayWindow::Draw(const std::vector<Run>& runs, const std::vector<std::string>& keys,
                                 Captions captions) {
    plot_->clearPlottables();
    plot_->plotLayout()->clear();
    legend_ = nullptr;
    QStringList notes;
    const bool normalise = Normalised();
    QCPLegend* legend = nullptr;
    auto* margins = new QCPMarginGroup(plot_);
    // Every curve of every run, in the order they are drawn and coloured.
    struct Curve {
        const Run* run;
        const tuning::MarkerResult* result;
    };
    std::vector<Curve> curves;
    for (const Run& run : runs)
        for (const tuning::MarkerResult& r : run.results)
            curves.push_back({&run, &r});
    // One time axis for all rows: the longest after-window picked.
    double hi = 1;
    for (const Curve& c : curves)
        for (const tuning::SeriesResponse& s : c.result->series)
            hi = std::max(hi, Seconds(s.response.afterEnd - c.result->t0));
    // The curves' labels: what changed between them, over all runs (each
    // run's parameters at its own times), else their payloads; a run's
    // name first where there are several.
    QStringList labels;
    const bool known =
        std::any_of(runs.begin(), runs.end(), [](const Run& run) { return bool(run.paramsAt); });
    if (known && !curves.empty()) {
        std::vector<Params> params;
        for (const Curve& c : curves)
            params.push_back(c.run->paramsAt ? c.run->paramsAt(c.result->t0) : Params{});
        labels = ChangedParams(params);
    }
    for (std::size_t m = 0; m < curves.size(); ++m) {
        const QString payload = qtext::FromBytes(curves[m].result->payload);
        if (labels.size() <= static_cast<qsizetype>(m))
            labels << payload;
        else if (labels[static_cast<qsizetype>(m)].isEmpty())
            labels[static_cast<qsizetype>(m)] = payload;
        if (!curves[m].run->name.isEmpty())
            labels[static_cast<qsizetype>(m)].prepend(curves[m].run->name + QStringLiteral(": "));
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        auto* rect = new QCPAxisRect(plot_);
        plot_->plotLayout()->addElement(static_cast<int>(k), 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
        rect->axis(QCPAxis::atLeft)->setLabel(Utf8(FieldLabel(keys[k], captions)));
        rect->axis(QCPAxis::atBottom)
            ->setLabel(k + 1 == keys.size() ? tr("s after the marker") : QString());
        if (k == 0) {
            legend = legend_ = new QCPLegend;
            rect->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
            legend->setLayer(QStringLiteral("legend"));
            legend->setFont(font());
        }
        ValueRange range;
        for (std::size_t m = 0; m < curves.size(); ++m) {
            const Run& run = *curves[m].run;
            const tuning::MarkerResult& r = *curves[m].result;
            const Series* series = run.source != nullptr ? run.source->Find(keys[k]) : nullptr;
            const auto s =
                std::find_if(r.series.begin(), r.series.end(),
                             [&](const tuning::SeriesResponse& x) { return x.key == keys[k]; });
            if (series == nullptr || s == r.series.end())
                continue;
            Scaling scaling;
            if (normalise) {
                std::string why;
                const std::optional<Scaling> step = ShapeScaling(s->response, why);
                if (!step) {
                    const QString what = run.name.isEmpty() ? qtext::FromBytes(r.payload)
                                                            : run.name + QLatin1Char(' ') +
                                                                  qtext::FromBytes(r.payload);
                    notes << tr("%1 on %2: not normalised, %3")
                                 .arg(what, QString::fromStdString(keys[k]), Utf8(why));
                    continue;
                }
                scaling = *step;
            }
            QVector<double> x, y;
            CurvePoints(*series, r.t0, s->response.afterEnd, scaling, x, y, range);
            QCPGraph* graph =
                plot_->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            graph->setData(x, y, true);
            // A second run's curves dashed, as the review draws run B.
            const bool second = !runs.empty() && &run != &runs.front();
            graph->setPen(
                QPen(CurveColour(static_cast<int>(m)), 1.5, second ? Qt::DashLine : Qt::SolidLine));
            graph->setName(labels[static_cast<qsizetype>(m)]);
            if (k == 0)
                legend->addItem(new QCPPlottableLegendItem(legend, graph));
        }
        rect->axis(QCPAxis::atBottom)->setRange(0, hi);
        if (range.any) {
            const double pad = range.hi > range.lo ? 0.05 * (range.hi - range.lo) : 0.5;
            rect->axis(QCPAxis::atLeft)->setRange(range.lo - pad, range.hi + pad);
        }
    }
    if (curves.empty())
        notes << tr("No measured marker is picked.");
    notes_->setText(notes.join('\n'));
    plot_->replot();
}

void ResponseOverlayWindow::OfferRuns(bool two) {
    runsLabel_->setVisible(two);
    runs_->setVisible(two);
}

ResponseOverlayWindow::Runs ResponseOverlayWindow::ShownRuns() const {
    if (runs_->isHidden())
        return Runs::Both;
    return static_cast<Runs>(runs_->currentData().toInt());
}

void ResponseOverlayWindow::SetShownRuns(Runs runs) {
    const int at = runs_->findData(static_cast<int>(runs));
    if (at >= 0)
        runs_->setCurrentIndex(at);
}

int ResponseOverlayWindow::RowCount() const {
    return plot_->axisRectCount();
}

int ResponseOverlayWindow::Curves(int row) const {
    // A bad row counts as having no curves, and the two methods below rely on that to turn it
    // away.
    if (row < 0 || row >= plot_->axisRectCount())
        return 0;
    return static_cast<int>(plot_->axisRect(row)->graphs().size());
}

QStringList ResponseOverlayWindow::Labels() const {
    QStringList labels;
    // There is no legend before the first Draw, nor after a Draw without keys; the list is then
    // empty.
    for (int i = 0; legend_ != nullptr && i < legend_->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend_->item(i)))
            labels << item->plottable()->name();
    return labels;
}

std::vector<double> ResponseOverlayWindow::CurveValues(int row, int curve) const {
    std::vector<double> out;
    // curve counts the curves drawn on this row. Where a response was left out, the later ones
    // move down by one against the results.
    if (curve < 0 || curve >= Curves(row))
        return out;
    for (const QCPGraphData& d : *plot_->axisRect(row)->graphs()[curve]->data())
        out.push_back(d.value);
    return out;
}

std::vector<double> ResponseOverlayWindow::CurveTimes(int row, int curve) const {
    std::vector<double> out;
    if (curve < 0 || curve >= Curves(row))
        return out;
    // The key of a graph point is its x: seconds after the marker.
    for (const QCPGraphData& d : *plot_->axisRect(row)->graphs()[curve]->data())
        out.push_back(d.key);
    return out;
}

QString ResponseOverlayWindow::Notes() const {
    return notes_->text();
}

} // namespace station::dashboard
