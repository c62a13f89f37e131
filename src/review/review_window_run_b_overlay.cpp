#include "review/review_window_run_b_overlay.h"

#include "dashboard/gaps.h"
#include "dashboard/marker_labels.h"
#include "dashboard/markers.h"
#include "dashboard/plot_source.h"
#include "dashboard/row_overlay.h"
#include "qtext/bytes_text.h"
#include "session/micros.h"

#include <QCoreApplication>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace station::review {

namespace {

using session::Micros;
using session::MicrosOf;
using session::Seconds;

// Above the rows' marks: where B's marker falls on A's (aligned at the
// two), its dashes show over A's solid line.
QString LayerAboveMarkers(QCustomPlot* plot) {
    const QString name = QStringLiteral("runB");
    // Made once per plot and then reused. The "markers" layer has to exist by now for the new one
    // to be placed directly above it.
    if (plot->layer(name) == nullptr)
        plot->addLayer(name, plot->layer(QStringLiteral("markers")), QCustomPlot::limAbove);
    return name;
}

} // namespace

RunBOverlay::RunBOverlay(QCustomPlot* plot) : QCPLayerable(plot, LayerAboveMarkers(plot)) {
    markerFont_ = plot->font();
    markerFont_.setPointSizeF(7.5);
}

void RunBOverlay::Show(const dashboard::PlotSource* b, Micros shift) {
    b_ = b;
    shift_ = shift;
}

void RunBOverlay::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

void RunBOverlay::draw(QCPPainter* painter) {
    const QList<QCPAxisRect*> rects = mParentPlot->axisRects();
    // Without a run B the list is empty, so the loop does not run and DrawRow can rely on b_ being
    // set.
    drawn_.assign(static_cast<std::size_t>(b_ != nullptr ? rects.size() : 0), Drawn{});
    for (std::size_t i = 0; i < drawn_.size(); ++i) {
        // Save and restore keep one row's clip, pen and brush from carrying over into the next.
        painter->save();
        painter->setClipRect(rects[static_cast<qsizetype>(i)]->rect());
        DrawRow(painter, rects[static_cast<qsizetype>(i)], drawn_[i]);
        painter->restore();
    }
}

void RunBOverlay::DrawRow(QCPPainter* painter, QCPAxisRect* rect, Drawn& drawn) {
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    const QRect r = rect->rect();
    const QCPRange range = x->range();
    // B's times of the view's edges.
    const Micros lo = MicrosOf(range.lower) - shift_;
    const Micros hi = MicrosOf(range.upper) - shift_;

    painter->setPen(Qt::NoPen);
    const dashboard::Outages& outages = b_->LinkOutages();
    for (std::size_t i = 0; i < outages.Size(); ++i) {
        const dashboard::Outages::Outage& o = outages[i];
        const Micros to = o.to == dashboard::Outages::kOpen ? hi : o.to;
        if (to < lo || o.from > hi)
            continue;
        const Micros from = std::max(o.from, lo), until = std::min(to, hi);
        const double a = x->coordToPixel(Seconds(from + shift_));
        const double b = x->coordToPixel(Seconds(until + shift_));
        const QRectF band(a, r.top(), std::max(1.0, b - a), r.height());
        painter->setBrush(QColor(120, 120, 120, 22));
        painter->drawRect(band);
        painter->setBrush(QBrush(QColor(120, 120, 120, 90), Qt::BDiagPattern));
        painter->drawRect(band);
        drawn.outages.emplace_back(from + shift_, until + shift_);
    }

    const dashboard::MarkerLog& log = b_->Markers();
    QPen pen(MarkerColour(), 1, Qt::DashLine);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->setFont(markerFont_);
    const QFontMetrics metrics(markerFont_);
    dashboard::MarkerLines lines = dashboard::DrawMarkerLines(painter, x, r, log, shift_, metrics);
    const std::vector<dashboard::LabelBox>& boxes = lines.boxes;
    const std::vector<std::size_t>& index = lines.index;
    drawn.markers = std::move(lines.drawn);
    const QString mergedText = QCoreApplication::translate("RowOverlay", "%1 frames");
    const int merged = metrics.horizontalAdvance(mergedText.arg(QStringLiteral("0000")));
    const int line = metrics.height();
    for (const dashboard::PlacedLabel& p : dashboard::StackLabels(boxes, kLabelLanes, 4, merged)) {
        const QString text =
            p.count == 1 ? dashboard::MarkerLabel(log[index[p.first]]) : mergedText.arg(p.count);
        const int baseline = r.top() + 2 + metrics.ascent() + p.lane * line;
        const int width = metrics.horizontalAdvance(text);
        const int left = std::max(r.left(), std::min(p.x, r.right() - 2 - width));
        painter->drawText(QPointF(left, baseline), text);
    }
}

} // namespace station::review
