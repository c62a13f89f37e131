// Opening a 100 MB recording in the review window: the time from Open to
// the first drawn view (loaded on the window's worker thread, the rows laid
// out and replotted), the first time (the recording's index built) and the
// second (the index read), each beside pandas.read_csv of the same file in
// the same run, and the peak resident size beside 1.5 x the samples' 16 bytes each
// plus 100 MB. The file is written with the real recorder by this program
// run as a child (--write FILE), so that the writer's memory is not in the
// peak. A program of its own, so that the peak is the review's.
//
// Then a recording with the robot's CCD scans (BM_ReviewOpenWithScans: 100
// scans a second for 10 minutes, as many as the review's CCD history holds,
// beside 8 fields at 200 Hz) opened twice the same way, the CCD history's
// rows counted after each: the first opening builds the index with the
// scans' rows, the second fills the history from it; beside them, the walk
// of the file for its scans that a second opening made before.
#include "ccd/ccd_history.h"
#include "ccd/ccd_history_window.h"
#include "offscreen_main.h"
#include "review/recording.h"
#include "review/review_window.h"
#include "session/recorder.h"
#include "session/session_tap.h"
#include "ui/unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using station::dashboard::Micros;

constexpr std::uint64_t kFileBytes = 100'000'000;

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Eight fields at 1 kHz, a tuning frame every second, as the recorder
// writes them, until the file holds kFileBytes.
int WriteRecording(const std::string& path) {
    station::session::RecorderOptions options;
    options.maxPendingBytes = std::size_t{4} << 30; // never behind: every row is written
    station::session::Recorder recorder(options);
    station::session::SessionTap tap;
    recorder.Start(tap, path);
    recorder.WriteState(station::session::NumberedFieldTexts([](std::string_view) { return "1"; }));
    const char* keys[] = {"01", "02", "03", "04", "05", "06", "11", "24"};
    const Micros start = tap.Now();
    std::uint64_t bytes = 0;
    char text[32];
    for (Micros t = 0; bytes < kFileBytes; t += 1000) {
        for (const char* key : keys) {
            std::snprintf(text, sizeof text, "%.2f", double(t % 90'001) / 1000.0 - 45.0);
            recorder.OnTapEvent(
                {station::session::TapEvent::Kind::Received, start + t, key, text, {}});
            bytes += 20 + std::strlen(text); // "ssss.uuuuuu,rx,KK,"+text+",ok\n", about
        }
        if (t % 1'000'000 == 0) {
            std::snprintf(text, sizeof text, "B1/%d", int(t / 1'000'000 % 50));
            recorder.OnTapEvent({station::session::TapEvent::Kind::Sent, start + t, {}, {}, text});
        }
    }
    const station::session::RecorderStats stats = recorder.Stop();
    return stats.rowsLost == 0 && stats.writeError.empty() ? 0 : 1;
}

// 10 minutes of 100 CCD scans a second (a raw line of 128 samples, its
// binarised and deglitched lines, the edges, the centre, its deviation and
// the threshold) and 8 fields at 200 Hz, as the recorder writes them.
constexpr Micros kScanSeconds = 600;
int WriteScans(const std::string& path) {
    station::session::RecorderOptions options;
    options.maxPendingBytes = std::size_t{4} << 30;
    station::session::Recorder recorder(options);
    station::session::SessionTap tap;
    recorder.Start(tap, path);
    recorder.WriteState(station::session::NumberedFieldTexts([](std::string_view) { return "1"; }));
    const char* keys[] = {"01", "02", "03", "04", "05", "06", "11", "24"};
    const Micros start = tap.Now();
    std::uint32_t noise = 1;
    char text[32];
    auto received = [&](Micros t, const char* key, const std::string& value) {
        recorder.OnTapEvent(
            {station::session::TapEvent::Kind::Received, start + t, key, value, {}});
    };
    for (Micros t = 0; t < kScanSeconds * 1'000'000; t += 5000) {
        for (const char* key : keys) {
            std::snprintf(text, sizeof text, "%.2f", double(t % 90'001) / 1000.0 - 45.0);
            received(t, key, text);
        }
        if (t % 10'000 != 0)
            continue;
        const int centre = 64 + int(40 * std::sin(double(t) / 3e6));
        std::string raw, bin;
        for (int i = 1; i <= 128; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const bool dark = std::abs(i - centre) < 6;
            raw += std::to_string((dark ? 600 : 3000) + int(noise >> 24)) + ",";
            bin += dark ? "0," : "1,";
        }
        received(t, "71", raw);
        received(t, "72", bin);
        received(t, "73", bin);
        received(t, "74", std::to_string(centre - 5));
        received(t, "75", std::to_string(centre + 5));
        received(t, "76", std::to_string(centre));
        received(t, "77", "1.5");
        received(t, "78", "1800");
    }
    const station::session::RecorderStats stats = recorder.Stop();
    return stats.rowsLost == 0 && stats.writeError.empty() ? 0 : 1;
}

void BM_ReviewOpenWithScans(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("scans.csv");
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationFilePath(), {"--write-scans", path});
    if (!writer.waitForFinished(600'000) || writer.exitCode() != 0) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    TForm1 form;
    double seconds = 0, secondSeconds = 0;
    std::uint64_t scans = 0, secondScans = 0;
    auto openOnce = [&](benchmark::State& st, std::uint64_t& rows) {
        ReviewWindow window(form.Context());
        window.resize(1400, 900);
        window.show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        window.Open(path);
        while (window.IsLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        window.ReplotNow();
        const double s = double(clock.nsecsElapsed()) / 1e9;
        if (!window.Messages().isEmpty())
            st.SkipWithError(window.Messages().constFirst().toStdString().c_str());
        // The history the load filled, as its window shows it.
        if (station::ccd::CcdHistoryWindow* ccd = window.OpenCcdHistory()) {
            const auto lock = ccd->LockRows();
            rows = ccd->Rows().Total();
        }
        return s;
    };
    // What a second opening read before the index kept the scans: the
    // file walked by the session reader for its CCD rows.
    QElapsedTimer clock;
    clock.start();
    {
        station::ccd::RecordingHistory history;
        station::session::SessionReader reader(path.toStdString());
        station::session::SessionRow row;
        while (reader.Next(row) == station::session::SessionReader::Step::Row)
            if (row.direction == station::session::Direction::Rx && row.key.size() == 2 &&
                row.key[0] == '7')
                history.Add(row);
        history.Finish();
    }
    const double readerSeconds = double(clock.nsecsElapsed()) / 1e9;
    for (auto _ : state) {
        seconds = openOnce(state, scans);
        secondSeconds = openOnce(state, secondScans);
    }
    state.counters["reader_scans_s"] = readerSeconds;
    state.counters["first_view_s"] = seconds;
    state.counters["second_view_s"] = secondSeconds;
    state.counters["scans"] = double(scans);
    state.counters["second_scans"] = double(secondScans);
    state.counters["file_mb"] = double(QFileInfo(path).size()) / 1e6;
}

void BM_ReviewOpen100MB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("long.csv");
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationFilePath(), {"--write", path});
    if (!writer.waitForFinished(600'000) || writer.exitCode() != 0) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    // pandas on the same file, in the same run (the page cache warm for
    // both: the file was just written). Debian's interpreter, which has
    // python3-pandas: the python3 first on PATH may be another without it.
    // STATION_PANDAS_PYTHON names another interpreter.
    QString python = qEnvironmentVariable("STATION_PANDAS_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("/usr/bin/python3");
    QProcess pandas;
    pandas.setProcessChannelMode(QProcess::SeparateChannels);
    pandas.start(python, {"-c",
                          "import sys, time, pandas\n"
                          "t = time.perf_counter()\n"
                          "pandas.read_csv(sys.argv[1])\n"
                          "print(time.perf_counter() - t)\n",
                          path});
    double pandasSeconds = -1;
    if (pandas.waitForFinished(600'000) && pandas.exitCode() == 0)
        pandasSeconds = pandas.readAllStandardOutput().trimmed().toDouble();
    else // the row then says pandas was not there; why goes to the .err file
        std::fprintf(stderr, "pandas (%s) did not run: %s\n", qPrintable(python),
                     pandas.readAllStandardError().constData());

    TForm1 form;
    double seconds = 0, secondSeconds = 0;
    std::uint64_t samples = 0;
    const double before = PeakRssMb();
    // One opening to the first drawn view; its time.
    auto openOnce = [&](benchmark::State& st) {
        ReviewWindow window(form.Context());
        window.resize(1400, 900);
        window.show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        window.Open(path);
        while (window.IsLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        window.ReplotNow();
        const double s = double(clock.nsecsElapsed()) / 1e9;
        samples = window.RecordingOf(ReviewWindow::Run::A)->Samples();
        if (!window.Messages().isEmpty())
            st.SkipWithError(window.Messages().constFirst().toStdString().c_str());
        return s;
    };
    for (auto _ : state) {
        // The first opening builds the recording's index; the second reads it.
        seconds = openOnce(state);
        secondSeconds = openOnce(state);
    }
    state.counters["first_view_s"] = seconds;
    state.counters["second_view_s"] = secondSeconds;
    state.counters["pandas_s"] = pandasSeconds;
    state.counters["file_mb"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["samples"] = double(samples);
    state.counters["rss_before_mb"] = before;
    state.counters["rss_peak_mb"] = PeakRssMb();
    state.counters["rss_limit_mb"] = 1.5 * 16.0 * double(samples) / 1e6 + 100.0;
}
BENCHMARK(BM_ReviewOpen100MB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
// After the 100 MB opening: that one's peak is its own.
BENCHMARK(BM_ReviewOpenWithScans)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
        return WriteRecording(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write-scans") == 0)
        return WriteScans(argv[2]);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // The recording's index, made by the first opening.
    qputenv("XDG_CACHE_HOME", config.filePath("cache").toLocal8Bit());
    return RunBenchmarksOffscreen(argc, argv);
}
