#include "sweep/bode_text.h"

#include <cstdio>

namespace station::sweep {

namespace {

std::string Format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

} // namespace

std::string ReadingText(const Reading& r, const char* unit, int decimals) {
    if (!r.value)
        return "- (" + r.reason + ")";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f %s +- %.*f", decimals, *r.value, unit, decimals,
                  r.sigma);
    return text;
}

std::string BodeText(const FoundSweep& sweep, const FrequencyResponse& fr, int index, int count) {
    const LoopKeys& keys = KeysOf(sweep.loop);
    std::string out;
    out += "# sweep " + std::to_string(index) + " of " + std::to_string(count) + ": " +
           std::string(keys.name) + " (" + std::string(keys.code) + "), " +
           Format("%.3f s to %.3f s, %.0f sends at %.1f per second",
                  static_cast<double>(sweep.start) * 1e-6, static_cast<double>(sweep.end) * 1e-6,
                  static_cast<double>(sweep.sends), sweep.rateHz) +
           "\n";
    out += "# tracked field " + std::string(keys.trackedKey) +
           (keys.outputKey.empty() ? std::string(", output not reported")
                                   : ", output " + std::string(keys.outputKey) +
                                         (fr.hasOutput ? "" : " (not in the recording)")) +
           "\n";
    if (!sweep.gains.empty())
        out += "# gains in effect: " + sweep.gains + "\n";
    if (sweep.cut)
        out += "# cut: the recording ends during this sweep; what it holds is analysed\n";
    if (!fr.error.empty()) {
        out += "# cannot be analysed: " + fr.error + "\n";
        return out;
    }
    out += Format("# %.0f segments of %.0f samples every %.4f s (Welch, Hann, 50 %% overlap)",
                  fr.segments, fr.segmentSamples, fr.interval) +
           "; coherence below 0.8 is never used for a margin\n";
    out += "frequency_hz,magnitude_db,phase_deg,coherence\n";
    for (const FrequencyPoint& p : fr.points)
        out += Format("%.4f,%.3f,%.2f,%.4f\n", p.hz, MagnitudeDb(p.t), PhaseDeg(p.t), p.coherence);
    out += sweep.loop == Loop::Angle
               ? "# margins of the loop gain L broken at the angle loop's output "
                 "(L = C_r / T_ru - 1; 1 + L = 0)\n"
               : "# margins of the loop gain L = T / (1 - T) (1 + L = 0)\n";
    const Margins& m = fr.margins;
    out += "# gain crossover: " + ReadingText(m.gainCrossoverHz, "Hz", 3) + "\n";
    out += "# phase margin: " + ReadingText(m.phaseMarginDeg, "deg", 1) + "\n";
    out += "# phase crossover: " + ReadingText(m.phaseCrossoverHz, "Hz", 3) + "\n";
    out += "# gain margin: " + ReadingText(m.gainMarginDb, "dB", 2) + "\n";
    out += "# -3 dB bandwidth: " + ReadingText(m.bandwidthHz, "Hz", 3) + "\n";
    return out;
}

} // namespace station::sweep
