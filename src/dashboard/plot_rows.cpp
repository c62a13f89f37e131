#include "dashboard/plot_rows.h"

#include "dashboard/caption_lines.h"
#include "dashboard/cursor_readout.h"
#include "dashboard/field_label.h"
#include "dashboard/gaps.h"
#include "dashboard/plot_numbers.h"
#include "dashboard/plot_source.h"
#include "dashboard/row_overlay.h"
#include "dashboard/seconds_ticker.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace station::dashboard {

namespace {

// The rows' plot. A resize while the rows are brought in line with a view
// (a caption strip grew, and with it the least height) takes the new
// viewport only: the replot that follows every Update draws it, where
// QCustomPlot's own resize would draw the whole plot once more first.
class RowsPlot final : public QCustomPlot {
public:
    bool replotFollows = false;

protected:
    void resizeEvent(QResizeEvent* event) override {
        if (!replotFollows) {
            QCustomPlot::resizeEvent(event);
            return;
        }
        setViewport(rect());
    }
};

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString Number(double v) {
    return QString::fromStdString(SignificantText(v, PlotRows::kCaptionDigits));
}

// Distinct on white; a field keeps the one it was given while plotted.
const QColor kTraceColours[] = {QColor(31, 119, 180),  QColor(214, 39, 40),  QColor(44, 160, 44),
                                QColor(148, 103, 189), QColor(255, 127, 14), QColor(23, 190, 207),
                                QColor(140, 86, 75),   QColor(227, 119, 194)};
constexpr std::size_t kColours = std::size(kTraceColours);

// A click this close to a marker line selects it.
constexpr int kPickPixels = 4;

} // namespace

PlotRows::PlotRows(PlotSource& source, QWidget* parent) : QWidget(parent), source_(source) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("PlotScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_);

    plot_ = new RowsPlot;
    plot_->setObjectName(QStringLiteral("Plots"));
    plot_->setMinimumSize(320, 200);
    plot_->setAutoAddPlottableToLegend(false);
    plot_->setNotAntialiasedElements(QCP::aeAll);
    // One polyline per graph: drawing each segment on its own costs more
    // once a row holds two points per pixel column.
    plot_->setPlottingHint(QCP::phFastPolylines, false);
    plot_->setPlottingHint(QCP::phCacheLabels, true);
    plot_->addLayer(QStringLiteral("markers"), plot_->layer(QStringLiteral("main")),
                    QCustomPlot::limAbove);
    plot_->plotLayout()->clear();
    plot_->plotLayout()->setRowSpacing(0);
    plot_->setMouseTracking(true);
    // The plots take the focus first, so that Space pauses before anything
    // else was clicked (a spin box or the filter would take it as text).
    plot_->setFocusPolicy(Qt::StrongFocus);
    scroll_->setWidget(plot_);
    setFocusProxy(plot_);
    margins_ = new QCPMarginGroup(plot_);
    ticker_.reset(new SecondsTicker);
    connect(plot_, &QCustomPlot::beforeReplot, this, [this] {
        const int right = scroll_->viewport()->width() - 1 - plot_->x();
        for (Row& row : rows_)
            row.overlay->SetVisibleRight(right);
    });

    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        if (rows_.empty())
            return;
        // Over a row's captions: their whole text, however narrow the part
        // of the plot that is seen; the cursor stays where it reads.
        if (const QString whole = CaptionsAt(event->pos()); !whole.isEmpty()) {
            QToolTip::showText(event->globalPosition().toPoint(), whole, plot_);
            return;
        }
        const QStringList payloads = LabelPayloadsAt(event->pos());
        if (payloads.size() > 1)
            QToolTip::showText(event->globalPosition().toPoint(), payloads.join('\n'), plot_);
        if (interactive_)
            SetCursorTime(MicrosOf(
                rows_.front().rect->axis(QCPAxis::atBottom)->pixelToCoord(event->pos().x())));
    });
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        pressedAt_ = event->pos();
        // The times under the pointer as the image showed them at the press:
        // a live view moves on before the button comes up, and a click picks
        // the marker that was under it.
        pressedReach_.reset();
        if (!rows_.empty()) {
            const QCPAxis* x = rows_.front().rect->axis(QCPAxis::atBottom);
            pressedReach_.emplace(MicrosOf(x->pixelToCoord(event->pos().x() - kPickPixels)),
                                  MicrosOf(x->pixelToCoord(event->pos().x())),
                                  MicrosOf(x->pixelToCoord(event->pos().x() + kPickPixels)));
        }
    });
    connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* event) {
        // A press and release in one place is a click, not a drag.
        if (event->button() != Qt::LeftButton || (event->pos() - pressedAt_).manhattanLength() > 2)
            return;
        if (event->modifiers() & Qt::ShiftModifier)
            ShiftClicked(event->pos());
        else
            Clicked();
    });
}

