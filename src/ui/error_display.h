// The station's single error display: a modal message box with an error icon,
// the application's title as caption and one OK button. Its text is plain
// text, never rich text: error messages quote robot bytes, and a robot must
// not be able to draw in the box.
//
// The display shows what it is given, one box at a time: while one report
// is shown, a new one does not open. Which reports are shown at all (a fault
// of the poll tick that persists must not lock the operator out) is decided
// by the main window's report gate (notice/report_gate.h), not here.
//
// Esc in the box dismisses it and asks for Stop: the box holds the keyboard
// while it is up, and one key must always stop the robot.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace ErrorDisplay {

// The message as shown: a full stop is appended when the message is not empty
// and its last character has a code above that of the full stop.
std::string WithFullStop(std::string_view message);

// The text of an error as the operator is shown it (UTF-8, no full stop
// yet): the message, a quoted robot value in it cut where long
// (text/shown_text.h). `error` may be null (an object that is no error),
// which has the empty message.
std::string ReportText(const std::exception* error);

enum class Dismissal {
    NotShown, // another report was being shown
    Ok,       // the OK button, Enter, the close box
    Escape,   // Esc: the operator wants the robot stopped
};

// Shows `message` (UTF-8) with the full-stop rule applied and returns once
// the operator has dismissed it.
Dismissal Show(std::string_view message);

// Replaces the message box, for tests: `sink` receives the text that the box
// would show, and the report counts as dismissed with OK when the sink
// returns. Pass an empty function to restore the box. The display keeps no
// record of earlier reports either way; what is held back is the window's.
void SetSink(std::function<void(const QString&)> sink);

// True while a report is being shown.
bool IsShowing();

} // namespace ErrorDisplay
