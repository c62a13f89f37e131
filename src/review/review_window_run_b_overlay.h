// Run B's own marks over the review's plot rows: the frames B sent as
// dashed lines in brown with their payloads as labels along the top of each
// row, and the time B's link was down hatched in a lighter grey, each moved
// by the shift that lays B's curves over A's. Run A's markers (solid grey,
// labels at the bottom) and outages (solid grey) stay as the rows draw
// them, so the two runs' marks tell apart where they meet.
//
// One layerable over the whole plot, on a layer above the rows' marks: it asks
// the plot for its rows at each draw, so the rows may be built anew at any
// time without it.
#pragma once

#include "dashboard/series.h"

#include <qcustomplot.h>

#include <utility>
#include <vector>

namespace station::dashboard {
class PlotSource;
}

namespace station::review {

class RunBOverlay : public QCPLayerable {
public:
    // Lanes of marker labels below a row's top edge.
    static constexpr int kLabelLanes = 2;

    explicit RunBOverlay(QCustomPlot* plot);

    // Run B (nullptr shows nothing) and what is added to its times to put
    // them on A's axis. Takes effect at the next replot.
    void Show(const dashboard::PlotSource* b, dashboard::Micros shift);

    // What the last draw showed in each row, on A's axis: a marker line's
    // time (markers on one pixel column drawn once), an outage's span as
    // far as it lies in view.
    struct Drawn {
        std::vector<dashboard::Micros> markers;
        std::vector<std::pair<dashboard::Micros, dashboard::Micros>> outages;
    };
    const std::vector<Drawn>& DrawnRows() const { return drawn_; }

    static QColor MarkerColour() { return QColor(150, 75, 0, 200); }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    void DrawRow(QCPPainter* painter, QCPAxisRect* rect, Drawn& drawn);

    const dashboard::PlotSource* b_ = nullptr;
    dashboard::Micros shift_ = 0;
    QFont markerFont_;
    std::vector<Drawn> drawn_;
};

} // namespace station::review