PlotRows::~PlotRows() {
    // Rows first: their layers refer to the source's markers.
    plot_->clearGraphs();
    // A Row holds plain pointers and has no destructor of its own, so the overlays must be deleted
    // by hand before the vector is cleared.
    for (Row& row : rows_)
        delete row.overlay;
    rows_.clear();
}

void PlotRows::AssignColours(const PlotLayout& layout) {
    std::map<std::string, std::size_t> kept;
    std::vector<bool> used(kColours, false);
    for (const PlotLayout::Row& row : layout.Rows())
        for (const std::string& key : row)
            if (const auto it = colours_.find(key); it != colours_.end()) {
                kept.insert(*it);
                used[it->second] = true;
            }
    std::size_t next = 0;
    for (const PlotLayout::Row& row : layout.Rows())
        for (const std::string& key : row) {
            if (kept.contains(key))
                continue;
            const auto free = std::find(used.begin(), used.end(), false);
            const std::size_t colour =
                free != used.end() ? std::size_t(free - used.begin()) : next++ % kColours;
            if (free != used.end())
                *free = true;
            kept.emplace(key, colour);
        }
    colours_ = std::move(kept);
}

void PlotRows::SetLayout(const PlotLayout& layout) {
    AssignColours(layout);
    plot_->clearGraphs();
    for (Row& row : rows_)
        delete row.overlay;
    rows_.clear();
    plot_->plotLayout()->clear();
    const auto& layoutRows = layout.Rows();
    for (std::size_t i = 0; i < layoutRows.size(); ++i) {
        const bool last = i + 1 == layoutRows.size();
        auto* rect = new QCPAxisRect(plot_);
        plot_->plotLayout()->addElement(static_cast<int>(i), 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
        rect->setAutoMargins(last ? QCP::msLeft | QCP::msRight | QCP::msBottom
                                  : QCP::msLeft | QCP::msRight);
        QCPAxis* x = SetUpTimeAxis(rect, last);
        Row row;
        row.rect = rect;
        row.overlay = new RowOverlay(plot_, rect, source_, markerLabels_);
        markerLabels_ = row.overlay->LabelLayout();
        row.overlay->SetMarkersShown(markersShown_);
        const int strip = row.overlay->StripHeight(static_cast<int>(layoutRows[i].size()));
        rect->setMargins(QMargins(0, strip, 0, last ? 0 : 6));
        // Captions broken over more lines widen the strip: the rows' least
        // height follows.
        row.overlay->onStripChanged = [this] {
            if (fitDeferred_)
                fitPending_ = true;
            else
                FitLeastHeight();
        };
        const bool several = layoutRows[i].size() > 1;
        for (std::size_t k = 0; k < layoutRows[i].size(); ++k)
            row.traces.push_back(AddTrace(rect, x, layoutRows[i][k], k, several));
        rows_.push_back(std::move(row));
    }
    FitLeastHeight();
    UpdateSelection();
}

void PlotRows::FitLeastHeight() {
    int minimum = kTimeAxisHeight;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool last = i + 1 == rows_.size();
        const int strip = rows_[i].rect->margins().top();
        minimum += kMinRowHeight + strip;
        // The rows share the height by these factors: the last holds the
        // time axis' labels besides its data.
        plot_->plotLayout()->setRowStretchFactor(
            static_cast<int>(i),
            last ? double(kMinRowHeight + strip + kTimeAxisHeight) / double(kMinRowHeight + strip)
                 : 1.0);
    }
    plot_->setMinimumHeight(rows_.empty() ? 200 : minimum);
}

