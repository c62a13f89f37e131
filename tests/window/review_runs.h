// Small recordings for the review's tests, written as the recorder writes
// them: a step run of field 02 at 100 Hz with its frames, a CCD scan's rows,
// and the greys a scan is drawn in, worked out by hand.
#pragma once

#include "ccd/ccd_plot.h"

#include <QColor>

#include <cstdio>
#include <string>

namespace review_runs {

inline const std::string kHeader = "time_s,direction,key,value,status\n";

// Field 02 at 100 Hz over `seconds`: 0, then `level` from the frame
// `payload` at `at` on; the state of 31 and 32 at the start; `earlier`
// another frame at 0.5 s when not empty.
inline std::string StepRun(double at, const std::string& payload, double level, double seconds,
                           const std::string& state31, const std::string& earlier = {}) {
    std::string text = kHeader + "0.000000,state,31," + state31 + ",ok\n0.000000,state,32,0.5,ok\n";
    char line[96];
    bool sent = false, sentEarlier = earlier.empty();
    for (int i = 0; i <= int(seconds * 100); ++i) {
        const double t = i / 100.0;
        if (!sentEarlier && t >= 0.5) {
            std::snprintf(line, sizeof line, "%.6f,tx,%s,%s,ok\n", 0.5,
                          earlier.substr(0, 2).c_str(), earlier.substr(3).c_str());
            text += line;
            sentEarlier = true;
        }
        if (!sent && t >= at) {
            std::snprintf(line, sizeof line, "%.6f,tx,%s,%s,ok\n", at, payload.substr(0, 2).c_str(),
                          payload.substr(3).c_str());
            text += line;
            sent = true;
        }
        std::snprintf(line, sizeof line, "%.6f,rx,02,%g,ok\n", t, t >= at ? level : 0.0);
        text += line;
    }
    return text;
}

// A CCD scan's rows at `t` seconds: a raw line at `level` but for a dark run
// at samples 60 to 69, its edges and centre there; `lost`: the deglitched
// line is floor from end to end.
inline std::string ScanRows(double t, int level, bool lost = false) {
    std::string raw, bits;
    for (int i = 1; i <= 128; ++i) {
        const bool line = i >= 60 && i <= 69;
        raw += std::to_string(line ? 0 : level) + (i < 128 ? "," : "");
        bits += std::string(line && !lost ? "0" : "1") + (i < 128 ? "," : "");
    }
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", t);
    const std::string at = time;
    return at + ",rx,71,\"" + raw + "\",ok\n" + at + ",rx,72,\"" + bits + "\",ok\n" + at +
           ",rx,73,\"" + bits + "\",ok\n" + at + ",rx,74,69,ok\n" + at + ",rx,75,60,ok\n" + at +
           ",rx,76,65,ok\n" + at + ",rx,78,2000,ok\n";
}

// The grey of a raw level against the full scale, rounded, and the same
// tinted for a row without a line, worked out by hand.
inline QRgb Grey(int level) {
    const int g = (level * 255 + station::ccd::kRawFullScale / 2) / station::ccd::kRawFullScale;
    return qRgb(g, g, g);
}
inline QRgb Tinted(int level) {
    const int g = qRed(Grey(level));
    return qRgb(g / 2 + 128, g / 2 + 128, g / 2);
}

} // namespace review_runs
