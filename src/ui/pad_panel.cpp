#include "ui/pad_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

#include <cmath>

namespace {
// Pointer positions are whole pixels; truncate toward zero like every other
// screen coordinate of the station.
int Pixel(qreal v) {
    return static_cast<int>(std::trunc(v));
}
} // namespace

PadPanel::PadPanel(QWidget* parent) : QFrame(parent) {
    // Raised outer and sunken inner bevel.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setMidLineWidth(1);
    setFocusPolicy(Qt::NoFocus);
    // Moves are reported only while a button is held; the handler ignores
    // them anyway when no drag is going on.
    setMouseTracking(true);
}

void PadPanel::setCaption(const QString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    update();
}

void PadPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect inner = contentsRect().adjusted(1, 1, -1, -1);
    qDrawShadePanel(&p, inner, palette(), true, 1);
    p.drawText(rect(), Qt::AlignCenter, caption_);
}

void PadPanel::mousePressEvent(QMouseEvent* event) {
    emit mousePressed(event->button(), event->modifiers(), Pixel(event->position().x()),
                      Pixel(event->position().y()));
}

void PadPanel::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved(event->modifiers(), Pixel(event->position().x()), Pixel(event->position().y()));
}

void PadPanel::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseReleased(event->button(), event->modifiers(), Pixel(event->position().x()),
                       Pixel(event->position().y()));
}
