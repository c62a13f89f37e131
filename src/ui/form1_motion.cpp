// Motion control: the five motion buttons, their letter keys and access
// keys, and the joystick pad. The setpoints live only as the texts of fields
// 22 (speed) and 23 (turn); every action starts from what they show.
#include "commands/command_core.h"
#include "qtext/bytes_text.h"
#include "text/number_text.h"
#include "ui/pad_panel.h"
#include "ui/unit1.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <optional>

namespace {

constexpr std::array kMotions{station::commands::Motion::Stop, station::commands::Motion::Forward,
                              station::commands::Motion::Backward,
                              station::commands::Motion::TurnLeft,
                              station::commands::Motion::TurnRight};

std::array<QPushButton*, 5> MotionButtons(const TForm1& form) {
    return {form.BtnStop, form.BtnForward, form.BtnBackward, form.BtnTurnLeft, form.BtnTurnRight};
}

std::optional<station::commands::Motion> MotionOfButton(const TForm1& form, const QObject* sender) {
    const auto buttons = MotionButtons(form);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == sender)
            return kMotions[i];
    return std::nullopt;
}

QPushButton* ButtonOfMotion(const TForm1& form, station::commands::Motion motion) {
    const auto buttons = MotionButtons(form);
    for (std::size_t i = 0; i < kMotions.size(); ++i)
        if (kMotions[i] == motion)
            return buttons[i];
    return nullptr;
}

// The letter or digit of a key event, upper case, or 0.
char KeyLetter(const QKeyEvent& event) {
    const int key = event.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<char>(key);
    return 0;
}

} // namespace

void TForm1::BtnStopClick(QObject* sender) {
    const auto motion = MotionOfButton(*this, sender);
    if (!motion)
        return;
    link_.BeginOperatorAction();
    const char separator = DecimalSeparator();
    std::string value;
    if (*motion == station::commands::Motion::Stop) {
        value = station::text::FloatToStr(0, separator);
        Field("22")->setText(station::qtext::FromBytes(value));
        Field("23")->setText(station::qtext::FromBytes(value));
    } else {
        QLineEdit* setpoint = Field(station::commands::MotionFieldKey(*motion));
        // Throws for a text that is not a number: the field keeps its text
        // and nothing is sent.
        value = station::commands::SteppedSetpoint(
            station::qtext::ToBytes(setpoint->text()),
            station::commands::MotionStep(*motion, Tag(setpoint)), separator);
        setpoint->setText(station::qtext::FromBytes(value));
    }
    SendFrame(std::string(station::commands::MotionCode(*motion)) + "/" + value, true);
}

void TForm1::BtnStopKeyPress(QObject*, QChar& key) {
    const QString upper = QString(key).toUpper();
    if (upper.size() != 1 || upper[0].unicode() >= 0x80)
        return;
    if (const auto motion = station::commands::MotionForKey(static_cast<char>(upper[0].unicode())))
        BtnStopClick(ButtonOfMotion(*this, *motion));
}

bool TForm1::HandleAccelerator(QObject* target, const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool alt = mods & Qt::AltModifier;
    if (mods & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    // A plain letter is an access key only where it cannot be typed.
    if (!alt && qobject_cast<QAbstractButton*>(target) == nullptr)
        return false;
    const char letter = KeyLetter(event);
    if (letter == 0)
        return false;
    for (QPushButton* button :
         {BtnStop, BtnForward, BtnReconnect, BtnTurnLeft, BtnBackward, BtnTurnRight}) {
        if (!button->isEnabled() ||
            station::commands::AccessKey(button->text().toStdString()) != letter)
            continue;
        // Qt first asks the focus control whether it overrides a shortcut.
        // Claiming the key then keeps the caption's own mnemonic shortcut
        // (a delayed, animated click that also moves the focus) from firing;
        // the key press that follows performs the one click.
        if (event.type() == QEvent::ShortcutOverride)
            return true;
        button->click();
        return true;
    }
    return false;
}

void TForm1::PanelMouseMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    link_.BeginOperatorAction(); // the drag, up to its release, is one action
    PadDragging = true;
}

void TForm1::PanelMouseMouseMove(QObject*, Qt::KeyboardModifiers, int x, int y) {
    if (!PadDragging)
        return;
    QLineEdit* speed = Field("22");
    QLineEdit* turn = Field("23");
    speed->setText(
        QString::number(station::commands::PadSetpoint(y, PanelMouse->height(), Tag(speed))));
    turn->setText(
        QString::number(station::commands::PadSetpoint(x, PanelMouse->width(), Tag(turn))));
    PanelMouse->setCaption(speed->text() + QStringLiteral(", ") + turn->text());
    SendFrame("A2/" + station::qtext::ToBytes(speed->text()), false);
    SendFrame("A3/" + station::qtext::ToBytes(turn->text()), false);
}

// Every release ends the drag, whichever button and wherever the pointer:
// the pad receives the release of any button pressed on it, so a drag can
// never outlive the button that started it and leave the robot driving.
void TForm1::PanelMouseMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PadDragging = false;
    Field("22")->setText(QStringLiteral("0"));
    Field("23")->setText(QStringLiteral("0"));
    PanelMouse->setCaption(QStringLiteral("."));
    SendFrame("A0/0", false);
}