QCPAxis* PlotRows::SetUpTimeAxis(QCPAxisRect* rect, bool last) {
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    // Solid light grid lines: dotted ones cost a third of a redraw.
    x->grid()->setPen(QPen(QColor(228, 228, 228), 0));
    x->grid()->setZeroLinePen(QPen(QColor(200, 200, 200), 0));
    x->setTicker(ticker_);
    x->setTickLabels(last);
    if (last)
        x->setLabel(source_.Axis() == TimeAxis::SecondsBeforeNow ? tr("seconds before now")
                                                                 : tr("seconds of the recording"));
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    rect->setRangeDragAxes(QList<QCPAxis*>{x}, QList<QCPAxis*>{});
    rect->setRangeZoomAxes(QList<QCPAxis*>{x}, QList<QCPAxis*>{});
    connect(x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) {
                if (settingRange_ || !interactive_)
                    return;
                emit viewMoved(MicrosOf(range.lower), MicrosOf(range.upper));
            });
    return x;
}

PlotRows::Trace PlotRows::AddTrace(QCPAxisRect* rect, QCPAxis* x, const std::string& key,
                                   std::size_t k, bool several) {
    // Left, right, then further axes outside those, alternating.
    QCPAxis* y = k == 0   ? rect->axis(QCPAxis::atLeft)
                 : k == 1 ? rect->axis(QCPAxis::atRight)
                          : rect->addAxis(k % 2 == 0 ? QCPAxis::atLeft : QCPAxis::atRight);
    y->setVisible(true);
    y->setTickLabels(true);
    y->setNumberFormat(QStringLiteral("g"));
    y->setNumberPrecision(6);
    y->ticker()->setTickCount(4);
    const QColor colour = kTraceColours[colours_.at(key)];
    if (k == 0) {
        y->grid()->setPen(QPen(QColor(228, 228, 228), 0));
        y->grid()->setZeroLinePen(QPen(QColor(200, 200, 200), 0));
    } else {
        y->grid()->setVisible(false);
    }
    if (several) {
        // Which axis is whose: in the field's colour.
        y->setBasePen(QPen(colour, 1));
        y->setTickPen(QPen(colour, 1));
        y->setSubTickPen(QPen(colour, 1));
        y->setTickLabelColor(colour);
        y->setLabelColor(colour);
    }
    Trace trace;
    trace.key = key;
    trace.axis = y;
    trace.graph = plot_->addGraph(x, y);
    trace.graph->setPen(QPen(colour, 1));
    // Decimated already: QCustomPlot's sampling would sample them again
    // (minimum before maximum), at a sixth of a dense redraw.
    trace.graph->setAdaptiveSampling(false);
    if (companion_ != nullptr)
        AddCompanionGraph(trace, x, colour);
    if (const Series* seen = source_.Find(key))
        trace.nonNumbersSeen = seen->NonNumbers();
    return trace;
}

int PlotRows::DrawWidth() const {
    // At least 1 even without rows or before the first layout pass, because Draw divides by it.
    return rows_.empty() ? 1 : std::max(1, rows_.front().rect->width());
}

namespace {

// The points of `decimation` for QCustomPlot (times + `shift`, values /
// `scale`), a NaN point where the line breaks (gaps.h); returns the breaks.
// In time order: the outages are walked once beside them.
int LinePoints(const Decimation& decimation, Micros limit, const Outages& outages, Micros shift,
               double scale, QVector<QCPGraphData>& points) {
    points.clear();
    points.reserve(static_cast<qsizetype>(decimation.Buckets().size()) * 4 + 8);
    Sample p[4];
    Micros prev = 0;
    bool any = false;
    int breaks = 0;
    std::size_t close = 0; // the first outage that starts after prev
    for (const Bucket& b : decimation.Buckets()) {
        const int n = BucketPoints(b, p);
        for (int k = 0; k < n; ++k) {
            if (any) {
                while (close < outages.Size() && outages[close].from <= prev)
                    ++close;
                const bool closed = close < outages.Size() && outages[close].from <= p[k].t;
                if (p[k].t - prev > limit || closed) {
                    points.append(QCPGraphData(Seconds(prev / 2 + p[k].t / 2 + shift),
                                               std::numeric_limits<double>::quiet_NaN()));
                    ++breaks;
                }
            }
            points.append(QCPGraphData(Seconds(p[k].t + shift), p[k].v / scale));
            prev = p[k].t;
            any = true;
        }
    }
    return breaks;
}

} // namespace

