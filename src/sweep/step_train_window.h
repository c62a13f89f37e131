// The step train's window: the loop, the step, the hold time, the number of
// steps and the pitch limit, Start and Stop, and a line saying how the last
// train went. It holds no logic of its own: the sweep feature starts the
// train on the one automatic sender the sweep uses, so that the two can
// never run at once and share every guard.
#pragma once

#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace station::sweep {

class StepTrainWindow : public QWidget {
    Q_OBJECT

public:
    explicit StepTrainWindow(QWidget* parent = nullptr);

    // 0 the balance angle (A1, around field 21), 1 the speed setpoint (A2),
    // 2 the turn setpoint (A3): the order of sweep::Loop.
    int LoopIndex() const;
    double Step() const;
    double Hold() const;
    int Repeats() const;
    double PitchLimit() const;
    QPushButton* StartButton() const { return start_; }
    QPushButton* StopButton() const { return stop_; }
    void SetStatus(const QString& text);
    QString Status() const;

private:
    QComboBox* loop_ = nullptr;
    QDoubleSpinBox *step_ = nullptr, *hold_ = nullptr, *pitchLimit_ = nullptr;
    QSpinBox* repeats_ = nullptr;
    QPushButton *start_ = nullptr, *stop_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace station::sweep
