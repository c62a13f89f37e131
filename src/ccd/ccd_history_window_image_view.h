// The CCD history's image: the scans as pixel rows, the newest at the top,
// painted to the widget's size (its 128 columns stretched across the width,
// one image row per pixel row), with the cursor as a line across it and,
// over a time range, the time axis in a strip on the left.
//
// Live, the image is one QImage used as a ring of rows: each new group of
// scans writes one row of it, and a frame paints the ring in two pieces
// (newest part first), so no pixel of older rows moves. Over a time range it
// is an image of one pixel row per span of time, made again only when the
// range, the height or the layer changes.
//
// The mouse puts the window's cursor, the wheel zooms its range.
#pragma once

#include "ccd/ccd_history.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

class QPainter;

namespace station::ccd {

class CcdHistoryWindow;

class HistoryImageView : public QWidget {
public:
    // Reads the window's rows, layer, scans per row, range and cursor.
    explicit HistoryImageView(CcdHistoryWindow& window);

    // Writes every row of the ring again (the rows per group or the layer
    // changed, or the image is new).
    void Rebuild();
    // Brings the ring up to the history; false when it already was.
    bool Follow();
    // The next Follow() writes the ring again, whatever changed.
    void Invalidate();
    // The range image is made again at the next frame.
    void RangeChanged();
    // The newest group the ring shows (frozen while paused).
    std::uint64_t DrawnGroup() const noexcept { return drawnGroup_; }
    // The ring row that shows the last scan at or before `time`, or -1 when
    // the ring shows none.
    int RingRowOf(Micros time) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void WriteGroup(std::uint64_t group);
    // The newest group of the history.
    std::uint64_t NewestGroup() const;
    void PaintRange(QPainter& painter) const;

    CcdHistoryWindow& window_;
    QImage ring_;
    mutable QImage rangeImage_;
    mutable bool rangeDirty_ = true;
    bool haveImage_ = false;
    std::uint64_t drawnGroup_ = 0;   // the newest group written into the ring
    std::uint64_t drawnChanges_ = 0; // the feed's change count last drawn
};

} // namespace station::ccd
