// The text robot-session bode prints: one sweep's frequency table (CSV:
// frequency in Hz, the closed loop's magnitude in dB and phase in degrees,
// its coherence; one row per frequency) after '#' lines that say what was
// found, then the margins, each with its 1-sigma error or why it cannot be
// read.
#pragma once

#include "sweep/frequency_response.h"
#include "sweep/sweep_finder.h"

#include <string>

namespace station::sweep {

// `index` counts from 1 of `count` sweeps in the recording.
std::string BodeText(const FoundSweep& sweep, const FrequencyResponse& fr, int index, int count);

// "2.31 Hz +- 0.04", or "- (why)": a reading with its unit.
std::string ReadingText(const Reading& reading, const char* unit, int decimals);

} // namespace station::sweep
