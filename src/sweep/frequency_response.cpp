#include "sweep/frequency_response.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace station::sweep {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMinGrid = 64;
constexpr int kWantedSegments = 16;
constexpr int kMaxSegment = 1 << 16;
// The most grid points one analysis takes (about 3 h at 200 reports a
// second): three series of doubles, 48 MB.
constexpr double kMaxGrid = 2e6;

double Wrap180(double deg) {
    deg = std::fmod(deg, 360.0);
    if (deg > 180)
        deg -= 360;
    else if (deg <= -180)
        deg += 360;
    return deg;
}

std::string Hz(double f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g Hz", f);
    return text;
}

// The median interval between samples, microseconds.
double MedianInterval(const std::vector<TimedValue>& s) {
    std::vector<std::int64_t> d;
    d.reserve(s.size());
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i].time > s[i - 1].time)
            d.push_back(s[i].time - s[i - 1].time);
    if (d.empty())
        return 0;
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
    return static_cast<double>(d[d.size() / 2]);
}

// Samples of `s` at t0 + i dt, i < m: held (the last value at or before
// each instant, the first before it) or interpolated linearly.
std::vector<double> OnGrid(const std::vector<TimedValue>& s, double t0, double dt, int m,
                           bool hold) {
    std::vector<double> out(static_cast<std::size_t>(m));
    std::size_t j = 0;
    for (int i = 0; i < m; ++i) {
        const double t = t0 + i * dt;
        while (j + 1 < s.size() && static_cast<double>(s[j + 1].time) <= t)
            ++j;
        double v = s[j].value;
        if (!hold && j + 1 < s.size() && static_cast<double>(s[j].time) <= t) {
            const double ta = static_cast<double>(s[j].time),
                         tb = static_cast<double>(s[j + 1].time);
            if (tb > ta)
                v += (s[j + 1].value - v) * (t - ta) / (tb - ta);
        }
        out[static_cast<std::size_t>(i)] = v;
    }
    return out;
}

double RandomError(double coherence, int segments) {
    if (!(coherence > 0) || segments <= 0)
        return INFINITY;
    return std::sqrt(std::max(0.0, 1 - coherence)) /
           (std::sqrt(coherence) * std::sqrt(2.0 * segments));
}

bool Usable(const FrequencyPoint& p) {
    return p.hasLoop && p.loopCoherence >= kMinCoherence && std::isfinite(std::abs(p.loop));
}

// Where, between a and b, log f reaches the fraction `frac`.
double LogBetween(double fa, double fb, double frac) {
    return std::exp(std::log(fa) + frac * (std::log(fb) - std::log(fa)));
}

void GainCrossover(const std::vector<FrequencyPoint>& p, Margins& m) {
    bool crossedAnywhere = false, above = false, below = false, anyUsable = false;
    double nearHz = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (!p[i].hasLoop || !p[i + 1].hasLoop)
            continue;
        const double a = MagnitudeDb(p[i].loop), b = MagnitudeDb(p[i + 1].loop);
        if (!((a >= 0) != (b >= 0)))
            continue;
        const double frac = a / (a - b);
        const double hz = LogBetween(p[i].hz, p[i + 1].hz, frac);
        if (!Usable(p[i]) || !Usable(p[i + 1])) {
            if (!crossedAnywhere)
                nearHz = hz;
            crossedAnywhere = true;
            continue;
        }
        const double pa = PhaseDeg(p[i].loop);
        const double step = Wrap180(PhaseDeg(p[i + 1].loop) - pa);
        const double margin = Wrap180(180 + pa + frac * step);
        if (m.phaseMarginDeg.value && *m.phaseMarginDeg.value <= margin)
            continue;
        const double error = p[i].errorL + frac * (p[i + 1].errorL - p[i].errorL);
        const double slope =
            std::fabs((std::log(std::abs(p[i + 1].loop)) - std::log(std::abs(p[i].loop))) /
                      (std::log(p[i + 1].hz) - std::log(p[i].hz)));
        m.gainCrossoverHz = {hz, slope > 0 ? hz * error / slope : INFINITY, {}};
        m.phaseMarginDeg = {margin, error * 180 / kPi, {}};
    }
    if (m.gainCrossoverHz.value)
        return;
    for (const FrequencyPoint& q : p)
        if (Usable(q)) {
            anyUsable = true;
            (std::abs(q.loop) >= 1 ? above : below) = true;
        }
    std::string why;
    if (crossedAnywhere)
        why = "coherence below 0.8 at the gain crossover (near " + Hz(nearHz) + ")";
    else if (!anyUsable)
        why = "coherence below 0.8 throughout the band";
    else if (above && !below)
        why = "no gain crossover in the band (|L| above 0 dB throughout)";
    else
        why = "no gain crossover in the band (|L| below 0 dB throughout)";
    m.gainCrossoverHz.reason = m.phaseMarginDeg.reason = why;
}

