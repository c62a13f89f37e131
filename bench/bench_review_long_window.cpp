// The review window on a long recording read through its index: the
// generated recording of bench_review_index (8 fields at 1 kHz for hours
// plus a tuning frame every second; 4 GB unless STATION_BENCH_INDEX_MB says
// otherwise, made once in this program's build folder and kept there),
// indexed first, then opened a second time in the real window (offscreen)
// with its 8 fields plotted. Measured in one run, each beside its limit:
// - the first view of that second opening, from Open to the first replot
//   (0.3 s);
// - the peak resident size while viewing (400 MB), and what the view holds
//   a sample of the file beyond what the window held before the opening;
// - the worst and median redraw over the path of bench_review_index:
//   zooming in on a point two fifths along to a second and out again, and
//   scrolling across the whole recording at views of 10 s, 10 min and a
//   quarter of it (8 ms): the rows' data from the store (PlotRows::Update:
//   the buckets, points, axes and captions, no paint), and the whole redraw
//   (that and ReplotNow's one paint).
// The viewing runs as a child of this program (--view), so that its peak is
// its own.
#include "dashboard/plot_rows.h"
#include "long_recording.h"
#include "offscreen_main.h"
#include "review/recording.h"
#include "review/recording_loader.h"
#include "review/review_index.h"
#include "review/review_window.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using station::dashboard::Micros;

std::string Self;

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

double RssNowMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

std::uint64_t FileMb() {
    const char* mb = std::getenv("STATION_BENCH_INDEX_MB");
    return mb != nullptr && std::atoll(mb) > 0 ? std::uint64_t(std::atoll(mb)) : 4096;
}

// --view FILE: the window opens FILE (its index already in the cache) and
// walks the path; prints first view s, worst and median redraw ms,
// redraws, peak MB, MB before the opening, samples, whether it read the
// index (1) or built it (0), worst and median data ms.
int ViewChild(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString path = QString::fromLocal8Bit(argv[2]);
    TForm1 form;
    ReviewWindow window(form.Context());
    window.resize(1400, 900);
    window.show();
    QCoreApplication::processEvents();
    const double before = RssNowMb();
    QElapsedTimer clock;
    clock.start();
    window.Open(path);
    while (window.IsLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    window.ReplotNow();
    const double firstView = double(clock.nsecsElapsed()) / 1e9;
    const station::review::Recording* r = window.RecordingOf(ReviewWindow::Run::A);
    if (r == nullptr || !window.Messages().isEmpty())
        return 1;
    const bool indexed = r->Index() != nullptr;
    for (const char* key : long_recording::kKeys)
        window.PlotField(QString::fromLatin1(key), true);
    QCoreApplication::processEvents();

    // Each redraw: the rows' data from the store (Update), then the whole
    // of ReplotNow (the data again, found unchanged, and the one paint a
    // redraw of the window makes).
    std::vector<double> ms, dataMs;
    auto timed = [&](Micros lo, Micros hi) {
        window.SetViewRange(lo, hi);
        QElapsedTimer t;
        t.start();
        window.Plots()->Update(lo, hi, 0, true);
        const double data = double(t.nsecsElapsed()) / 1e6;
        window.ReplotNow();
        dataMs.push_back(data);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    const Micros end = r->End();
    const Micros centre = end / 5 * 2;
    std::vector<Micros> spans;
    for (double span = double(end); span > 1e6; span /= 1.5)
        spans.push_back(Micros(span));
    for (const Micros span : spans)
        timed(centre - span / 2, centre + span / 2);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        timed(centre - *it / 2, centre + *it / 2);
    for (const Micros span : {Micros(10'000'000), Micros(600'000'000), end / 4}) {
        const Micros step = span / 10;
        for (Micros lo = 0; lo + span <= end && ms.size() < 4000;
             lo += std::max(step, (end - span) / 150))
            timed(lo, lo + span);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(dataMs.begin(), dataMs.end());
    std::printf("%f %f %f %zu %f %f %llu %d %f %f\n", firstView, ms.back(), ms[ms.size() / 2],
                ms.size(), PeakRssMb(), before, (unsigned long long)r->Samples(), indexed ? 1 : 0,
                dataMs.back(), dataMs[dataMs.size() / 2]);
    return 0;
}

bool RunChild(const std::string& path, const std::string& cache, std::vector<double>& out) {
    const std::string command = "XDG_CACHE_HOME='" + cache + "' QT_QPA_PLATFORM=offscreen '" +
                                Self + "' --view '" + path + "'";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    const int status = ::pclose(p);
    if (!read || status != 0)
        return false;
    out.clear();
    for (char* s = std::strtok(line, " \n"); s != nullptr; s = std::strtok(nullptr, " \n"))
        out.push_back(std::atof(s));
    return true;
}

void BM_ReviewWindowLong(benchmark::State& state) {
    const std::uint64_t mb = FileMb();
    const std::filesystem::path folder =
        std::filesystem::path(Self).parent_path() / "review_index_data";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / ("long_" + std::to_string(mb) + "mb.csv")).string();
    const std::string cache = (folder / "window_cache").string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || std::uint64_t(st.st_size) < mb * 1'000'000) {
        if (!long_recording::WriteRecording(path, mb * 1'000'000)) {
            state.SkipWithError("the recording could not be written");
            return;
        }
    }
    // The first opening's index, so that the window's is a second opening
    // (OpenIndex finds an index made for this state of the file and keeps it).
    station::review::LoadControl control;
    if (station::review::OpenIndex(path, cache + "/robot-station/index", control).index ==
        nullptr) {
        state.SkipWithError("the index could not be built");
        return;
    }
    std::vector<double> viewed;
    for (auto _ : state) {
        if (!RunChild(path, cache, viewed) || viewed.size() != 10 || viewed[7] != 1) {
            state.SkipWithError("the window could not view the recording from its index");
            return;
        }
    }
    state.counters["file_mb"] = double(std::filesystem::file_size(path)) / 1e6;
    state.counters["samples"] = viewed[6];
    state.counters["first_view_s"] = viewed[0];
    state.counters["first_view_limit_s"] = 0.3;
    state.counters["redraw_worst_ms"] = viewed[1];
    state.counters["redraw_median_ms"] = viewed[2];
    state.counters["redraws"] = viewed[3];
    state.counters["redraw_limit_ms"] = 8;
    state.counters["data_worst_ms"] = viewed[8];
    state.counters["data_median_ms"] = viewed[9];
    state.counters["view_rss_mb"] = viewed[4];
    state.counters["rss_before_mb"] = viewed[5];
    state.counters["rss_limit_mb"] = 400;
    state.counters["bytes_per_sample"] = (viewed[4] - viewed[5]) * 1048576.0 / viewed[6];
}
BENCHMARK(BM_ReviewWindowLong)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    Self = std::filesystem::absolute(argv[0]).string();
    if (argc == 3 && std::strcmp(argv[1], "--view") == 0)
        return ViewChild(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
