// The 128-pixel line-scan (CCD) camera and its line detection.
//
// Pixel indices reported to the station are 1-based, pixel 1 at the left of
// the view. The floor is bright and the line dark, so a binarised sample is
// 1 for floor and 0 for line.
#pragma once

#include "rng.h"

#include <array>

namespace robotsim {

inline constexpr int kCcdPixels = 128;
inline constexpr int kCcdMaxLevel = 4095;
// Deviation 0 means the line is centred.
inline constexpr int kCcdCentre = 64;

using CcdLine = std::array<int, kCcdPixels>;

struct CcdSettings {
    double exposureMs = 10;
    int edgePixels = 4;   // excluded from the threshold and the line search
    int glitchPixels = 3; // 0/1 runs shorter than this are removed
    bool adaptive = true; // threshold from min/max; false: fixed mid-scale
    int minContrast = 400;
};

struct CcdResult {
    CcdLine raw{};
    CcdLine binary{};
    CcdLine deglitched{};
    int threshold = 0;
    bool lineSeen = false;
    // Edges of the line: first and last dark pixel. While the line is not
    // seen they keep the values of the last frame that saw it.
    int falling = kCcdCentre;
    int rising = kCcdCentre;
    int centre = kCcdCentre;
    int Deviation() const { return centre - kCcdCentre; }
};

// Turns raw levels into the binarised and deglitched lines and finds the
// line in them (the widest dark run inside the edge margins). `previous`
// supplies the edges to keep when no line is seen.
CcdResult ProcessScan(const CcdLine& raw, const CcdSettings& settings, const CcdResult& previous);

// Removes every run (of 0s or of 1s) shorter than `minRun` that has
// neighbours on both sides, by giving it its neighbours' value. Runs that
// touch either end are kept: a line half out of view must not vanish.
void Deglitch(CcdLine& line, int minRun);

// Raw levels of a scan of `reflectance` (0 black .. 1 white per pixel) with
// the given exposure: dark offset, lens fall-off towards both ends, sensor
// noise and the odd dust speck, saturated to 0..4095.
CcdLine Expose(const std::array<double, kCcdPixels>& reflectance, double exposureMs, Rng& rng);

} // namespace robotsim