void PhaseCrossover(const std::vector<FrequencyPoint>& p, Margins& m) {
    bool crossedAnywhere = false, anyUsable = false;
    double nearHz = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (!p[i].hasLoop || !p[i + 1].hasLoop)
            continue;
        const double a = PhaseDeg(p[i].loop);
        const double step = Wrap180(PhaseDeg(p[i + 1].loop) - a);
        const double b = a + step;
        // The odd multiple of 180 degrees the phase passes, if it passes one.
        double c = 0;
        if ((a - 180) * (b - 180) <= 0 && a != b)
            c = 180;
        else if ((a + 180) * (b + 180) <= 0 && a != b)
            c = -180;
        else
            continue;
        const double frac = (c - a) / (b - a);
        const double hz = LogBetween(p[i].hz, p[i + 1].hz, frac);
        if (!Usable(p[i]) || !Usable(p[i + 1])) {
            if (!crossedAnywhere)
                nearHz = hz;
            crossedAnywhere = true;
            continue;
        }
        const double da = MagnitudeDb(p[i].loop), db = MagnitudeDb(p[i + 1].loop);
        const double margin = -(da + frac * (db - da));
        if (m.gainMarginDb.value && std::fabs(*m.gainMarginDb.value) <= std::fabs(margin))
            continue;
        const double error = p[i].errorL + frac * (p[i + 1].errorL - p[i].errorL);
        const double slope =
            std::fabs(step * kPi / 180 / (std::log(p[i + 1].hz) - std::log(p[i].hz)));
        m.phaseCrossoverHz = {hz, slope > 0 ? hz * error / slope : INFINITY, {}};
        m.gainMarginDb = {margin, 20 / std::log(10.0) * error, {}};
    }
    if (m.gainMarginDb.value)
        return;
    for (const FrequencyPoint& q : p)
        anyUsable = anyUsable || Usable(q);
    std::string why;
    if (crossedAnywhere)
        why = "coherence below 0.8 at the phase crossover (near " + Hz(nearHz) + ")";
    else if (!anyUsable)
        why = "coherence below 0.8 throughout the band";
    else
        why = "no phase crossover in the band (the phase of L never reaches -180 degrees)";
    m.phaseCrossoverHz.reason = m.gainMarginDb.reason = why;
}

void Bandwidth(const std::vector<FrequencyPoint>& p, Margins& m) {
    const double limit = -20 * std::log10(std::sqrt(2.0));
    const FrequencyPoint* prev = nullptr;
    for (const FrequencyPoint& q : p) {
        if (q.coherence < kMinCoherence) {
            prev = nullptr;
            continue;
        }
        const double db = MagnitudeDb(q.t);
        if (prev == nullptr && db < limit && !m.bandwidthHz.value) {
            // The first coherent frequency already below: nothing to read.
            m.bandwidthHz.reason =
                "|T| below -3 dB at the lowest coherent frequency (" + Hz(q.hz) + ")";
            return;
        }
        if (prev != nullptr) {
            const double dp = MagnitudeDb(prev->t);
            if (dp >= limit && db < limit) {
                const double frac = (dp - limit) / (dp - db);
                const double hz = LogBetween(prev->hz, q.hz, frac);
                const double error = prev->errorT + frac * (q.errorT - prev->errorT);
                const double slope =
                    std::fabs((std::log(std::abs(q.t)) - std::log(std::abs(prev->t))) /
                              (std::log(q.hz) - std::log(prev->hz)));
                m.bandwidthHz = {hz, slope > 0 ? hz * error / slope : INFINITY, {}};
                return;
            }
        }
        prev = &q;
    }
    bool any = false;
    for (const FrequencyPoint& q : p)
        any = any || q.coherence >= kMinCoherence;
    m.bandwidthHz.reason = any ? "|T| stays above -3 dB where the coherence is 0.8 or more"
                               : "coherence below 0.8 throughout the band";
}

} // namespace

std::complex<double> AngleController::SetpointPath(double hz) const {
    const std::complex<double> s(0, 2 * kPi * hz);
    std::complex<double> c = p + i / s;
    if (derivativeOfError)
        c += d * s;
    return -ratio * c;
}

bool IntervalTooLong(double intervalMs, double fMaxHz) {
    // A robot that streams as fast as it can (an interval of 0 or 1 ms) is
    // never too slow.
    return intervalMs > 1 && intervalMs * 1e-3 * fMaxHz * 4 > 1;
}

int IntervalForBand(double fMaxHz) {
    if (!(fMaxHz > 0))
        return 1;
    return static_cast<int>(std::max(1.0, std::floor(250 / fMaxHz)));
}

double PhaseDeg(std::complex<double> z) {
    return std::arg(z) * 180 / kPi;
}

double MagnitudeDb(std::complex<double> z) {
    return 20 * std::log10(std::abs(z));
}

Margins ReadMargins(const std::vector<FrequencyPoint>& points) {
    Margins m;
    GainCrossover(points, m);
    PhaseCrossover(points, m);
    Bandwidth(points, m);
    return m;
}

