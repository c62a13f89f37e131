// The sweeps of a recording: every run of sends of A1, A2 or A3 at a steady
// rate for kMinSweepSeconds or more, whoever sent it, with what the analysis
// needs of the rows around it (the tracked field, the loop's output and the
// angle loop's gains in effect at its start).
//
// A run ends at a gap of more than four times its median interval between
// two of its sends (and at every gap over kMaxGap), and at a Stop (A0).
// The finder reads the rows one by one and keeps only the keys it needs.
#pragma once

#include "session/session_file.h"
#include "sweep/frequency_response.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace station::sweep {

inline constexpr double kMinSweepSeconds = 10;
inline constexpr std::int64_t kMaxGap = 250'000; // microseconds

struct FoundSweep {
    Loop loop = Loop::Angle;
    std::int64_t start = 0, end = 0; // first and last send, microseconds
    std::size_t sends = 0;
    double rateHz = 0; // sends per second over the run
    // The recording ends during the run (or within two intervals of its
    // last send): the sweep may have been cut.
    bool cut = false;
    SweepSeries series;
    // The angle loop's gains (fields 31-36) last reported or sent before the
    // start; nullopt where a needed one is missing.
    std::optional<AngleController> controller;
    std::string gains; // "31=40 32=0 ...", as found
};

class SweepFinder {
public:
    void Add(const session::SessionRow& row);
    // The runs found, in the order they started.
    std::vector<FoundSweep> Finish() const;

private:
    struct Send {
        std::int64_t time;
        double value;
    };
    std::map<std::string, std::vector<Send>, std::less<>> sends_; // by code
    std::vector<std::int64_t> stops_;
    std::map<std::string, std::vector<TimedValue>, std::less<>> reports_; // by key
    std::int64_t lastRow_ = 0;
};

// The sweeps of the recording at `path`, read through; `error` says why the
// file could not be read whole (the sweeps found before the error are kept).
struct RecordingSweeps {
    std::vector<FoundSweep> sweeps;
    std::string error;
};
RecordingSweeps FindSweepsIn(const std::string& path);

} // namespace station::sweep
