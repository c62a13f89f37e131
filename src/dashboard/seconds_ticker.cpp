/*
 * Moves the range into seconds from the reference, lets the base ticker pick its ticks there, and
 * moves them back to axis coordinates.
 */
#include "dashboard/seconds_ticker.h"

#include <cmath>

namespace station::dashboard {

QVector<double> SecondsTicker::createTickVector(double tickStep, const QCPRange& range) {
    QVector<double> ticks = QCPAxisTicker::createTickVector(
        tickStep, QCPRange(range.lower - reference_, range.upper - reference_));
    for (double& t : ticks)
        t += reference_;
    return ticks;
}

QString SecondsTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                    int precision) {
    // Rounded to the microsecond, so that 0 is not shown as -1.2e-12.
    const double v = std::round((tick - reference_) * 1e6) / 1e6;
    // A rounded -0.0 also equals 0, so the label never shows a minus sign before zero.
    return QCPAxisTicker::getTickLabel(v == 0 ? 0.0 : v, locale, formatChar, precision);
}

} // namespace station::dashboard