FrequencyResponse Analyse(const SweepSeries& series, const AnalysisOptions& options) {
    FrequencyResponse out;
    out.loop = series.loop;
    out.hasOutput = !series.output.empty();
    if (series.sent.size() < 2 || series.tracked.size() < 2) {
        out.error = "too few values sent or reported";
        return out;
    }
    const double step = MedianInterval(series.tracked);
    if (!(step > 0)) {
        out.error = "the tracked field's reports carry no time";
        return out;
    }
    double t0 =
        static_cast<double>(std::max(series.sent.front().time, series.tracked.front().time));
    // The last value sent (the put-back) is held: the response to the
    // sweep's end, up to kResponseTail after it, is part of the sweep.
    double t1 = static_cast<double>(
        std::min(series.sent.back().time + kResponseTail, series.tracked.back().time));
    if (out.hasOutput) {
        t0 = std::max(t0, static_cast<double>(series.output.front().time));
        t1 = std::min(t1, static_cast<double>(series.output.back().time));
    }
    const double span = t1 - t0;
    if (span / step > kMaxGrid) {
        out.error = "the sweep is too long for one analysis: more than 2,000,000 reports";
        return out;
    }
    const int m = span > 0 ? static_cast<int>(span / step) + 1 : 0;
    if (m < kMinGrid) {
        out.error = "the sweep is too short: fewer than 64 reports while values were sent";
        return out;
    }
    int n = options.segmentSamples;
    if (n == 0) {
        n = 16;
        while (n * 2 <= kMaxSegment && (m - 2 * n) / n + 1 >= kWantedSegments)
            n *= 2;
    }
    if (n < 16 || (n & (n - 1)) != 0 || n > m) {
        out.error = "the segment length must be a power of two of 16 samples or more, at most "
                    "the sweep's length";
        return out;
    }
    const double dt = step * 1e-6;
    const std::vector<double> r = OnGrid(series.sent, t0, step, m, true);
    const std::vector<double> y = OnGrid(series.tracked, t0, step, m, false);
    const std::vector<double> u =
        out.hasOutput ? OnGrid(series.output, t0, step, m, false) : std::vector<double>{};
    const CrossSpectra s = Welch(r, y, u, n, dt);
    out.segments = s.segments;
    out.segmentSamples = n;
    out.interval = dt;
    out.span = (m - 1) * dt;

    double strongest = 0;
    for (double v : s.rr)
        strongest = std::max(strongest, v);
    const bool angle = series.loop == Loop::Angle;
    if (angle && !out.hasOutput)
        out.loopReason = "the robot does not report the angle loop's output (field 11)";
    else if (angle && !options.controller)
        out.loopReason = "the angle loop's gains in effect are not known";
    for (std::size_t k = 0; k < s.frequency.size(); ++k) {
        const double f = s.frequency[k];
        const bool inBand = options.fMax > 0 ? (f >= options.fMin && f <= options.fMax)
                                             : s.rr[k] >= 1e-3 * strongest;
        if (!inBand || !(s.rr[k] > 0))
            continue;
        FrequencyPoint p;
        p.hz = f;
        p.t = s.ry[k] / s.rr[k];
        p.coherence = s.yy[k] > 0 ? std::norm(s.ry[k]) / (s.rr[k] * s.yy[k]) : 0;
        p.errorT = RandomError(p.coherence, s.segments);
        if (out.hasOutput) {
            p.tru = s.ru[k] / s.rr[k];
            p.coherenceRu = s.uu[k] > 0 ? std::norm(s.ru[k]) / (s.rr[k] * s.uu[k]) : 0;
            p.plant = s.ry[k] / s.ru[k];
            p.direct = s.uu[k] > 0 ? s.uy[k] / s.uu[k] : std::complex<double>{};
        }
        if (!angle) {
            p.loop = p.t / (1.0 - p.t);
            p.loopCoherence = p.coherence;
            p.errorL = p.errorT / std::abs(1.0 - p.t);
            p.hasLoop = true;
        } else if (out.loopReason.empty()) {
            const std::complex<double> cr = options.controller->SetpointPath(f);
            p.loop = cr / p.tru - 1.0;
            p.loopCoherence = p.coherenceRu;
            p.errorL =
                RandomError(p.coherenceRu, s.segments) * std::abs(1.0 + p.loop) / std::abs(p.loop);
            p.hasLoop = true;
        }
        out.points.push_back(p);
    }
    if (out.points.empty()) {
        out.error = "no frequency in the band";
        return out;
    }
    out.margins = ReadMargins(out.points);
    if (!out.loopReason.empty()) {
        Margins& mm = out.margins;
        for (Reading* r :
             {&mm.gainCrossoverHz, &mm.phaseMarginDeg, &mm.phaseCrossoverHz, &mm.gainMarginDb})
            *r = {std::nullopt, 0, out.loopReason};
    }
    return out;
}

} // namespace station::sweep
