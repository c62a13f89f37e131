// Tick labels of the plots' time axis: seconds after a reference time, on
// ticks that are round in those seconds. Live, the reference is now (or the
// moment the view was paused) and the labels read seconds before it
// (negative); in a review it is the recording's start.
#pragma once

#include <qcustomplot.h>

namespace station::dashboard {

class SecondsTicker : public QCPAxisTicker {
public:
    void SetReference(double seconds) { reference_ = seconds; }
    double Reference() const { return reference_; }

protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    double reference_ = 0;
};

} // namespace station::dashboard
