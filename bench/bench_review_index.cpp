// The review's index of a long recording: a generated recording of 8
// fields at 1 kHz for hours plus a tuning frame every second (4 GB; the
// size in MB is STATION_BENCH_INDEX_MB, made once in this program's build
// folder and kept there for the next run, never in the source tree).
// Measured in one run, each beside its limit:
// - the time to read the file once (the floor: pread(2) into one buffer in
//   8 MiB pieces, as the index's scan reads its blocks, the page cache warm
//   from a read just before), and the indexing time against 3 x that floor;
// - the peak resident size while indexing and while viewing (400 MB);
// - the first view of a second opening, from OpenIndex to the 8 rows'
//   points of the whole recording (0.3 s);
// - the worst and median redraw over a scripted path of zooming in and out
//   and scrolling (8 ms): a redraw takes, for each of the 8 rows, the
//   blocks in view from the pyramid (or the samples, when few) and makes
//   the polyline's points, as the rows' drawing does before painting, and
//   then releases the pages it mapped (RecordingIndex::ReleasePages).
// - two cursors' figures for the 8 rows (Δt, Δ, and the count, extremes
//   and mean between them: ReadTwoCursors on the recording read from its
//   index), worst over cursors from a second to the whole recording apart
//   (8 ms), beside the same figures made by reading every sample between
//   the cursors a whole recording apart, as before the pyramid kept sums.
// Indexing, viewing and the cursors each run as a child of this program
// (--index, --view, --cursors), so that each peak is its own.
#include "dashboard/cursor_readout.h"
#include "long_recording.h"
#include "review/recording.h"
#include "review/recording_loader.h"
#include "review/review_index.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using station::dashboard::Micros;
using Clock = std::chrono::steady_clock;

using long_recording::kKeys;
using long_recording::WriteRecording;
constexpr std::size_t kColumns = 1400; // the plot's width in pixels

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::uint64_t FileMb() {
    const char* mb = std::getenv("STATION_BENCH_INDEX_MB");
    return mb != nullptr && std::atoll(mb) > 0 ? std::uint64_t(std::atoll(mb)) : 4096;
}

// The file read once into a buffer, as cat would and as the index's scan
// reads its blocks (pread, 8 MiB at a time): the floor for any reader of it.
double CatSeconds(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    std::vector<char> buf(8 << 20);
    const auto start = Clock::now();
    std::uint64_t sum = 0;
    off_t offset = 0;
    for (ssize_t n; (n = ::pread(fd, buf.data(), buf.size(), offset)) > 0; offset += n)
        sum += std::uint64_t(buf[std::size_t(n) - 1]);
    const double s = SecondsSince(start);
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    return s;
}

// One redraw's data: the polyline points of the 8 rows for [lo, hi].
std::size_t Redraw(const station::review::RecordingIndex& index, Micros lo, Micros hi,
                   std::vector<station::dashboard::Sample>& points) {
    std::size_t total = 0;
    for (const char* key : kKeys) {
        const station::review::IndexedField* f = index.Field(key);
        if (f == nullptr)
            continue;
        points.clear();
        const auto blocks = f->InView(lo, hi, kColumns);
        if (blocks.empty()) {
            f->Read(f->LowerBound(lo), f->LowerBound(hi + 1), points);
        } else {
            for (const station::review::IndexBlock& b : blocks) {
                points.push_back({b.t0, b.min});
                points.push_back({b.t1, b.max});
            }
        }
        total += points.size();
    }
    return total;
}

// --index FILE ROOT: builds the index; prints seconds and peak MB.
int IndexChild(const std::string& path, const std::string& root) {
    station::review::LoadControl control;
    const auto start = Clock::now();
    const station::review::IndexResult r = station::review::OpenIndex(path, root, control);
    const double s = SecondsSince(start);
    if (r.index == nullptr || !r.built)
        return 1;
    std::printf("%f %f %llu\n", s, PeakRssMb(), (unsigned long long)r.index->Samples());
    return 0;
}

// --view FILE ROOT: a second opening, its first view and the scripted
// path; prints first view s, worst and median redraw ms, redraws, peak MB.
int ViewChild(const std::string& path, const std::string& root) {
    station::review::LoadControl control;
    std::vector<station::dashboard::Sample> points;
    const auto start = Clock::now();
    const station::review::IndexResult r = station::review::OpenIndex(path, root, control);
    if (r.index == nullptr || r.built)
        return 1;
    const Micros end = r.index->End();
    benchmark::DoNotOptimize(Redraw(*r.index, 0, end, points));
    const double firstView = SecondsSince(start);

    std::vector<double> ms;
    auto timed = [&](Micros lo, Micros hi) {
        const auto t = Clock::now();
        benchmark::DoNotOptimize(Redraw(*r.index, lo, hi, points));
        r.index->ReleasePages();
        ms.push_back(SecondsSince(t) * 1e3);
    };
    // Zooming in on a point two fifths along, to a second, and out again.
    const Micros centre = end / 5 * 2;
    std::vector<Micros> spans;
    for (double span = double(end); span > 1e6; span /= 1.5)
        spans.push_back(Micros(span));
    for (const Micros span : spans)
        timed(centre - span / 2, centre + span / 2);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        timed(centre - *it / 2, centre + *it / 2);
    // Scrolling across the whole recording a tenth of the view at a time,
    // at views of 10 s, 10 min and a quarter of it.
    for (const Micros span : {Micros(10'000'000), Micros(600'000'000), end / 4}) {
        const Micros step = span / 10;
        for (Micros lo = 0; lo + span <= end && ms.size() < 4000;
             lo += std::max(step, (end - span) / 150))
            timed(lo, lo + span);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%f %f %f %zu %f\n", firstView, sorted.back(), sorted[sorted.size() / 2],
                sorted.size(), PeakRssMb());
    return 0;
}

