#include "sweep/sweep_window.h"

#include "sweep/bode_text.h"

#include <qcustomplot.h>

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <map>

namespace station::sweep {

namespace {

const std::array<QColor, SweepWindow::kRuns> kColours{QColor(31, 119, 180), QColor(214, 104, 16)};
const QColor kGrey(170, 170, 170);

QCPAxisRect* AddRect(QCustomPlot* plot, int row, const QString& yLabel) {
    auto* rect = new QCPAxisRect(plot);
    plot->plotLayout()->addElement(row, 0, rect);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    x->setScaleType(QCPAxis::stLogarithmic);
    x->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    x->setNumberFormat(QStringLiteral("gb"));
    x->setNumberPrecision(3);
    rect->axis(QCPAxis::atLeft)->setLabel(yLabel);
    return rect;
}

QCPGraph* AddGraph(QCustomPlot* plot, QCPAxisRect* rect, const QColor& colour, bool line) {
    QCPGraph* g = plot->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    g->setPen(QPen(colour, 1.5));
    g->setLineStyle(line ? QCPGraph::lsLine : QCPGraph::lsNone);
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, line ? 4 : 5));
    return g;
}

QString Cell(double v, int decimals) {
    return std::isfinite(v) ? QString::number(v, 'f', decimals) : QString();
}

} // namespace

SweepWindow::SweepWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("SweepWindow"));
    setWindowTitle(tr("Frequency response"));
    plot_ = new QCustomPlot;
    plot_->setObjectName(QStringLiteral("BodePlots"));
    plot_->setMinimumSize(480, 420);
    plot_->plotLayout()->clear();
    // A live sweep redraws twice a second: plain lines and cached labels.
    plot_->setNotAntialiasedElements(QCP::aeAll);
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    plot_->setPlottingHint(QCP::phCacheLabels, true);
    QCPAxisRect* magnitude = AddRect(plot_, 0, tr("magnitude (dB)"));
    QCPAxisRect* phase = AddRect(plot_, 1, tr("phase (degrees)"));
    QCPAxisRect* coherence = AddRect(plot_, 2, tr("coherence"));
    coherence->axis(QCPAxis::atBottom)->setLabel(tr("frequency (Hz)"));
    coherence->axis(QCPAxis::atLeft)->setRange(0, 1.05);
    phase->axis(QCPAxis::atLeft)->setRange(-180, 180);
    // The three share the frequency axis.
    for (QCPAxisRect* r : {magnitude, phase})
        connect(coherence->axis(QCPAxis::atBottom),
                qOverload<const QCPRange&>(&QCPAxis::rangeChanged), r->axis(QCPAxis::atBottom),
                qOverload<const QCPRange&>(&QCPAxis::setRange));
    for (int run = 0; run < kRuns; ++run) {
        RunGraphs& g = graphs_[static_cast<std::size_t>(run)];
        const QColor colour = kColours[static_cast<std::size_t>(run)];
        g.magnitude = AddGraph(plot_, magnitude, colour, true);
        g.magnitudeGrey = AddGraph(plot_, magnitude, kGrey, false);
        g.phase = AddGraph(plot_, phase, colour, true);
        g.phaseGrey = AddGraph(plot_, phase, kGrey, false);
        g.coherence = AddGraph(plot_, coherence, colour, true);
    }
    // The coherence below which a frequency is never used for a margin.
    auto* threshold = new QCPItemStraightLine(plot_);
    threshold->setClipAxisRect(coherence);
    for (QCPItemPosition* p : {threshold->point1, threshold->point2}) {
        p->setAxisRect(coherence);
        p->setAxes(coherence->axis(QCPAxis::atBottom), coherence->axis(QCPAxis::atLeft));
    }
    threshold->point1->setCoords(0.01, kMinCoherence);
    threshold->point2->setCoords(100, kMinCoherence);
    threshold->setPen(QPen(kGrey, 1, Qt::DashLine));

    margins_ = new QTableWidget(5, 0);
    margins_->setObjectName(QStringLiteral("MarginsTable"));
    margins_->setVerticalHeaderLabels({tr("gain crossover"), tr("phase margin"),
                                       tr("phase crossover"), tr("gain margin"),
                                       tr("-3 dB bandwidth")});
    margins_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    margins_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    differences_ = new QLabel;
    differences_->setObjectName(QStringLiteral("Differences"));
    differences_->setWordWrap(true);

    lower_ = new QWidget;
    auto* column = new QVBoxLayout(lower_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(margins_);
    column->addWidget(differences_);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(plot_);
    split->addWidget(lower_);
    split->setStretchFactor(0, 3);
    setCentralWidget(split);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("Export CSV…"), this, &SweepWindow::AskCsv);
    file->addAction(tr("Export PNG…"), this, &SweepWindow::AskPng);
    file->addSeparator();
    file->addAction(tr("Close"), this, &QWidget::close);
    statusBar()->showMessage(tr("No sweep yet"));
    resize(760, 720);
}

