// The review window's "In effect at the cursor" table: every parameter
// field with the value in effect in run A at a time, where that value came
// from (a state row, a frame sent, the robot's report) and since when, and,
// while a run B is compared, B's value at the same time of A's axis.
#pragma once

#include "dashboard/field_label.h"
#include "dashboard/series.h"

#include <QCoreApplication>

class QTableWidget;
class QWidget;

namespace station::review {

class Recording;

class ReviewInEffect {
    // The review window's texts, in its one translation context.
    Q_DECLARE_TR_FUNCTIONS(ReviewWindow)

public:
    explicit ReviewInEffect(QWidget* parent);

    QTableWidget* Table() const { return table_; }
    // The captions of the next Show.
    void SetCaptions(dashboard::Captions captions) { captions_ = captions; }

    // The values in effect in `a` at `t` (microseconds of A), and B's at
    // `t - shift` (B's times plus `shift` are A's). Empty without `a`; the
    // column of B hidden without `b`. The table's property "atTime" holds
    // `t`.
    void Show(const Recording* a, const Recording* b, dashboard::Micros shift, dashboard::Micros t);

private:
    QTableWidget* table_;
    dashboard::Captions captions_ = dashboard::Captions::Chinese;
};

} // namespace station::review
