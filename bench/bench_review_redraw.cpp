// Scrolling and zooming a 30-minute recording of 8 plotted fields at 1 kHz
// (14.4 M samples) in the review's rows: the time of each redraw, the
// decimation and QCustomPlot's replot included, its worst and median beside
// the 16 ms of a frame at 60 Hz. Scrolling moves a one-minute view by a
// tenth of it; zooming steps the wheel's factor in and out between ten
// seconds and the whole recording.
#include "dashboard/plot_layout.h"
#include "dashboard/plot_rows.h"
#include "offscreen_main.h"
#include "review/recording.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <qcustomplot.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using station::dashboard::Micros;

constexpr Micros kLength = 30 * 60 * 1'000'000LL;
const char* const kKeys[] = {"01", "02", "03", "04", "05", "06", "11", "24"};

const station::review::Recording& LongRecording() {
    static station::review::Recording* r = [] {
        auto* rec = new station::review::Recording;
        station::session::SessionRow row;
        row.direction = station::session::Direction::Rx;
        char text[32];
        for (Micros t = 0; t < kLength; t += 1000) {
            row.time = t;
            for (int k = 0; k < 8; ++k) {
                std::snprintf(text, sizeof text, "%.2f",
                              std::sin(double(t) * 1e-6 * (0.5 + k)) * (10 + k));
                row.key = kKeys[k];
                row.value = text;
                rec->Add(row);
            }
        }
        rec->Finish();
        return rec;
    }();
    return *r;
}

struct Figures {
    std::vector<double> ms;
    void Report(benchmark::State& state) {
        std::sort(ms.begin(), ms.end());
        state.counters["worst_ms"] = ms.empty() ? 0 : ms.back();
        state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
        state.counters["redraws"] = double(ms.size());
    }
};

template <class Views>
void Run(benchmark::State& state, Views views,
         const station::review::Recording& rec = LongRecording(), int keys = 8) {
    station::dashboard::PlotRows rows(const_cast<station::review::Recording&>(rec));
    station::dashboard::PlotLayout layout;
    for (int k = 0; k < keys; ++k)
        layout.Add(kKeys[k]);
    rows.resize(1400, keys * 110 + 60);
    rows.SetLayout(layout);
    rows.SetInteractive(true);
    rows.show();
    QCoreApplication::processEvents();
    rows.Plot()->replot(QCustomPlot::rpImmediateRefresh);
    Figures f;
    // A redraw as the review window makes it: Draw (the decimation, the
    // captions and QCustomPlot's replot into its buffers), then the paint
    // that the replot asked for, here at once. Each redraw is one replot.
    int replots = 0;
    QObject::connect(rows.Plot(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
    for (auto _ : state) {
        for (const auto& [lo, hi] : views()) {
            QElapsedTimer clock;
            clock.start();
            const int before = replots;
            rows.Draw(lo, hi, 0, true);
            rows.Plot()->repaint();
            f.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (replots != before + 1) {
                state.SkipWithError("a redraw was not one replot");
                return;
            }
            if (qEnvironmentVariableIsSet("REVIEW_BENCH_TRACE"))
                std::fprintf(stderr, "%.1f s view: %.2f ms\n", double(hi - lo) / 1e6, f.ms.back());
        }
    }
    f.Report(state);
}

void BM_ReviewScroll(benchmark::State& state) {
    Run(state, [] {
        std::vector<std::pair<Micros, Micros>> v;
        const Micros span = 60'000'000;
        for (Micros lo = 0; lo + span <= kLength && v.size() < 300; lo += span / 10)
            v.emplace_back(lo, lo + span);
        return v;
    });
}
BENCHMARK(BM_ReviewScroll)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReviewZoom(benchmark::State& state) {
    Run(state, [] {
        // The wheel's steps (0.85 a step) about the middle, out to the whole
        // recording and back in to ten seconds, twice.
        std::vector<std::pair<Micros, Micros>> v;
        const Micros centre = kLength / 2;
        for (int pass = 0; pass < 2; ++pass) {
            for (double span = 10e6; span < double(kLength); span /= 0.85)
                v.emplace_back(std::max<Micros>(0, centre - Micros(span / 2)),
                               std::min(kLength, centre + Micros(span / 2)));
            for (double span = double(kLength); span > 10e6; span *= 0.85)
                v.emplace_back(std::max<Micros>(0, centre - Micros(span / 2)),
                               std::min(kLength, centre + Micros(span / 2)));
        }
        return v;
    });
}
BENCHMARK(BM_ReviewZoom)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 1000 frames sent of 1 MB each, one a second, among 8 fields at 200
// samples a second: what a Stop waits for while such a recording is
// scrolled or zoomed is one redraw, its marker labels included.
constexpr Micros kMarkedLength = 1000 * 1'000'000LL;

const station::review::Recording& MarkedRecording() {
    static station::review::Recording* r = [] {
        auto* rec = new station::review::Recording;
        station::session::SessionRow row, sent;
        row.direction = station::session::Direction::Rx;
        sent.direction = station::session::Direction::Tx;
        sent.value.assign(1 << 20, 'x');
        char text[32];
        for (Micros t = 0; t < kMarkedLength; t += 5000) {
            row.time = t;
            for (int k = 0; k < 8; ++k) {
                std::snprintf(text, sizeof text, "%.2f", std::sin(double(t) * 1e-6 * (0.5 + k)));
                row.key = kKeys[k];
                row.value = text;
                rec->Add(row);
            }
            if (t % 1'000'000 == 500'000) {
                sent.time = t;
                sent.value[0] = char('0' + (t / 1'000'000) % 10);
                rec->Add(sent);
            }
        }
        rec->Finish();
        return rec;
    }();
    return *r;
}

void BM_ReviewMarkersScroll(benchmark::State& state) {
    Run(
        state,
        [] {
            // A 20 s view scrolled by 2 s (20 labels in view), then the whole
            // recording (all 1000 in view, merged), and back; then the
            // wheel's steps from 10 s out to the whole and back in.
            std::vector<std::pair<Micros, Micros>> v;
            const Micros span = 20'000'000;
            for (Micros lo = 0; lo + span <= 200'000'000; lo += span / 10)
                v.emplace_back(lo, lo + span);
            for (int i = 0; i < 10; ++i) {
                v.emplace_back(0, kMarkedLength);
                v.emplace_back(Micros(i) * 60'000'000, Micros(i) * 60'000'000 + span);
            }
            const Micros centre = kMarkedLength / 2;
            for (double s = 10e6; s < double(kMarkedLength); s /= 0.85)
                v.emplace_back(centre - Micros(s / 2), centre + Micros(s / 2));
            for (double s = double(kMarkedLength); s > 10e6; s *= 0.85)
                v.emplace_back(std::max<Micros>(0, centre - Micros(s / 2)),
                               std::min(kMarkedLength, centre + Micros(s / 2)));
            return v;
        },
        MarkedRecording(), 8);
}
BENCHMARK(BM_ReviewMarkersScroll)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksOffscreen(argc, argv);
}
