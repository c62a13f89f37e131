// The CCD history's profile: the one scan's curve (its raw levels, and the
// binarised or deglitched line over them when that layer is shown) with its
// rising and falling edges, its centre and its threshold as lines.
#pragma once

#include "ccd/ccd_history.h"

#include <qcustomplot.h>

namespace station::ccd {

class HistoryProfile : public QCustomPlot {
    Q_OBJECT

public:
    explicit HistoryProfile(QWidget* parent = nullptr);

    // Shows `row` (nothing for nullptr), its layer `layer` over the raw
    // levels; replotted at the next frame.
    void Show(const HistoryRow* row, HistoryLayer layer);

private:
    QCPGraph* rawGraph_ = nullptr;
    QCPGraph* layerGraph_ = nullptr;
    QCPItemStraightLine* risingLine_ = nullptr;
    QCPItemStraightLine* fallingLine_ = nullptr;
    QCPItemStraightLine* centreLine_ = nullptr;
    QCPItemStraightLine* thresholdLine_ = nullptr;
};

} // namespace station::ccd
