// Memory: peak resident size of the station with the dashboard open and
// eight fields plotted, after ten minutes of each at 1 kHz (4.8 M samples,
// parsed from their texts as the tap hands them over), the dashboard
// redrawing once a second of that time. A program of its own, so that the
// peak is the dashboard's and not another benchmark's.
#include "dashboard/dashboard_feed.h"
#include "dashboard/dashboard_window.h"
#include "offscreen_main.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

namespace {

using station::dashboard::Micros;

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void BM_DashboardPeakRss(benchmark::State& state) {
    constexpr Micros kHistory = 10 * 60 * 1'000'000;
    constexpr Micros kPeriod = 1000; // 1 kHz
    TForm1 form;
    station::dashboard::Feed feed;
    DashboardWindow window(form.Context(), feed);
    window.resize(1400, 900);
    window.SetPlotted({"01", "02", "03", "04", "05", "06", "11", "24"});
    window.SetHistoryMinutes(10);
    window.show();
    QCoreApplication::processEvents();
    window.Redraw();
    const double before = PeakRssMb();
    std::vector<std::string> keys{"01", "02", "03", "04", "05", "06", "11", "24"};
    std::size_t kept = 0;
    for (auto _ : state) {
        const Micros start = form.Tap().Now() - kHistory;
        for (Micros t = 0; t < kHistory; t += kPeriod) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", double(t % 90'001) / 1000.0 - 45.0);
            for (const std::string& key : keys)
                feed.OnTapEvent(
                    {station::session::TapEvent::Kind::Received, start + t, key, text, {}});
            if (t % 1'000'000 == 0) {
                window.Redraw();
                QCoreApplication::processEvents();
            }
        }
        window.Redraw();
        for (const std::string& key : keys)
            kept += feed.Find(key)->Size();
    }
    state.counters["samples_kept"] = double(kept);
    state.counters["rss_before_mb"] = before;
    state.counters["rss_peak_mb"] = PeakRssMb();
}
BENCHMARK(BM_DashboardPeakRss)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    return RunBenchmarksOffscreen(argc, argv);
}