// --cursors FILE ROOT: two cursors' figures for the 8 fields, from the
// pyramid, over cursor pairs from a second to the whole recording apart,
// each set followed by the pages released (as a redraw's); then the same
// figures made from every sample between the cursors at the two ends.
// Prints worst and median ms, pairs, and seconds of the samples' way.
int CursorsChild(const std::string& path, const std::string& root) {
    station::review::LoadControl control;
    station::review::IndexResult r = station::review::OpenIndex(path, root, control);
    if (r.index == nullptr || r.built)
        return 1;
    const Micros end = r.index->End();
    const std::unique_ptr<station::review::Recording> recording =
        station::review::Recording::OnIndex(std::move(r.index));
    std::vector<std::pair<Micros, Micros>> pairs = {{0, end}, {end / 10, end / 10 * 9}};
    std::uint64_t seed = 1;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const Micros a = Micros((seed >> 11) % std::uint64_t(end));
        const Micros span = Micros(1'000'000 * std::pow(double(end) / 1e6, double(i % 10) / 9));
        pairs.push_back({a, std::min(end, a + span)});
    }
    std::vector<double> ms;
    double sink = 0;
    for (const auto& [a, b] : pairs) {
        const auto t = Clock::now();
        for (const char* key : kKeys)
            if (const auto reading = station::dashboard::ReadTwoCursors(*recording, key, a, b))
                sink += reading->between.mean + double(reading->between.count);
        recording->Index()->ReleasePages();
        ms.push_back(SecondsSince(t) * 1e3);
    }
    // The samples' way, for the whole recording between the cursors.
    const auto t = Clock::now();
    std::vector<station::dashboard::Sample> samples;
    for (const char* key : kKeys) {
        const station::review::IndexedField& f = *recording->Index()->Field(key);
        long double sum = 0;
        double lo = 0, hi = 0;
        for (std::uint64_t at = 0; at < f.Size(); at += 1 << 16) {
            samples.clear();
            f.Read(at, std::min(f.Size(), at + (1 << 16)), samples);
            for (const station::dashboard::Sample& x : samples) {
                lo = std::min(lo, x.v);
                hi = std::max(hi, x.v);
                sum += x.v;
            }
        }
        sink += double(sum) + lo + hi;
        recording->Index()->ReleasePages();
    }
    const double samplesWay = SecondsSince(t);
    benchmark::DoNotOptimize(sink);
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%f %f %zu %f\n", sorted.back(), sorted[sorted.size() / 2], sorted.size(),
                samplesWay);
    return 0;
}

std::string Self;

bool RunChild(const std::string& mode, const std::string& path, const std::string& root,
              std::vector<double>& out) {
    const std::string command = "'" + Self + "' " + mode + " '" + path + "' '" + root + "'";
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

void BM_ReviewIndexLong(benchmark::State& state) {
    const std::uint64_t mb = FileMb();
    const std::filesystem::path folder =
        std::filesystem::path(Self).parent_path() / "review_index_data";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / ("long_" + std::to_string(mb) + "mb.csv")).string();
    const std::string root = (folder / "index").string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || std::uint64_t(st.st_size) < mb * 1'000'000) {
        if (!WriteRecording(path, mb * 1'000'000)) {
            state.SkipWithError("the recording could not be written");
            return;
        }
    }
    std::vector<double> indexed, viewed, cursors;
    double cat = 0;
    for (auto _ : state) {
        CatSeconds(path); // the page cache as warm for the floor as for the index
        cat = CatSeconds(path);
        std::filesystem::remove_all(root);
        if (!RunChild("--index", path, root, indexed) || indexed.size() != 3 ||
            !RunChild("--view", path, root, viewed) || viewed.size() != 5 ||
            !RunChild("--cursors", path, root, cursors) || cursors.size() != 4) {
            state.SkipWithError("the index could not be built or viewed");
            return;
        }
    }
    state.counters["file_mb"] = double(std::filesystem::file_size(path)) / 1e6;
    state.counters["samples"] = indexed[2];
    state.counters["cat_s"] = cat;
    state.counters["index_s"] = indexed[0];
    state.counters["index_limit_s"] = 3 * cat;
    state.counters["index_rss_mb"] = indexed[1];
    state.counters["view_rss_mb"] = viewed[4];
    state.counters["rss_limit_mb"] = 400;
    state.counters["first_view_s"] = viewed[0];
    state.counters["first_view_limit_s"] = 0.3;
    state.counters["redraw_worst_ms"] = viewed[1];
    state.counters["redraw_median_ms"] = viewed[2];
    state.counters["redraws"] = viewed[3];
    state.counters["redraw_limit_ms"] = 8;
    state.counters["cursors_worst_ms"] = cursors[0];
    state.counters["cursors_median_ms"] = cursors[1];
    state.counters["cursor_pairs"] = cursors[2];
    state.counters["cursors_samples_s"] = cursors[3];
}
BENCHMARK(BM_ReviewIndexLong)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    Self = std::filesystem::absolute(argv[0]).string();
    if (argc == 4 && std::strcmp(argv[1], "--index") == 0)
        return IndexChild(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--view") == 0)
        return ViewChild(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--cursors") == 0)
        return CursorsChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
