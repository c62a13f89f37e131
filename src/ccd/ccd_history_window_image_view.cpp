#include "ccd/ccd_history_window_image_view.h"

#include "ccd/ccd_history_window.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace station::ccd {

namespace {

constexpr int kRingRows = CcdHistoryWindow::kRingRows;
// A cursor over the image: bright enough over grey and tinted rows alike.
constexpr QRgb kCursorColour = 0xffff40ff;
// The wheel: one notch zooms in (or out) by this much.
constexpr double kZoomPerNotch = 0.8;

} // namespace

HistoryImageView::HistoryImageView(CcdHistoryWindow& window)
    : QWidget(&window), window_(window), ring_(kSampleCount, kRingRows, QImage::Format_RGB32) {
    setObjectName(QStringLiteral("CcdHistoryImage"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(256, 128);
}

std::uint64_t HistoryImageView::NewestGroup() const {
    const std::uint64_t total = window_.Rows().Total();
    return total == 0 ? 0 : (total - 1) / static_cast<std::uint64_t>(window_.ScansPerRow());
}

void HistoryImageView::WriteGroup(std::uint64_t group) {
    // Group g lives in ring row R - 1 - g mod R: the newest is painted
    // first, the older ones follow downwards and wrap to row 0.
    const int slot = kRingRows - 1 - static_cast<int>(group % kRingRows);
    RenderGroup(window_.Rows(), group, window_.ScansPerRow(), window_.Layer(),
                reinterpret_cast<Rgb*>(ring_.scanLine(slot)));
}

void HistoryImageView::Rebuild() {
    const auto lock = window_.LockRows();
    const std::uint64_t newest = NewestGroup();
    for (int j = 0; j < kRingRows; ++j) {
        if (static_cast<std::uint64_t>(j) <= newest) {
            WriteGroup(newest - static_cast<std::uint64_t>(j));
        } else {
            const int slot = kRingRows - 1 - static_cast<int>((newest + kRingRows - j) % kRingRows);
            auto* line = reinterpret_cast<Rgb*>(ring_.scanLine(slot));
            std::fill(line, line + kSampleCount, kNoRow);
        }
    }
    drawnGroup_ = newest;
    drawnChanges_ = window_.Changes();
    haveImage_ = true;
}

bool HistoryImageView::Follow() {
    if (window_.Changes() == drawnChanges_)
        return false;
    const auto lock = window_.LockRows();
    const std::uint64_t newest = NewestGroup();
    if (!haveImage_ || newest < drawnGroup_ || newest - drawnGroup_ >= kRingRows) {
        Rebuild();
    } else {
        // The last group drawn may have gained rows since.
        for (std::uint64_t g = drawnGroup_; g <= newest; ++g)
            WriteGroup(g);
        drawnGroup_ = newest;
        drawnChanges_ = window_.Changes();
    }
    update();
    return true;
}

void HistoryImageView::Invalidate() {
    haveImage_ = false;
    drawnChanges_ = window_.Changes() - 1;
}

void HistoryImageView::RangeChanged() {
    rangeDirty_ = true;
    update();
}

int HistoryImageView::RingRowOf(Micros time) const {
    const auto lock = window_.LockRows();
    const History& h = window_.Rows();
    const std::uint64_t next = FirstRowFrom(h, time + 1);
    if (next <= h.First())
        return -1;
    const std::uint64_t group = (next - 1) / static_cast<std::uint64_t>(window_.ScansPerRow());
    if (group > drawnGroup_ || drawnGroup_ - group >= kRingRows)
        return -1;
    return static_cast<int>(drawnGroup_ - group);
}

void HistoryImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(kNoRow));
    if (window_.ShowsTimeRange())
        return PaintRange(painter);
    const int shown = std::min(height(), kRingRows);
    const int top = kRingRows - 1 - static_cast<int>(drawnGroup_ % kRingRows);
    // Two pieces: the ring from the newest row to its end, then its start.
    const int first = std::min(kRingRows - top, shown);
    painter.drawImage(QRect(0, 0, width(), first), ring_, QRect(0, top, kSampleCount, first));
    if (shown > first)
        painter.drawImage(QRect(0, first, width(), shown - first), ring_,
                          QRect(0, 0, kSampleCount, shown - first));
    const int cursor = window_.CursorRow();
    if (cursor >= 0 && cursor < height()) {
        painter.setPen(QColor::fromRgba(kCursorColour));
        painter.drawLine(0, cursor, width() - 1, cursor);
    }
}

void HistoryImageView::PaintRange(QPainter& painter) const {
    // One pixel row per span of time; made again only when the range, the
    // height or the layer changed.
    if (rangeDirty_ || rangeImage_.height() != height()) {
        rangeImage_ = QImage(kSampleCount, std::max(height(), 1), QImage::Format_RGB32);
        const auto lock = window_.LockRows();
        RenderTimeRange(window_.Rows(), window_.RangeLo(), window_.RangeHi(), rangeImage_.height(),
                        window_.Layer(), CcdHistoryWindow::kHoldMicros,
                        reinterpret_cast<Rgb*>(rangeImage_.bits()));
        rangeDirty_ = false;
    }
    // The time axis in a strip on the left, the image beside it.
    const int axis = std::min(CcdHistoryWindow::kAxisWidth, width() / 4);
    painter.drawImage(QRect(axis, 0, width() - axis, rangeImage_.height()), rangeImage_);
    painter.setPen(QColor(230, 230, 230));
    const QFontMetrics metrics = painter.fontMetrics();
    for (const auto& tick : window_.Ticks()) {
        painter.drawLine(axis - 5, tick.row, axis - 1, tick.row);
        painter.drawText(QRect(0, tick.row - metrics.height() / 2, axis - 7, metrics.height()),
                         Qt::AlignVCenter | Qt::AlignRight, tick.text);
    }
    const int cursor = window_.CursorRow();
    if (cursor >= 0) {
        painter.setPen(QColor::fromRgba(kCursorColour));
        painter.drawLine(0, cursor, width() - 1, cursor);
    }
}

void HistoryImageView::mouseMoveEvent(QMouseEvent* event) {
    window_.SetCursorRow(static_cast<int>(event->position().y()));
}

void HistoryImageView::mousePressEvent(QMouseEvent* event) {
    mouseMoveEvent(event);
}

void HistoryImageView::wheelEvent(QWheelEvent* event) {
    if (!window_.ShowsTimeRange())
        return event->ignore();
    const double notches = event->angleDelta().y() / 120.0;
    window_.ZoomAt(static_cast<int>(event->position().y()), std::pow(kZoomPerNotch, notches));
}

void HistoryImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rangeDirty_ = true;
}

void HistoryImageView::leaveEvent(QEvent*) {
    // Paused, the cursor stays where it was left for a closer look.
    if (!window_.Paused())
        window_.SetCursorRow(-1);
}

} // namespace station::ccd
