// What a response is, before any of its measures is taken: nothing beyond
// the noise, a step, a transient that returns to its baseline, a growing or
// sustained swing, or a response still moving when the window ends; and the
// measures of a transient and of a swing, from the peaks of the smoothed
// response about its final level.
#include "tuning/series_math.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace station::tuning {

namespace {

// The settling band of a step, a fraction of the response.
constexpr double kBand = 0.02;
// The smallest peak a frequency or a decay is taken from, a fraction of the
// response.
constexpr double kPeakFloor = 0.1;
// A transient has returned once it stays within this fraction of its peak
// excursion about the final level.
constexpr double kReturnBand = 0.05;
// Peaks that shrink by less than this per cycle (or grow) are a swing that
// lasts, not one that dies out.
constexpr double kSustained = 0.9;

// The series no longer moves at the window's end: its last 20 % stays within
// `tolerance` of the final level.
bool SettledAtEnd(const AfterWindow& w, double tolerance) {
    const double size = w.yf - w.y0;
    for (std::size_t i = w.tailIndex; i < w.dev.size(); ++i)
        if (std::fabs(w.dev[i] - size) > tolerance)
            return false;
    return true;
}

// The index of the largest excursion from the baseline.
std::size_t LargestExcursion(const AfterWindow& w) {
    std::size_t ip = 0;
    for (std::size_t i = 1; i < w.dev.size(); ++i)
        if (std::fabs(w.dev[i]) > std::fabs(w.dev[ip]))
            ip = i;
    return ip;
}

// The time (s) of the last return into `band` about the final level, or
// nothing when the last sample is still outside it.
std::optional<double> ReturnTime(const AfterWindow& w, double band) {
    const double size = w.yf - w.y0;
    std::size_t lastOut = w.dev.size();
    for (std::size_t i = w.dev.size(); i-- > 0;)
        if (std::fabs(w.dev[i] - size) > band) {
            lastOut = i;
            break;
        }
    if (lastOut == w.dev.size())
        return Seconds(w.after.front().time) - w.t0;
    if (lastOut + 1 >= w.dev.size())
        return std::nullopt;
    // Interpolated between the last sample outside and the first inside.
    const double a = std::fabs(w.dev[lastOut] - size), b = std::fabs(w.dev[lastOut + 1] - size);
    const double ta = Seconds(w.after[lastOut].time), tb = Seconds(w.after[lastOut + 1].time);
    const double f = a == b ? 1.0 : std::clamp((a - band) / (a - b), 0.0, 1.0);
    return ta + f * (tb - ta) - w.t0;
}

// A frequency and a decay from a whole period at least: two peaks of one
// sign, three in all (the spacing of two is half a period of a response
// that need not be a sinusoid).
Value SwingHz(const Peaks& p) {
    if (p.count < 3 || !(p.firstHz > 0))
        return Value::Not(Reason::NoOscillation,
                          Detail::Of(QT_TRANSLATE_NOOP(
                              "Measures", "fewer than three peaks stand out of the noise")));
    return Value::Of(p.firstHz);
}

} // namespace

std::vector<Lobe> Lobes(std::span<const double> v, double level, double h) {
    std::vector<Lobe> lobes;
    Lobe open;
    double entry = 0; // the distance at which the open lobe began
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double d = v[i] - level;
        const int side = d > h ? 1 : d < -h ? -1 : 0;
        if (open.sign != 0 && side == -open.sign) {
            open.turned = open.extreme - entry > h;
            lobes.push_back(open);
            open = {};
        }
        if (open.sign == 0) {
            if (side == 0)
                continue;
            open = {side, std::fabs(d), i, false};
            entry = std::fabs(d);
            continue;
        }
        if (open.sign * d > open.extreme) {
            open.extreme = open.sign * d;
            open.at = i;
        }
    }
    if (open.sign != 0 && !v.empty()) {
        // Still open at the end: a peak only if the series came back from it.
        const double last = open.sign * (v.back() - level);
        open.turned = open.extreme - entry > h && open.extreme - last > h;
        lobes.push_back(open);
    }
    return lobes;
}

Peaks PeaksOf(const std::vector<Lobe>& lobes, Span s, double floor) {
    // A run of successive peaks: from the first of at least `floor` to the
    // first after it that is smaller or no peak (one left out between two
    // others would make their spacing a whole period, not half of one).
    std::vector<const Lobe*> peaks;
    for (const Lobe& l : lobes) {
        const bool counts = l.turned && l.extreme >= floor;
        if (counts)
            peaks.push_back(&l);
        else if (!peaks.empty())
            break;
    }
    Peaks p;
    p.count = peaks.size();
    if (peaks.size() < 2)
        return p;
    const double halves = static_cast<double>(peaks.size() - 1);
    const double first = Seconds(s[peaks.front()->at].time),
                 last = Seconds(s[peaks.back()->at].time);
    if (!(last > first))
        return {};
    p.hz = halves / (2 * (last - first));
    p.growthPerCycle = std::pow(peaks.back()->extreme / peaks.front()->extreme, 2 / halves);
    if (peaks.size() >= 3) {
        const double third = Seconds(s[peaks[2]->at].time);
        if (third > first) {
            p.firstHz = 1 / (third - first);
            p.firstRatio = peaks[2]->extreme / peaks.front()->extreme;
        }
    }
    return p;
}