void SweepWindow::SetControls(QWidget* panel) {
    static_cast<QVBoxLayout*>(lower_->layout())->insertWidget(0, panel);
}

QCPGraph* SweepWindow::MagnitudeGraph(int run, bool coherent) const {
    const RunGraphs& g = graphs_[static_cast<std::size_t>(run)];
    return coherent ? g.magnitude : g.magnitudeGrey;
}
QCPGraph* SweepWindow::PhaseGraph(int run, bool coherent) const {
    const RunGraphs& g = graphs_[static_cast<std::size_t>(run)];
    return coherent ? g.phase : g.phaseGrey;
}
QCPGraph* SweepWindow::CoherenceGraph(int run) const {
    return graphs_[static_cast<std::size_t>(run)].coherence;
}

void SweepWindow::SetRun(int run, const FrequencyResponse& response, const QString& label,
                         const QString& differences) {
    if (run < 0 || run >= kRuns)
        return;
    runs_[static_cast<std::size_t>(run)] = response;
    labels_[static_cast<std::size_t>(run)] = label;
    differencesText_[static_cast<std::size_t>(run)] = differences;
    Redraw();
}

void SweepWindow::ClearRun(int run) {
    if (run < 0 || run >= kRuns)
        return;
    runs_[static_cast<std::size_t>(run)].reset();
    labels_[static_cast<std::size_t>(run)].clear();
    differencesText_[static_cast<std::size_t>(run)].clear();
    Redraw();
}

void SweepWindow::Redraw() {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double lo = kInfinity, hi = 0, low = kInfinity, high = -kInfinity;
    for (int run = 0; run < kRuns; ++run) {
        const RunGraphs& g = graphs_[static_cast<std::size_t>(run)];
        QVector<double> f, db, deg, fg, dbg, degg, coh;
        if (const auto& r = runs_[static_cast<std::size_t>(run)]) {
            for (const FrequencyPoint& p : r->points) {
                const bool coherent = p.coherence >= kMinCoherence;
                // A grey point breaks the coloured line: NaN is a gap.
                (coherent ? f : fg) << p.hz;
                (coherent ? db : dbg) << MagnitudeDb(p.t);
                (coherent ? deg : degg) << PhaseDeg(p.t);
                if (!coherent) {
                    f << p.hz;
                    db << NAN;
                    deg << NAN;
                }
                coh << p.coherence;
                lo = std::min(lo, p.hz);
                hi = std::max(hi, p.hz);
                if (std::isfinite(MagnitudeDb(p.t))) {
                    low = std::min(low, MagnitudeDb(p.t));
                    high = std::max(high, MagnitudeDb(p.t));
                }
            }
        }
        QVector<double> fc;
        if (const auto& r = runs_[static_cast<std::size_t>(run)])
            for (const FrequencyPoint& p : r->points)
                fc << p.hz;
        g.magnitude->setData(f, db, true);
        g.phase->setData(f, deg, true);
        g.magnitudeGrey->setData(fg, dbg, true);
        g.phaseGrey->setData(fg, degg, true);
        g.coherence->setData(fc, coh, true);
    }
    if (hi > 0) {
        QCPAxisRect* bottom = plot_->axisRects().back();
        bottom->axis(QCPAxis::atBottom)->setRange(lo / 1.1, hi * 1.1);
        plot_->axisRects().front()->axis(QCPAxis::atLeft)->setRange(low - 3, high + 3);
    }
    FillMargins();
    QStringList said;
    for (int run = 0; run < kRuns; ++run)
        if (!differencesText_[static_cast<std::size_t>(run)].isEmpty())
            said << labels_[static_cast<std::size_t>(run)] + ": " +
                        differencesText_[static_cast<std::size_t>(run)];
    differences_->setText(said.join('\n'));
    if (const auto& a = runs_[0]) {
        statusBar()->showMessage(
            a->error.empty()
                ? tr("%1: %2 segments of %3 samples, every %4 s")
                      .arg(QString::fromUtf8(KeysOf(a->loop).name.data(),
                                             static_cast<int>(KeysOf(a->loop).name.size())))
                      .arg(a->segments)
                      .arg(a->segmentSamples)
                      .arg(a->interval)
                : QString::fromStdString(a->error));
    }
    plot_->replot();
}

