// The robot-station program, whole: what its main() runs.
#pragma once

namespace station::ui {

// Parses the command line, builds the main window and the hidden CCD window
// and runs the message loop until the station closes; returns the program's
// exit code. `argc` and `argv` must outlive the call (QApplication keeps
// them).
int RunStation(int& argc, char* argv[]);

} // namespace station::ui