void ShapeOf(const AfterWindow& w, ShapeMeasures& m) {
    const double size = w.yf - w.y0;
    const std::size_t ip = LargestExcursion(w);
    const double excursion = w.dev[ip];
    const double largest = std::max(std::fabs(excursion), std::fabs(size));
    const Value notTransient = Value::Not(Reason::NotThisShape);
    m.peakExcursion = m.timeToPeak = m.returnTime = m.decayRatio = notTransient;
    m.swingHz = m.growthPerCycle = notTransient;

    if (!(largest > w.threshold)) {
        m.shape = Shape::Flat;
        m.why = Value::Not(
            Reason::NoStep,
            Detail::Of(QT_TRANSLATE_NOOP("Measures", "level change %1 within 5 x the noise %2"),
                       {Format("%.4g", size), Format("%.4g", w.sigma)}));
        m.peakExcursion = m.timeToPeak = m.returnTime = m.decayRatio = m.swingHz =
            m.growthPerCycle = m.why;
        return;
    }

    // The peaks about the final level, with a hysteresis of half the
    // threshold: noise about a settled level opens no lobe. A swing that is
    // still there at the end swings about its middle, not about the mean of
    // its last 20 % (where it happened to be): its peaks are taken about
    // the window's mean, and the more of the two that stand out count.
    // Without noise, wiggles inside the settling band (2 % of the response)
    // are no peaks either.
    const double hysteresis = std::max(0.5 * w.threshold, kBand * largest);
    const std::vector<Lobe> lobes = Lobes(w.dev, size, hysteresis);
    // Peaks this far out of the smoothed noise are off by under a tenth;
    // those under a tenth of the response are where 20 samples a second
    // may miss a lobe that a denser series shows.
    const double clear = std::max(20 * w.smoothSigma, kPeakFloor * largest);
    const Peaks peaks = PeaksOf(lobes, w.after, clear);
    const bool settled = SettledAtEnd(w, std::max(w.threshold, 0.1 * largest));
    Peaks swing = peaks;
    if (!settled) {
        double middle = 0;
        for (const double d : w.dev)
            middle += d;
        middle /= static_cast<double>(w.dev.size());
        const Peaks about = PeaksOf(Lobes(w.dev, middle, hysteresis), w.after, clear);
        if (about.count > swing.count)
            swing = about;
    }
    const bool swinging = swing.count >= 2;

    if (!settled) {
        if (swinging && w.span * swing.hz < 2) {
            m.shape = Shape::NotSettled;
            m.why = Value::Not(
                Reason::WindowShort,
                Detail::Of(QT_TRANSLATE_NOOP("Measures",
                                             "window shorter than two periods of the ~%1 Hz swing"),
                           {Format("%.2g", swing.hz)}));
            m.swingHz = m.growthPerCycle = m.decayRatio = m.why;
            return;
        }
        if (swing.count >= 3 && swing.growthPerCycle >= kSustained) {
            m.shape = Shape::Swing;
            m.swingHz = Value::Of(swing.hz);
            m.growthPerCycle = Value::Of(swing.growthPerCycle);
            return;
        }
        m.shape = Shape::NotSettled;
        double off = 0;
        for (std::size_t i = w.tailIndex; i < w.dev.size(); ++i)
            off = std::max(off, std::fabs(w.dev[i] - size));
        m.why =
            Value::Not(Reason::NotSettled,
                       Detail::Of(QT_TRANSLATE_NOOP(
                                      "Measures", "up to %1 from its final level in the last 20 %"),
                                  {Format("%.4g", off)}));
        if (swinging) {
            m.swingHz = Value::Of(swing.hz);
            m.growthPerCycle = Value::Of(swing.growthPerCycle);
        }
        return;
    }

    // Settled: a step when the level moved and the largest excursion is no
    // more than twice the change (an overshoot of at most 100 %, what a
    // second-order step can have); otherwise a transient back to about
    // where it started.
    if (std::fabs(size) > w.threshold && std::fabs(excursion) <= 2 * std::fabs(size)) {
        m.shape = Shape::Step;
        m.swingHz = SwingHz(peaks);
        return;
    }
    m.shape = Shape::Transient;
    const Peak peak = RefinedPeak(w, ip);
    m.peakExcursion = Value::Of(peak.value);
    m.timeToPeak = Value::Time(peak.time - w.t0, w.interval);
    const double band = std::max(kReturnBand * std::fabs(excursion), 3 * w.smoothSigma);
    if (const std::optional<double> back = ReturnTime(w, band))
        m.returnTime = Value::Time(*back, w.interval);
    else
        m.returnTime = Value::Not(Reason::NotSettled,
                                  Detail::Of(QT_TRANSLATE_NOOP(
                                      "Measures", "outside +/- 5 % of the excursion at the end")));
    m.swingHz = SwingHz(peaks);
    m.decayRatio = m.swingHz.Ok() ? Value::Of(peaks.firstRatio) : m.swingHz;
}

} // namespace station::tuning
