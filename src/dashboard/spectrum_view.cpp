#include "dashboard/spectrum_view.h"

#include "qtext/translations.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace station::dashboard {

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    log_ = new QCheckBox(tr("Logarithmic frequency"), this);
    log_->setObjectName(QStringLiteral("SpectrumLogFrequency"));
    bar->addWidget(log_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("SpectrumNote"));
    // One line, cut where the panel is narrow (its whole text is the
    // tooltip): a wrapping note would set the dashboard's least height.
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(note_, 1);
    layout->addLayout(bar);
    plot_ = new QCustomPlot(this);
    plot_->setObjectName(QStringLiteral("SpectrumPlot"));
    // Its own least height, not its layout's: the tab must not raise the
    // dashboard's least size (where the dashboard is placed on a small
    // screen depends on it).
    plot_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    plot_->setMinimumHeight(60);
    plot_->xAxis->setLabel(tr("Frequency (Hz)"));
    plot_->yAxis->setLabel(tr("Amplitude"));
    plot_->legend->setVisible(true);
    layout->addWidget(plot_, 1);
    connect(log_, &QCheckBox::toggled, this, [this] { Draw(); });
}

bool SpectrumView::LogFrequency() const {
    return log_->isChecked();
}

void SpectrumView::SetLogFrequency(bool on) {
    log_->setChecked(on);
}

void SpectrumView::Show(std::vector<Curve> curves, const QString& empty) {
    curves_ = std::move(curves);
    note_->setText(curves_.empty() ? empty : QString());
    note_->setToolTip(note_->text());
    Draw();
}

void SpectrumView::Draw() {
    plot_->clearGraphs();
    plot_->clearItems();
    peakLabels_.clear();
    const bool log = log_->isChecked();
    plot_->xAxis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    if (log)
        plot_->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    else
        plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    double top = 0, lowest = std::numeric_limits<double>::infinity(), nyquist = 0;
    QStringList missing;
    for (const Curve& c : curves_) {
        const tuning::Spectrum& s = c.spectrum;
        if (s.amplitude.empty()) {
            missing << tr("%1: %2").arg(
                c.name, QString::fromStdString(tuning::ReasonText(
                            s.why.value_or(tuning::Reason::TooFewSamples), qtext::TranslateUtf8)));
            continue;
        }
        QVector<double> x, y;
        // Bin 0 (the level, taken out by the detrending) has no place on a
        // logarithmic axis and nothing to tell on a linear one.
        for (std::size_t k = 1; k < s.amplitude.size(); ++k) {
            x.push_back(static_cast<double>(k) * s.binHz);
            y.push_back(s.amplitude[k]);
            top = std::max(top, s.amplitude[k]);
        }
        lowest = std::min(lowest, s.binHz);
        nyquist = std::max(nyquist, x.back());
        QCPGraph* g = plot_->addGraph();
        g->setName(c.name);
        QPen pen(c.color, 1.5);
        if (c.dashed)
            pen.setStyle(Qt::DashLine);
        g->setPen(pen);
        g->setData(x, y, true);
        for (const tuning::SpectrumPeak& p : s.peaks) {
            const QString label = tr("%1 Hz").arg(p.frequencyHz, 0, 'g', 3);
            peakLabels_ << c.name + QStringLiteral(": ") + label;
            auto* dot = new QCPItemTracer(plot_);
            dot->setGraph(g);
            dot->setGraphKey(p.frequencyHz);
            dot->setStyle(QCPItemTracer::tsCircle);
            dot->setPen(QPen(c.color));
            dot->setBrush(c.color);
            dot->setSize(6);
            auto* text = new QCPItemText(plot_);
            text->position->setParentAnchor(dot->position);
            text->position->setCoords(0, -10);
            text->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            text->setText(label);
            text->setColor(c.color);
        }
    }
    if (!missing.isEmpty()) {
        note_->setText(tr("No spectrum for %1").arg(missing.join(QStringLiteral("; "))));
        note_->setToolTip(note_->text());
    }
    if (nyquist > 0) {
        plot_->xAxis->setRange(log ? lowest : 0, nyquist);
        plot_->yAxis->setRange(0, top * 1.2);
    }
    plot_->replot();
}

} // namespace station::dashboard