void SweepWindow::FillMargins() {
    int columns = 0;
    for (const auto& r : runs_)
        columns += r ? 1 : 0;
    margins_->setColumnCount(columns);
    int column = 0;
    QStringList headers;
    for (int run = 0; run < kRuns; ++run) {
        const auto& r = runs_[static_cast<std::size_t>(run)];
        if (!r)
            continue;
        headers << labels_[static_cast<std::size_t>(run)];
        const Margins& m = r->margins;
        const std::array<std::string, 5> cells{
            ReadingText(m.gainCrossoverHz, "Hz", 3), ReadingText(m.phaseMarginDeg, "deg", 1),
            ReadingText(m.phaseCrossoverHz, "Hz", 3), ReadingText(m.gainMarginDb, "dB", 2),
            ReadingText(m.bandwidthHz, "Hz", 3)};
        for (int row = 0; row < 5; ++row)
            margins_->setItem(row, column,
                              new QTableWidgetItem(QString::fromStdString(
                                  r->error.empty() ? cells[static_cast<std::size_t>(row)]
                                                   : "- (" + r->error + ")")));
        ++column;
    }
    margins_->setHorizontalHeaderLabels(headers);
}

QString SweepWindow::ExportCsv(const QString& path) const {
    // One row per frequency of either run; a frequency both have is one row.
    std::map<long long, std::array<const FrequencyPoint*, kRuns>> rows;
    for (int run = 0; run < kRuns; ++run)
        if (const auto& r = runs_[static_cast<std::size_t>(run)])
            for (const FrequencyPoint& p : r->points)
                rows[std::llround(p.hz * 1e6)][static_cast<std::size_t>(run)] = &p;
    QByteArray out = "frequency_hz";
    for (int run = 0; run < kRuns; ++run)
        if (runs_[static_cast<std::size_t>(run)]) {
            const QByteArray k = run == 0 ? "a_" : "b_";
            out += "," + k + "magnitude_db," + k + "phase_deg," + k + "coherence," + k +
                   "loop_db," + k + "loop_deg";
        }
    out += '\n';
    for (const auto& [key, points] : rows) {
        out += QByteArray::number(static_cast<double>(key) * 1e-6, 'f', 6);
        for (int run = 0; run < kRuns; ++run) {
            if (!runs_[static_cast<std::size_t>(run)])
                continue;
            const FrequencyPoint* p = points[static_cast<std::size_t>(run)];
            if (p == nullptr) {
                out += ",,,,,";
                continue;
            }
            out += "," + Cell(MagnitudeDb(p->t), 4).toUtf8() + "," +
                   Cell(PhaseDeg(p->t), 3).toUtf8() + "," + Cell(p->coherence, 5).toUtf8() + "," +
                   (p->hasLoop ? Cell(MagnitudeDb(p->loop), 4).toUtf8() : QByteArray()) + "," +
                   (p->hasLoop ? Cell(PhaseDeg(p->loop), 3).toUtf8() : QByteArray());
        }
        out += '\n';
    }
    for (int run = 0; run < kRuns; ++run)
        if (const auto& r = runs_[static_cast<std::size_t>(run)]) {
            const Margins& m = r->margins;
            out += "# " + labels_[static_cast<std::size_t>(run)].toUtf8() + ": phase margin " +
                   QByteArray::fromStdString(ReadingText(m.phaseMarginDeg, "deg", 1)) +
                   "; gain crossover " +
                   QByteArray::fromStdString(ReadingText(m.gainCrossoverHz, "Hz", 3)) +
                   "; gain margin " +
                   QByteArray::fromStdString(ReadingText(m.gainMarginDb, "dB", 2)) +
                   "; phase crossover " +
                   QByteArray::fromStdString(ReadingText(m.phaseCrossoverHz, "Hz", 3)) +
                   "; bandwidth " + QByteArray::fromStdString(ReadingText(m.bandwidthHz, "Hz", 3)) +
                   "\n";
        }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size() ||
        !file.flush())
        return tr("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}

QString SweepWindow::ExportPng(const QString& path) const {
    if (!plot_->savePng(path))
        return tr("Cannot write %1").arg(path);
    return {};
}

void SweepWindow::AskCsv() {
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export CSV"), QString(), tr("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    const QString error = ExportCsv(path);
    statusBar()->showMessage(error.isEmpty() ? tr("Written: %1").arg(path) : error);
}

void SweepWindow::AskPng() {
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export PNG"), QString(), tr("PNG images (*.png)"));
    if (path.isEmpty())
        return;
    const QString error = ExportPng(path);
    statusBar()->showMessage(error.isEmpty() ? tr("Written: %1").arg(path) : error);
}

} // namespace station::sweep
