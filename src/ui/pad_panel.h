// The joystick pad: a bevelled panel with a centred caption that reports its
// mouse events. It takes no keyboard focus, so the operator can keep driving
// with the keys while using the pad.
#pragma once

#include <QFrame>
#include <QString>

class PadPanel : public QFrame {
    Q_OBJECT

public:
    explicit PadPanel(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

signals:
    // Positions are relative to the pad's top-left corner; while a button is
    // held they may lie outside the pad.
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void mouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString caption_;
};