// Uses the scale stored in the trace, so Draw has to update that first. The `true` tells
// QCustomPlot the points are sorted already; it does not check, so LinePoints must keep them in
// time order.
void PlotRows::SetPoints(Trace& trace, const Series& series) {
    trace.breaks = LinePoints(trace.decimation, SilenceLimit(series), source_.LinkOutages(), 0,
                              trace.scale, points_);
    trace.graph->data()->set(points_, true);
}

// The graph shares the field's axes, so both lines can be compared directly. The cleared
// decimation keeps nothing of an earlier companion. The factor 170 appears again in
// CompanionColour and has to stay the same there.
void PlotRows::AddCompanionGraph(Trace& trace, QCPAxis* x, const QColor& colour) {
    trace.other = plot_->addGraph(x, trace.axis);
    QPen pen(colour.darker(170), 1, Qt::DashLine);
    trace.other->setPen(pen);
    trace.other->setAdaptiveSampling(false); // decimated, as the first source's
    trace.otherDecimation.Clear();
}

// Keeps the pointer without owning it, so `other` must live until it is replaced or removed. The
// graphs are made anew even when only the shift changes, as the shift is part of the points they
// hold.
void PlotRows::SetCompanion(const PlotSource* other, Micros shift) {
    companion_ = other;
    companionShift_ = shift;
    for (Row& row : rows_)
        for (Trace& trace : row.traces) {
            if (trace.other != nullptr) {
                plot_->removeGraph(trace.other);
                trace.other = nullptr;
            }
            if (other != nullptr)
                AddCompanionGraph(trace, trace.graph->keyAxis(), trace.graph->pen().color());
        }
    emit changed();
}

void PlotRows::SetCompanionPoints(Trace& trace, const Series& series) {
    // The silence limit and outages are the companion's own, in its own times; LinePoints adds the
    // shift only to what is drawn. The number of breaks is dropped, so LineBreaks counts the first
    // source alone.
    LinePoints(trace.otherDecimation, SilenceLimit(series), companion_->LinkOutages(),
               companionShift_, trace.scale, points_);
    trace.other->data()->set(points_, true);
}

void PlotRows::Draw(Micros lo, Micros hi, Micros reference, bool captions) {
    Update(lo, hi, reference, captions);
    plot_->replot(QCustomPlot::rpQueuedRefresh);
}

