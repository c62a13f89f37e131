// The poll tick: every complete message the link has ready goes to the field
// its key names, to the CCD window after a threshold value, or to the log.
//
// Field texts and log lines are held back in telemetry_ and handed over when
// the tick ends, and whenever kLogLinesPerAppend log lines have piled up (see
// telemetry/telemetry_core.h for why nothing can tell).
#include "ccd/unit2.h"
#include "qtext/bytes_text.h"
#include "telemetry/telemetry_core.h"
#include "text/shown_text.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <array>
#include <optional>

using station::telemetry::ControlIndex;

namespace {

// The text as bytes, or nullopt when it holds a character beyond Latin-1.
std::optional<std::string> Latin1Bytes(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return std::nullopt;
    return station::qtext::ToBytes(text);
}

} // namespace

void TForm1::BuildTelemetryLookup() {
    // The controls FindControl searches, in the order it searches them.
    std::vector<std::string> names;
    telemetryTargets_.clear();
    for (QObject* child : children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control == nullptr)
            continue;
        names.push_back(station::qtext::ToBytes(control->objectName()));
        telemetryTargets_.push_back(qobject_cast<QLineEdit*>(control));
    }
    telemetry_.Build(names);
}

void TForm1::TimerTimer(QObject*) {
    using Clock = station::link::TcpClient::Clock;
    using Status = station::link::ReceivedLine::Status;
    // However the tick ends, what it held back reaches the window before
    // anything else can look.
    struct TickScope {
        TForm1& form;
        ~TickScope() { form.ApplyHeldTelemetry(); }
    };
    const auto budget = quietIntervalMs_ != 0 ? station::telemetry::kFloodTickBudget
                                              : station::telemetry::kTickBudget;
    station::link::ReadDeadline deadline(Clock::now() + budget,
                                         station::telemetry::kLinesPerClockLook);
    {
        TickScope scope{*this};
        // The link reads nothing once the deadline has passed. A rejected
        // line is counted and read past: ending the tick there would leave a
        // robot that sends line noise ever further behind.
        station::link::ReceivedLine line;
        for (link_.Receive(deadline, line); line.status != Status::None;
             link_.Receive(deadline, line)) {
            if (line.status == Status::Rejected)
                ++telemetry_.rejectedLines;
            else
                DispatchMessage(line.key, line.value);
        }
    }
    // A tick that used up its budget with bytes still waiting is followed by
    // the next after a short pause for what came meanwhile: the poll timer
    // itself, started again with the pause for its interval, so that every
    // tick stays a tick of the one timer and none can follow another without
    // the pause. The first tick that ends otherwise gives the timer back its
    // interval. Ticks run by hand (the poll timer stopped) are never followed.
    const bool flooded = Timer->isActive() && Clock::now() >= deadline.At() && LinkIsOpen() &&
                         TCPClient.PeekByte(0) != station::protocol::LineBuffer::Peek::Nothing;
    if (flooded) {
        if (quietIntervalMs_ == 0)
            quietIntervalMs_ = Timer->interval();
        Timer->start(static_cast<int>(station::telemetry::kFloodPause.count()));
    } else if (quietIntervalMs_ != 0) {
        if (Timer->isActive())
            Timer->start(quietIntervalMs_);
        else
            Timer->setInterval(quietIntervalMs_);
        quietIntervalMs_ = 0;
    }
}

void TForm1::DispatchMessage(std::string_view key, std::string_view value) {
    // The link has handed the message to the tap as it read it.
    const ControlIndex::Slot slot = telemetry_.index.Find(key);
    if (slot == ControlIndex::kNone) {
        telemetry_.log.AddReceive(key, value);
        if (telemetry_.log.Count() >= station::telemetry::kLogLinesPerAppend)
            ApplyHeldTelemetry();
        return;
    }
    QLineEdit* field = telemetryTargets_[slot];
    if (field == nullptr)
        return; // a control that is no text box has no text to take
    // A stale report of a setpoint just sent stays off its field.
    if (!commands_.Admits(key, value, station::commands::CommandState::Clock::now))
        return;
    station::telemetry::PendingFields& held = telemetry_.fields;
    if (!held.IsOpen(slot)) {
        // Neither flag can change within the tick: no event is handled in it.
        const bool accepts = field->isReadOnly() || QApplication::focusWidget() != field;
        const std::optional<std::string> text = Latin1Bytes(field->text());
        held.Open(slot, accepts,
                  text ? std::optional<std::string_view>(*text)
                       : std::optional<std::string_view>());
    }
    held.Offer(slot, value);
    if (slot == telemetry_.threshold && CheckBoxCCD->isChecked() && Form2 != nullptr)
        RedrawCcd();
}

void TForm1::RedrawCcd() {
    // Each drawer gets its field's text as it stands now: a value held back
    // in this tick, or the field's own text.
    auto currentText = [this](std::string_view key) {
        const ControlIndex::Slot slot = telemetry_.index.Find(key);
        if (slot == ControlIndex::kNone || telemetryTargets_[slot] == nullptr)
            return std::string();
        if (const auto held = telemetry_.fields.Replaced(slot))
            return std::string(*held);
        return station::qtext::ToBytes(telemetryTargets_[slot]->text());
    };
    for (const TForm2::PassStep& step : TForm2::kPass)
        (Form2->*step.draw)(currentText(step.key));
}

void TForm1::ApplyHeldTelemetry() noexcept {
    if (!telemetry_.log.Empty()) {
        // The tick's log lines in one append. Paragraph separators join them,
        // not '\n': a line ending in a carriage return would pair with a '\n'
        // into one break, where appending the lines one by one breaks twice.
        const std::string_view batch = telemetry_.log.Lines();
        QString lines = station::qtext::FromUtf8(batch);
        lines.replace(QChar('\n'), QChar(QChar::ParagraphSeparator));
        telemetry_.log.Clear();
        Log(lines);
    }
    // After the lines: a notice of the address follows what came before it.
    telemetry_.fields.Drain([this](ControlIndex::Slot slot, std::string_view text) {
        QLineEdit* field = telemetryTargets_[slot];
        const QString before = slot == telemetry_.address ? field->text() : QString();
        field->setText(station::qtext::FromBytes(text));
        if (slot == telemetry_.address && field->text() != before)
            NoteAddressChanged(before, field->text());
    });
}

void TForm1::NoteAddressChanged(const QString& before, const QString& after) noexcept {
    // As it may (a robot can report its address), but never unseen: the
    // next connect goes where the robot said.
    try {
        const auto shown = [](const QString& address) {
            return station::text::Cut(station::qtext::ToBytes(address),
                                      station::text::kLogValueChars);
        };
        notices_.Reset("address"); // every change is news
        notices_.Post("address", "the robot changed EditIP from " + shown(before) + " to " +
                                     shown(after) + "; the next connect goes there");
    } catch (...) {
    }
}
