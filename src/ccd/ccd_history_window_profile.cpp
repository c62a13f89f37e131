/*
 * Draws one history row as a plot. The constructor creates the two graphs and four line items
 * once, and Show() then refills, moves or hides those same objects for each row it is given.
 * Nothing of the row is kept by pointer, as its values are copied into the plot's own data.
 */
#include "ccd/ccd_history_window_profile.h"

#include <QCoreApplication>

#include <cstddef>

namespace station::ccd {

HistoryProfile::HistoryProfile(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("CcdHistoryProfile"));
    setMinimumHeight(120);
    // Samples are numbered from 1 and a centred step reaches half a sample to either side, so the
    // half-unit margins show the first and last steps whole.
    xAxis->setRange(0.5, kSampleCount + 0.5);
    yAxis->setRange(-50, kRawFullScale + 50);
    xAxis->setLabel(QCoreApplication::translate("CcdHistoryWindow", "sample"));
    yAxis->setLabel(QCoreApplication::translate("CcdHistoryWindow", "level"));
    // Added before the raw graph, so the raw curve is painted over it.
    layerGraph_ = addGraph();
    layerGraph_->setLineStyle(QCPGraph::lsStepCenter);
    layerGraph_->setPen(QPen(QColor(150, 150, 220)));
    rawGraph_ = addGraph();
    rawGraph_->setPen(QPen(Qt::black));
    auto line = [this](QColor colour, Qt::PenStyle style) {
        auto* item = new QCPItemStraightLine(this);
        item->setPen(QPen(colour, 1, style));
        item->setVisible(false);
        return item;
    };
    risingLine_ = line(QColor::fromRgb(kRisingDot), Qt::SolidLine);
    fallingLine_ = line(QColor::fromRgb(kFallingDot), Qt::SolidLine);
    centreLine_ = line(QColor::fromRgb(kCentreDot), Qt::SolidLine);
    thresholdLine_ = line(QColor::fromRgb(kCentreDot), Qt::DashLine);
}

void HistoryProfile::Show(const HistoryRow* row, HistoryLayer layer) {
    QVector<double> x, raw, bits;
    if (row != nullptr) {
        for (int i = 0; i < row->rawCount; ++i) {
            x << i + 1;
            raw << row->raw[static_cast<std::size_t>(i)];
        }
        // `true` promises keys already in ascending order, which skips the sort.
        rawGraph_->setData(x, raw, true);
        x.clear();
        if (layer != HistoryLayer::Raw) {
            const bool bin = layer == HistoryLayer::Binary;
            const auto& line = bin ? row->binary : row->deglitched;
            const int n = bin ? row->binaryCount : row->deglitchedCount;
            for (int i = 0; i < n; ++i) {
                x << i + 1;
                bits << (line[static_cast<std::size_t>(i)] ? kRawFullScale : 0);
            }
        }
        // For the raw layer both vectors are empty here, which clears the line left by an earlier
        // row.
        layerGraph_->setData(x, bits, true);
    } else {
        rawGraph_->data()->clear();
        layerGraph_->data()->clear();
    }
    // A straight line item runs endlessly through its two points, so equal x values make it
    // vertical at any zoom; an index of 0 or below hides it.
    auto vertical = [](QCPItemStraightLine* item, int index) {
        item->setVisible(index > 0);
        item->point1->setCoords(index, 0);
        item->point2->setCoords(index, 1);
    };
    vertical(risingLine_, row != nullptr ? row->rising : 0);
    vertical(fallingLine_, row != nullptr ? row->falling : 0);
    vertical(centreLine_, row != nullptr ? row->centre : 0);
    // Unlike the sample indexes, 0 is a valid threshold and a negative one means none.
    thresholdLine_->setVisible(row != nullptr && row->threshold >= 0);
    if (row != nullptr) {
        thresholdLine_->point1->setCoords(0, row->threshold);
        thresholdLine_->point2->setCoords(1, row->threshold);
    }
    replot(QCustomPlot::rpQueuedReplot);
}

} // namespace station::ccd