void PlotRows::Update(Micros lo, Micros hi, Micros reference, bool captions) {
    lo_ = lo;
    hi_ = hi;
    reference_ = reference;
    ticker_->SetReference(Seconds(reference));
    const Micros bucket = std::max<Micros>(1, (hi - lo) / DrawWidth());
    std::size_t traces = 0;
    for (const Row& row : rows_)
        traces += row.traces.size();
    // Shared alike: each trace catches up at the same pace.
    const std::size_t perTrace =
        std::max<std::size_t>(budget_ / std::max<std::size_t>(traces, 1), 1);
    caughtUp_ = true;
    fitDeferred_ = true;
    for (Row& row : rows_) {
        for (Trace& trace : row.traces) {
            const Series* s = source_.Find(trace.key);
            if (s == nullptr)
                continue;
            // Two buckets either side: the lines run on to the edges. A long
            // view of a recording draws from its levels (power-of-two
            // widths), a short one from the samples in view.
            // A source that reads a store hands the buckets in view.
            const Levels* levels = source_.FindLevels(trace.key);
            const Micros level = PowerOfTwoWidth(bucket);
            bool synced;
            if (const auto width = source_.ViewBuckets(trace.key, lo - 2 * bucket, hi + 2 * bucket,
                                                       bucket, stored_))
                synced = trace.decimation.Take(stored_, *width);
            else if (levels != nullptr && levels->At(level) != nullptr)
                synced =
                    trace.decimation.SyncLevels(*levels, lo - 2 * level, level, hi + 2 * level);
            else
                synced =
                    trace.decimation.Sync(*s, lo - 2 * bucket, bucket, hi + 2 * bucket, perTrace);
            caughtUp_ = caughtUp_ && trace.decimation.CaughtUp();
            trace.stats = trace.decimation.Stats(lo, hi);
            RangeStats st = trace.stats;
            // The companion's samples in view widen the field's axis.
            const Series* o = trace.other != nullptr ? companion_->Find(trace.key) : nullptr;
            bool otherSynced = false;
            if (o != nullptr) {
                const Micros oLo = lo - companionShift_ - 2 * bucket;
                const Micros oHi = hi - companionShift_ + 2 * bucket;
                if (const auto width =
                        companion_->ViewBuckets(trace.key, oLo, oHi, bucket, stored_))
                    otherSynced = trace.otherDecimation.Take(stored_, *width);
                else
                    otherSynced = trace.otherDecimation.Sync(*o, oLo, bucket, oHi, perTrace);
                caughtUp_ = caughtUp_ && trace.otherDecimation.CaughtUp();
                const RangeStats ot =
                    trace.otherDecimation.Stats(lo - companionShift_, hi - companionShift_);
                if (ot.count != 0 && st.count == 0)
                    st = ot;
                else if (ot.count != 0) {
                    st.min = std::min(st.min, ot.min);
                    st.max = std::max(st.max, ot.max);
                }
            }
            AxisFit fit{0, 0, trace.scale};
            if (st.count != 0)
                fit = FitAxis(st.min, st.max);
            if (o != nullptr && (otherSynced || fit.scale != trace.scale)) {
                const double keep = trace.scale;
                trace.scale = fit.scale;
                SetCompanionPoints(trace, *o);
                trace.scale = keep;
            }
            if (synced || fit.scale != trace.scale) {
                trace.scale = fit.scale;
                SetPoints(trace, *s);
                trace.axis->setLabel(trace.scale == 1 ? QString()
                                                      : QStringLiteral("× ") + Number(trace.scale));
            }
            if (st.count != 0)
                trace.axis->setRange(fit.lo, fit.hi);
            if (s->NonNumbers() != 0 && trace.nonNumbersSeen == 0 && onNonNumbers)
                onNonNumbers(trace.key);
            trace.nonNumbersSeen = s->NonNumbers();
        }
        if (captions) {
            std::vector<std::pair<QColor, QString>> texts;
            for (const Trace& trace : row.traces)
                texts.emplace_back(trace.graph->pen().color(), TraceText(trace));
            row.overlay->SetCaptions(texts);
        }
    }
    fitDeferred_ = false;
    if (std::exchange(fitPending_, false)) {
        auto* plot = static_cast<RowsPlot*>(plot_);
        plot->replotFollows = true;
        FitLeastHeight();
        // A least height that shrank reaches the plot through the scroll
        // area's layout request: taken now, so that this replot draws it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        plot->replotFollows = false;
    }
    settingRange_ = true;
    for (Row& row : rows_)
        row.rect->axis(QCPAxis::atBottom)->setRange(Seconds(lo), Seconds(hi));
    settingRange_ = false;
}

QString PlotRows::TraceText(const Trace& trace) const {
    QString text = Utf8(FieldLabel(trace.key, captions_));
    const Series* s = source_.Find(trace.key);
    if (s == nullptr)
        return text;
    if (cursor_) {
        text += CursorText(trace.key);
        if (cursor2_)
            text += TwoCursorText(trace.key);
    } else if (!s->Empty()) {
        text += QStringLiteral("   ") + Number(s->Newest().v);
    } else {
        text += tr("   no value yet");
    }
    // As the last Draw found them for the view; between two cursors their
    // own stand in their place.
    const RangeStats& st = trace.stats;
    // A store's long view has no mean (its levels keep no sums): none shown.
    if (st.count != 0 && !(cursor_ && cursor2_) && std::isnan(st.mean))
        text += tr("   (min %1, max %2)").arg(Number(st.min), Number(st.max));
    else if (st.count != 0 && !(cursor_ && cursor2_))
        text +=
            tr("   (min %1, max %2, mean %3)")
                .arg(Number(st.min), Number(st.max), Number(ShownMean(st.mean, st.min, st.max)));
    if (s->NonNumbers() != 0)
        text += tr("   %1 not numbers skipped").arg(s->NonNumbers());
    if (s->OutOfRange() != 0)
        text += tr("   %1 beyond the double range skipped").arg(s->OutOfRange());
    return text;
}

