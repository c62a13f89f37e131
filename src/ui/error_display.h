// The station's single error display: a modal message box with an error icon,
// the application's title as caption and one OK button.
//
// While one report is shown, a new one does not open (it is dropped): a link
// that fails on every poll tick must not pile boxes on top of each other.
// Nor does the report just dismissed reopen at once: the same message again
// within a few seconds of its box closing is dropped too.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace ErrorDisplay {

// The message as shown: a full stop is appended when the message is not empty
// and its last character has a code above that of the full stop.
std::string WithFullStop(std::string_view message);

// Shows `message` (wire bytes, Latin-1) with the full-stop rule applied.
void Show(std::string_view message);

// Replaces the message box, for tests: `sink` receives the text that the box
// would show. Pass an empty function to restore the box. Either way the
// display starts afresh (no report counts as just dismissed).
void SetSink(std::function<void(const QString&)> sink);

// True while a report is being shown.
bool IsShowing();

} // namespace ErrorDisplay
