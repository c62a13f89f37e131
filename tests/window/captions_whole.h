// Whether the plot rows' captions are read whole: every line a row's strip
// showed lies inside the strip above its data, as far as the scroll area
// shows the plot, as wide as the font lays its text out (measured here,
// not taken from the rows), and the lines, in order, hold every word of
// the row's captions.
#pragma once

#include "dashboard/plot_rows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QToolTip>

#include <qcustomplot.h>

#include <algorithm>

// Empty when row `row` shows its captions whole in its strip, else what is
// cut off.
inline QString CaptionsCutOff(const station::dashboard::PlotRows& rows, int row) {
    QCPAxisRect* rect = rows.Plot()->axisRect(row);
    const QRect data = rect->rect();
    const QRect outer = rect->outerRect();
    const QFontMetrics metrics(rows.Plot()->font());
    // The plot keeps its least width in a narrower scroll area: what is
    // seen ends at the viewport's edge.
    const auto* scroll = rows.findChild<QScrollArea*>(QStringLiteral("PlotScroll"));
    const int seen =
        scroll != nullptr ? scroll->viewport()->width() - 1 - rows.Plot()->x() : data.right();
    const int right = std::min(data.right(), seen);
    QStringList shown;
    for (const auto& [box, text] : rows.CaptionLinesDrawn(row)) {
        const double end = box.left() + metrics.horizontalAdvance(text);
        if (box.left() < data.left() || end > right + 1 || box.top() < outer.top() ||
            box.bottom() > data.top() + 1)
            return QStringLiteral("\"%1\" at x %2-%3, y %4-%5 outside the strip x %6-%7, y %8-%9")
                .arg(text)
                .arg(box.left())
                .arg(end)
                .arg(box.top())
                .arg(box.bottom())
                .arg(data.left())
                .arg(right)
                .arg(outer.top())
                .arg(data.top());
        shown << text;
    }
    const QString whole = rows.RowTexts(row).join(' ').simplified();
    if (shown.join(' ').simplified() != whole)
        return QStringLiteral("shown \"%1\" of \"%2\"").arg(shown.join(" | "), whole);
    return {};
}

// Empty when the tooltip over row `row`'s caption strip shows its captions
// whole (every word, the label as large as its text asks and on the
// screen), else what is wrong. Points the mouse at the strip, where the
// part of the plot that is seen begins.
inline QString TooltipCutOff(station::dashboard::PlotRows& rows, int row) {
    QCustomPlot* plot = rows.Plot();
    QCPAxisRect* rect = plot->axisRect(row);
    const QPoint at(rect->rect().left() + 4, (rect->outerRect().top() + rect->rect().top()) / 2);
    QToolTip::hideText();
    QTest::mouseMove(plot, at);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), plot->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000))
        return QStringLiteral("no tooltip over the strip at %1,%2").arg(at.x()).arg(at.y());
    const QString whole = rows.RowTexts(row).join(' ').simplified();
    if (QToolTip::text().simplified() != whole)
        return QStringLiteral("tooltip \"%1\" of \"%2\"").arg(QToolTip::text(), whole);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) {
            const QSize wants = w->sizeHint();
            const QRect screen = w->screen()->geometry();
            if (w->width() < wants.width() || w->height() < wants.height() ||
                !screen.contains(w->geometry()))
                return QStringLiteral("tooltip %1x%2 at %3,%4 wants %5x%6 on %7x%8")
                    .arg(w->width())
                    .arg(w->height())
                    .arg(w->x())
                    .arg(w->y())
                    .arg(wants.width())
                    .arg(wants.height())
                    .arg(screen.width())
                    .arg(screen.height());
            return {};
        }
    return QStringLiteral("no tooltip label");
}