QString PlotRows::CursorText(const std::string& key) const {
    const QString at = QString::number(Seconds(*cursor_ - reference_), 'f', 2);
    const Series* s = source_.Window(key, *cursor_, *cursor_);
    std::optional<double> v;
    if (s != nullptr)
        if (const auto at = s->ValueAt(*cursor_))
            v = at->v;
    const Micros bt = *cursor_ - companionShift_;
    const Series* other = companion_ != nullptr ? companion_->Window(key, bt, bt) : nullptr;
    if (other == nullptr)
        return tr("   at %1 s: %2").arg(at, v ? Number(*v) : tr("–"));
    // B's value at the same place of A's axis.
    const auto w = other->ValueAt(bt);
    return tr("   at %1 s: A %2, B %3, B − A %4")
        .arg(at, v ? Number(*v) : tr("–"), w ? Number(w->v) : tr("–"),
             v && w ? Number(w->v - *v) : tr("–"));
}

QString PlotRows::TwoCursorText(const std::string& key) const {
    const std::optional<TwoCursorReading> r = ReadTwoCursors(source_, key, *cursor_, *cursor2_);
    if (!r)
        return {};
    const auto between = [](const SamplesBetween& s) {
        return s.count == 0 ? QString()
                            : tr(", mean %1, min %2, max %3")
                                  .arg(Number(s.mean), Number(s.min), Number(s.max));
    };
    QString text =
        tr("   Δt %1 s: Δ %2")
            .arg(QString::number(Seconds(r->dt), 'f', 3), r->dv ? Number(*r->dv) : tr("–"));
    text += between(r->between);
    const std::optional<TwoCursorReading> b =
        companion_ != nullptr ? ReadTwoCursors(*companion_, key, *cursor_ - companionShift_,
                                               *cursor2_ - companionShift_)
                              : std::nullopt;
    if (b)
        text += tr("; B Δ %1").arg(b->dv ? Number(*b->dv) : tr("–")) + between(b->between);
    return text;
}

void PlotRows::SetInteractive(bool on) {
    interactive_ = on;
    plot_->setInteractions(on ? QCP::iRangeDrag | QCP::iRangeZoom : QCP::Interactions());
    if (!on) {
        SetSecondCursorTime(std::nullopt);
        SetCursorTime(std::nullopt);
    }
}

void PlotRows::SetSecondCursorTime(std::optional<Micros> t) {
    cursor2_ = t;
    for (Row& row : rows_)
        row.overlay->SetSecondCursor(t ? Seconds(*t) : std::numeric_limits<double>::quiet_NaN());
    emit changed();
}

void PlotRows::ShiftClicked(const QPoint& pos) {
    if (rows_.empty() || !interactive_)
        return;
    QCPAxis* x = rows_.front().rect->axis(QCPAxis::atBottom);
    if (cursor2_ && std::abs(x->coordToPixel(Seconds(*cursor2_)) - pos.x()) <= kPickPixels)
        SetSecondCursorTime(std::nullopt);
    else
        SetSecondCursorTime(MicrosOf(x->pixelToCoord(pos.x())));
}

