#include "sweep/step_train_window.h"

#include "sweep/auto_sender.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace station::sweep {

namespace {

QDoubleSpinBox* Spin(double lo, double hi, double value, int decimals, const char* name) {
    auto* s = new QDoubleSpinBox;
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    s->setValue(value);
    return s;
}

} // namespace

StepTrainWindow::StepTrainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StepTrainWindow"));
    setWindowTitle(tr("Step train"));
    auto* form = new QFormLayout(this);
    loop_ = new QComboBox;
    loop_->setObjectName(QStringLiteral("TrainLoop"));
    loop_->addItem(tr("balance angle (A1, around field 21)"));
    loop_->addItem(tr("speed setpoint (A2)"));
    loop_->addItem(tr("turn setpoint (A3)"));
    loop_->setCurrentIndex(1);
    // A speed step of 14 leans robot-sim by a few degrees: the limit leaves
    // room for that and still ends a train that topples it.
    step_ = Spin(-1000, 1000, 14, 3, "TrainStep");
    hold_ = Spin(0.1, 600, 2, 2, "TrainHold");
    repeats_ = new QSpinBox;
    repeats_->setObjectName(QStringLiteral("TrainRepeats"));
    repeats_->setRange(1, 1000);
    repeats_->setValue(3);
    pitchLimit_ = Spin(kMinPitchLimit, kMaxPitchLimit, 10, 1, "TrainPitchLimit");
    form->addRow(tr("Command"), loop_);
    form->addRow(tr("Step (from 0; the balance angle from field 21)"), step_);
    form->addRow(tr("Hold (s)"), hold_);
    form->addRow(tr("Steps"), repeats_);
    form->addRow(tr("Pitch limit (degrees)"), pitchLimit_);
    start_ = new QPushButton(tr("Start"));
    start_->setObjectName(QStringLiteral("TrainStart"));
    stop_ = new QPushButton(tr("Stop train"));
    stop_->setObjectName(QStringLiteral("TrainStop"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    form->addRow(buttons);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("TrainStatus"));
    status_->setWordWrap(true);
    form->addRow(status_);
}

int StepTrainWindow::LoopIndex() const {
    return loop_->currentIndex();
}
double StepTrainWindow::Step() const {
    return step_->value();
}
double StepTrainWindow::Hold() const {
    return hold_->value();
}
int StepTrainWindow::Repeats() const {
    return repeats_->value();
}
double StepTrainWindow::PitchLimit() const {
    return pitchLimit_->value();
}
void StepTrainWindow::SetStatus(const QString& text) {
    status_->setText(text);
}
QString StepTrainWindow::Status() const {
    return status_->text();
}

} // namespace station::sweep
