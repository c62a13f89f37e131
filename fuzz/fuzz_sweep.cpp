// The sweeps of a recording and their analysis on arbitrary text read as a
// session file: nothing crashes or throws, every sweep found keeps its own
// rules (10 s or more, in time order, at least two sends), every frequency
// is finite and positive and every coherence within 0..1, and every margin
// without a value says why.
#include "session/session_file.h"
#include "sweep/bode_text.h"
#include "sweep/frequency_response.h"
#include "sweep/sweep_finder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(const station::sweep::Reading& r) {
    if (!r.value && r.reason.empty())
        std::abort();
    if (r.value && !std::isfinite(*r.value))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace station;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const session::ReadResult read = session::ReadSession(text);
    sweep::SweepFinder finder;
    for (const session::SessionRow& row : read.rows)
        finder.Add(row);
    const std::vector<sweep::FoundSweep> found = finder.Finish();
    int index = 0;
    for (const sweep::FoundSweep& s : found) {
        ++index;
        if (s.sends < 2 || s.series.sent.size() != s.sends || s.end - s.start < 10'000'000)
            std::abort();
        sweep::AnalysisOptions options;
        options.controller = s.controller;
        const sweep::FrequencyResponse fr = sweep::Analyse(s.series, options);
        for (const sweep::FrequencyPoint& p : fr.points) {
            if (!(std::isfinite(p.hz) && p.hz > 0))
                std::abort();
            if (std::isfinite(p.coherence) && (p.coherence < 0 || p.coherence > 1 + 1e-9))
                std::abort();
        }
        if (fr.error.empty()) {
            const sweep::Margins& m = fr.margins;
            for (const sweep::Reading* r : {&m.gainCrossoverHz, &m.phaseMarginDeg,
                                            &m.phaseCrossoverHz, &m.gainMarginDb, &m.bandwidthHz})
                Check(*r);
        }
        if (sweep::BodeText(s, fr, index, static_cast<int>(found.size())).empty())
            std::abort();
    }
    return 0;
}