void PlotRows::SetViewRange(Micros lo, Micros hi) {
    // An empty or reversed view is ignored, so later code can divide by the view's length.
    if (hi <= lo)
        return;
    // The cursor stays where it is on screen, so its time moves with the view.
    if (cursor_ && hi_ > lo_) {
        // The cursor's share of the old view, so this must run before lo_ and hi_ are replaced. A
        // cursor at 12 s in a view of 10 to 20 s has place 0.2 and moves to 34 s in a view of 30
        // to 50 s. The clamp puts a cursor that was outside the view on its nearer edge.
        const double place = double(*cursor_ - lo_) / double(hi_ - lo_);
        cursor_ =
            lo + static_cast<Micros>(std::llround(std::clamp(place, 0.0, 1.0) * double(hi - lo)));
        for (Row& row : rows_)
            row.overlay->SetCursor(Seconds(*cursor_));
    }
    lo_ = lo;
    hi_ = hi;
    settingRange_ = true;
    for (Row& row : rows_)
        row.rect->axis(QCPAxis::atBottom)->setRange(Seconds(lo), Seconds(hi));
    settingRange_ = false;
    // Only the axes have moved so far; the points are still those of the last Draw until a
    // listener asks for another.
    emit changed();
}

void PlotRows::SetCursorTime(std::optional<Micros> t) {
    cursor_ = t;
    // NaN stands for no cursor in the overlay.
    for (Row& row : rows_)
        row.overlay->SetCursor(t ? Seconds(*t) : std::numeric_limits<double>::quiet_NaN());
    emit changed();
}

void PlotRows::SetMarkersShown(bool shown) {
    markersShown_ = shown;
    for (Row& row : rows_)
        row.overlay->SetMarkersShown(shown);
    emit changed();
}

// --- Marker selection -------------------------------------------------------

void PlotRows::SelectMarker(std::size_t i) {
    const MarkerLog& log = source_.Markers();
    if (i >= log.Size())
        return;
    // The selection is held as time and text, not as an index, so SelectedMarker and StepMarker do
    // not depend on the marker's place in the log.
    selectedTime_ = log[i].t;
    selectedText_ = log[i].text;
    UpdateSelection();
    emit changed();
    emit markerSelected(log[i].t, Utf8(log[i].text));
}

bool PlotRows::StepMarker(int direction) {
    const MarkerLog& log = source_.Markers();
    if (log.Size() == 0)
        return false;
    std::size_t i;
    if (direction > 0) {
        // With markers at 5, 8 and 12 and 8 selected, the search from 9 finds 12. With nothing
        // selected it starts at the left edge of the view and may find a marker beyond the right
        // one.
        i = selectedTime_ ? log.LowerBound(*selectedTime_ + 1) : log.LowerBound(lo_);
        if (i >= log.Size())
            return false;
    } else {
        // Finds the first marker not before the selected one and steps back by one: from 8 in the
        // same example to 5. With nothing selected, the + 1 lets a marker exactly at the right
        // edge count.
        const std::size_t end =
            selectedTime_ ? log.LowerBound(*selectedTime_) : log.LowerBound(hi_ + 1);
        if (end == 0)
            return false;
        i = end - 1;
    }
    SelectMarker(i);
    return true;
}

void PlotRows::ClearSelection() {
    selectedTime_.reset();
    selectedText_.clear();
    UpdateSelection();
    emit changed();
}

std::optional<Marker> PlotRows::SelectedMarker() const {
    if (!selectedTime_)
        return std::nullopt;
    return Marker{*selectedTime_, selectedText_};
}

void PlotRows::SetResponseWindow(Micros window) {
    // At least 1, so the shaded window is never empty or reversed.
    responseWindow_ = std::max<Micros>(1, window);
    UpdateSelection();
    emit changed();
}

// The overlays hold their own copy of the window, so this must run whenever the selection, its
// length or the rows change. An empty optional removes the shading.
void PlotRows::UpdateSelection() {
    std::optional<std::pair<double, double>> window;
    if (selectedTime_)
        window.emplace(Seconds(*selectedTime_), Seconds(*selectedTime_ + responseWindow_));
    for (Row& row : rows_)
        row.overlay->SetSelection(window);
}

void PlotRows::Clicked() {
    if (rows_.empty() || !markersShown_ || !pressedReach_)
        return;
    const MarkerLog& log = source_.Markers();
    const auto [lo, at, hi] = *pressedReach_;
    // The marker nearest the click within reach.
    std::optional<std::size_t> best;
    Micros bestDistance = 0;
    for (std::size_t i = log.LowerBound(lo); i < log.Size() && log[i].t <= hi; ++i) {
        const Micros d = log[i].t > at ? log[i].t - at : at - log[i].t;
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best)
        SelectMarker(*best);
}

