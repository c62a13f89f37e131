#include "ccd_camera.h"

#include <algorithm>
#include <cmath>

namespace robotsim {

namespace {

constexpr double kDarkLevel = 100;
constexpr double kLevelPerMs = 380; // white floor, centre pixel
constexpr double kNoiseSigma = 30;
constexpr double kSpeckChance = 0.25; // per frame

} // namespace

CcdLine Expose(const std::array<double, kCcdPixels>& reflectance, double exposureMs, Rng& rng) {
    CcdLine raw{};
    const double half = (kCcdPixels - 1) / 2.0;
    for (int i = 0; i < kCcdPixels; ++i) {
        const double r = (i - half) / half;
        const double vignette = 1.0 - 0.35 * r * r;
        const double level = kDarkLevel + kLevelPerMs * exposureMs * reflectance[i] * vignette +
                             kNoiseSigma * rng.Gauss();
        raw[i] = static_cast<int>(std::lround(std::clamp(level, 0.0, double(kCcdMaxLevel))));
    }
    // A speck of dust darkens a single pixel: what the glitch filter is for.
    if (rng.Uniform() < kSpeckChance) {
        const int at = static_cast<int>(rng.Uniform() * kCcdPixels);
        raw[at] = static_cast<int>(raw[at] * 0.2);
    }
    return raw;
}

void Deglitch(CcdLine& line, int minRun) {
    if (minRun <= 1)
        return;
    // Collect runs first, then flip the short interior ones; flipping while
    // scanning would let one removal merge runs and hide the next glitch.
    struct Run {
        int begin, end;
    };
    std::array<Run, kCcdPixels> runs{};
    int count = 0;
    for (int i = 0; i < kCcdPixels;) {
        int j = i;
        while (j < kCcdPixels && line[j] == line[i])
            ++j;
        runs[count++] = {i, j};
        i = j;
    }
    for (int r = 1; r + 1 < count; ++r) {
        if (runs[r].end - runs[r].begin >= minRun)
            continue;
        const int value = line[runs[r - 1].begin];
        for (int i = runs[r].begin; i < runs[r].end; ++i)
            line[i] = value;
    }
}

CcdResult ProcessScan(const CcdLine& raw, const CcdSettings& settings, const CcdResult& previous) {
    CcdResult out;
    out.raw = raw;
    out.falling = previous.falling;
    out.rising = previous.rising;
    out.centre = previous.centre;

    // Keep at least two pixels to search even for absurd margins.
    const int margin = std::clamp(settings.edgePixels, 0, kCcdPixels / 2 - 1);
    const int first = margin, last = kCcdPixels - 1 - margin;
    const auto [lo, hi] = std::minmax_element(raw.begin() + first, raw.begin() + last + 1);
    const bool contrast = *hi - *lo >= settings.minContrast;
    if (settings.adaptive)
        out.threshold = (*lo + *hi) / 2;
    else
        out.threshold = (kCcdMaxLevel + 1) / 2;

    // Without contrast the adaptive threshold would only split noise: the
    // view is all floor.
    const bool allFloor = settings.adaptive && !contrast;
    for (int i = 0; i < kCcdPixels; ++i)
        out.binary[i] = (allFloor || raw[i] > out.threshold) ? 1 : 0;
    out.deglitched = out.binary;
    Deglitch(out.deglitched, settings.glitchPixels);

    if (!contrast)
        return out;
    int bestBegin = -1, bestLen = 0;
    for (int i = first; i <= last;) {
        if (out.deglitched[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j <= last && out.deglitched[j] == 0)
            ++j;
        if (j - i > bestLen) {
            bestLen = j - i;
            bestBegin = i;
        }
        i = j;
    }
    if (bestLen == 0)
        return out;
    out.lineSeen = true;
    out.falling = bestBegin + 1;
    out.rising = bestBegin + bestLen;
    out.centre = (out.falling + out.rising) / 2;
    return out;
}

} // namespace robotsim