// --- What is shown ------------------------------------------------------------

void PlotRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The plot keeps its least width where the scroll area is narrower
    // than it, and is then not resized: the captions follow what is seen.
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

QString PlotRows::CaptionsAt(const QPoint& pos) const {
    for (const Row& row : rows_) {
        const QRect r = row.rect->rect();
        const QRect outer = row.rect->outerRect();
        if (pos.y() < outer.top() || pos.y() >= r.top() || pos.x() < outer.left() ||
            pos.x() > outer.right())
            continue;
        // Lines of a readable length, for a tooltip that stays on the screen.
        const QFontMetrics metrics(QToolTip::font());
        QStringList lines;
        for (const QString& caption : row.overlay->Captions())
            lines << CaptionLines(caption, metrics, kTooltipWidth);
        return lines.join(QLatin1Char('\n'));
    }
    return {};
}

std::vector<std::pair<QRectF, QString>> PlotRows::CaptionLinesDrawn(int row) const {
    std::vector<std::pair<QRectF, QString>> lines;
    if (row < 0 || row >= RowCount())
        return lines;
    for (const RowOverlay::DrawnCaption& c :
         rows_[static_cast<std::size_t>(row)].overlay->CaptionsDrawn())
        lines.emplace_back(c.box, c.text);
    return lines;
}

QStringList PlotRows::RowTexts(int row) const {
    // at() throws std::out_of_range for a row that does not exist; a negative number becomes a
    // huge index and throws too. The other readers that take a row behave the same.
    return rows_.at(static_cast<std::size_t>(row)).overlay->Captions();
}

int PlotRows::MarkerLinesDrawn(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).overlay->MarkersDrawn();
}

QStringList PlotRows::MarkerLabels(int row) const {
    QStringList texts;
    for (const RowOverlay::DrawnLabel& l :
         rows_.at(static_cast<std::size_t>(row)).overlay->Labels())
        texts << l.text;
    return texts;
}

QStringList PlotRows::NoteFlags(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).overlay->NoteFlagTexts();
}

QStringList PlotRows::LabelPayloadsAt(const QPoint& pos) const {
    for (const Row& row : rows_)
        for (const RowOverlay::DrawnLabel& l : row.overlay->Labels())
            if (l.box.contains(pos))
                return LabelPayloads(source_.Markers(), l.firstSeq, l.count);
    return {};
}

int PlotRows::OutagesDrawn(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).overlay->OutagesDrawn();
}

int PlotRows::PlottedPoints(int row) const {
    int n = 0;
    // The NaN points count as well: ten samples with one break make 11.
    for (const Trace& t : rows_.at(static_cast<std::size_t>(row)).traces)
        n += t.graph->dataCount();
    return n;
}

int PlotRows::CompanionPoints(int row) const {
    int n = 0;
    for (const Trace& t : rows_.at(static_cast<std::size_t>(row)).traces)
        if (t.other != nullptr)
            n += t.other->dataCount();
    return n;
}

QColor PlotRows::CompanionColour(const std::string& key) const {
    const QColor c = FieldColour(key);
    // A field that is not plotted has an invalid colour, which is passed on as it is instead of
    // being darkened.
    return c.isValid() ? c.darker(170) : c;
}

int PlotRows::LineBreaks(int row) const {
    int n = 0;
    for (const Trace& t : rows_.at(static_cast<std::size_t>(row)).traces)
        n += t.breaks;
    return n;
}

QColor PlotRows::FieldColour(const std::string& key) const {
    const auto it = colours_.find(key);
    return it == colours_.end() ? QColor() : kTraceColours[it->second];
}

// The pointer is good only until the next SetLayout, which deletes the axes. For a key plotted in
// several rows the topmost one is returned.
QCPAxis* PlotRows::FieldAxis(const std::string& key) const {
    for (const Row& row : rows_)
        for (const Trace& t : row.traces)
            if (t.key == key)
                return t.axis;
    return nullptr;
}

} // namespace station::dashboard
