// The offline tools on a long recording: robot-session summary of a 400 MB
// file, written by the benchmark with the real recorder, as a child process
// whose peak resident size is read from wait4(); beside it the same
// program's size on a file of five rows, its floor in this run. The MCAP
// export of a 100 MB file beside the wide export of the same file, and of
// the 400 MB file (its peak resident size). And
// robot-sim --replay of such a file: how soon it listens, and its peak
// resident size while it serves the whole file to a station (and on the
// short file, its floor). And robot-session responses of a run with 100 k
// frames sent: its time and peak resident size.
#include "session/recorder.h"
#include "session/session_tap.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr std::uint64_t kRecordingBytes = 400ull << 20;

// A temporary folder, removed with what it holds.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/bench_session_tools-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        path = tmpl;
    }
    ~TempDir() {
        const std::string cmd = "rm -rf '" + path + "'";
        [[maybe_unused]] const int rc = std::system(cmd.c_str());
    }
};

std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

// Telemetry-like rows through the real tap and recorder until the file
// holds at least `bytes`; the writer is waited for when it falls behind, so
// that no row is lost.
void Record(const std::string& path, std::uint64_t bytes) {
    station::session::SessionTap tap;
    station::session::Recorder recorder;
    recorder.Start(tap, path);
    tap.Connected("127.0.0.1:8090");
    recorder.WriteState({{"31", "1.5"}, {"32", "0.02"}, {"41", "30"}});
    static const char* const kKeys[] = {"01", "02", "04", "05", "11", "13", "14", "15", "16"};
    std::uint64_t offered = 0;
    const std::uint64_t every = bytes < (1u << 20) ? 1 : 100000; // rows between checks
    for (std::uint64_t i = 0;; ++i) {
        const char* key = kKeys[i % std::size(kKeys)];
        tap.Received(key, std::to_string(double(i % 20000) * 0.125 - 1250.0));
        if (++offered % every == 0) {
            while (recorder.Stats().rowsWritten + 200000 < offered)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (FileSize(path) >= bytes)
                break;
        }
    }
    const station::session::RecorderStats stats = recorder.Stop();
    if (stats.rowsLost != 0 || !stats.writeError.empty())
        throw std::runtime_error("the recorder lost rows");
}

struct ChildRun {
    int exitCode = -1;
    double peakMb = 0;
    double seconds = 0;
};

// Waits for the child `pid`, started at `start`: how it ended, its peak
// resident memory, how long it ran.
ChildRun Reap(pid_t pid, std::chrono::steady_clock::time_point start) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ChildRun r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakMb = double(usage.ru_maxrss) / 1024.0;
    return r;
}

// robot-session with `args`, its output to /dev/null.
ChildRun RobotSession(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string bin = ROBOT_SESSION_BIN;
    std::vector<char*> argv = {bin.data()};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start robot-session");
    posix_spawn_file_actions_destroy(&actions);
    return Reap(pid, start);
}

ChildRun Summary(const std::string& file) {
    return RobotSession({"summary", file});
}

void BM_SummaryPeakRss_400MB(benchmark::State& state) {
    TempDir dir;
    const std::string big = dir.path + "/long.csv", small = dir.path + "/short.csv";
    Record(big, kRecordingBytes);
    Record(small, 1);
    ChildRun run, floor;
    for (auto _ : state) {
        run = Summary(big);
        floor = Summary(small);
    }
    if (run.exitCode != 0 || floor.exitCode != 0)
        state.SkipWithError("robot-session summary failed");
    state.counters["file_mb"] = double(FileSize(big)) / double(1 << 20);
    state.counters["peak_rss_mb"] = run.peakMb;
    state.counters["floor_rss_mb"] = floor.peakMb;
    state.counters["seconds"] = run.seconds;
}
BENCHMARK(BM_SummaryPeakRss_400MB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// robot-session mcap of a 100 MB recording (time, peak resident size, the
// size of the MCAP file) beside robot-session wide of the same file, which
// reads it twice and writes CSV; and mcap's floor on a file of five rows.
void BM_McapExportBesideWide_100MB(benchmark::State& state) {
    TempDir dir;
    const std::string big = dir.path + "/long.csv", small = dir.path + "/short.csv";
    const std::string out = dir.path + "/long.mcap", smallOut = dir.path + "/short.mcap";
    Record(big, 100ull << 20);
    Record(small, 1);
    ChildRun mcap, wide, floor;
    for (auto _ : state) {
        mcap = RobotSession({"mcap", big, "-o", out, "--force"});
        wide = RobotSession({"wide", big});
        floor = RobotSession({"mcap", small, "-o", smallOut, "--force"});
    }
    if (mcap.exitCode != 0 || wide.exitCode != 0 || floor.exitCode != 0)
        state.SkipWithError("robot-session mcap or wide failed");
    state.counters["file_mb"] = double(FileSize(big)) / double(1 << 20);
    state.counters["mcap_mb"] = double(FileSize(out)) / double(1 << 20);
    state.counters["mcap_seconds"] = mcap.seconds;
    state.counters["mcap_peak_rss_mb"] = mcap.peakMb;
    state.counters["wide_seconds"] = wide.seconds;
    state.counters["wide_peak_rss_mb"] = wide.peakMb;
    state.counters["floor_rss_mb"] = floor.peakMb;
}
BENCHMARK(BM_McapExportBesideWide_100MB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// robot-session mcap of the 400 MB recording: the peak resident size stays a
// chunk's worth however long the file is.
void BM_McapExportPeakRss_400MB(benchmark::State& state) {
    TempDir dir;
    const std::string big = dir.path + "/long.csv", out = dir.path + "/long.mcap";
    Record(big, kRecordingBytes);
    ChildRun mcap;
    for (auto _ : state)
        mcap = RobotSession({"mcap", big, "-o", out, "--force"});
    if (mcap.exitCode != 0)
        state.SkipWithError("robot-session mcap failed");
    state.counters["file_mb"] = double(FileSize(big)) / double(1 << 20);
    state.counters["mcap_mb"] = double(FileSize(out)) / double(1 << 20);
    state.counters["seconds"] = mcap.seconds;
    state.counters["peak_rss_mb"] = mcap.peakMb;
}
BENCHMARK(BM_McapExportPeakRss_400MB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// A run with `markers` frames sent, one every 50 ms (Forward and Turn in
// turn, each cut by the next of its code), and the speed and yaw rate at
// 200 samples a second, as the recorder writes them.
void WriteMarkedRun(const std::string& path, int markers) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        throw std::runtime_error("cannot write the recording");
    std::fputs("time_s,direction,key,value,status\n", f);
    const long long end = 50'000LL * markers;
    for (long long t = 0; t < end; t += 5'000) {
        const long long s = t / 1'000'000, us = t % 1'000'000;
        if (t % 50'000 == 0)
            std::fprintf(f, "%lld.%06lld,tx,%s,%lld,ok\n", s, us, (t / 50'000) % 2 ? "A3" : "A2",
                         (t / 50'000) % 40 - 20);
        std::fprintf(f, "%lld.%06lld,rx,24,%.3f,ok\n", s, us, double(t % 3'000'000) * 1e-5);
        std::fprintf(f, "%lld.%06lld,rx,06,%.3f,ok\n", s, us, double(t % 1'700'000) * -2e-5);
    }
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write the recording");
}

// robot-session responses of 100 k markers: its time and peak resident
// size, which the streamed table keeps to what a window reaches.
void BM_ResponsesPeakRss_100kMarkers(benchmark::State& state) {
    TempDir dir;
    const std::string big = dir.path + "/marked.csv", small = dir.path + "/short.csv";
    WriteMarkedRun(big, 100'000);
    WriteMarkedRun(small, 1);
    ChildRun run, floor;
    for (auto _ : state) {
        run = RobotSession({"responses", big});
        floor = RobotSession({"responses", small});
    }
    if (run.exitCode != 0 || floor.exitCode != 0)
        state.SkipWithError("robot-session responses failed");
    state.counters["file_mb"] = double(FileSize(big)) / double(1 << 20);
    state.counters["peak_rss_mb"] = run.peakMb;
    state.counters["floor_rss_mb"] = floor.peakMb;
    state.counters["seconds"] = run.seconds;
}
BENCHMARK(BM_ResponsesPeakRss_100kMarkers)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

struct ReplayRun {
    double listenMs = 0; // from the start to its "listening" line
    double servedMb = 0; // what one station received until it was closed
    double serveSeconds = 0;
    ChildRun child;
};

// robot-sim --replay FILE --speed max on an ephemeral port of 127.0.0.1;
// one station reads all it sends until it closes the link, then SIGTERM.
ReplayRun Replay(const std::string& file) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string bin = ROBOT_SIM_BIN, replay = "--replay", arg = file, port = "--port", zero = "0",
                speed = "--speed", max = "max";
    char* argv[] = {bin.data(),  replay.data(), arg.data(), port.data(),
                    zero.data(), speed.data(),  max.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start robot-sim");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    ReplayRun r;
    r.listenMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::close(out[0]);
    const std::size_t colon = line.rfind(':');
    if (line.rfind("robot-sim listening on 127.0.0.1:", 0) != 0 || colon == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("robot-sim does not listen");
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(std::stoi(line.substr(colon + 1))));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto served = std::chrono::steady_clock::now();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::uint64_t bytes = 0;
        static char buf[1 << 16];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            bytes += std::uint64_t(n);
        r.servedMb = double(bytes) / double(1 << 20);
    }
    r.serveSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - served).count();
    ::close(fd);
    ::kill(pid, SIGTERM);
    r.child = Reap(pid, start);
    return r;
}

void BM_ReplayListenAndPeakRss_400MB(benchmark::State& state) {
    TempDir dir;
    const std::string big = dir.path + "/long.csv", small = dir.path + "/short.csv";
    Record(big, kRecordingBytes);
    Record(small, 1);
    ReplayRun run, floor;
    for (auto _ : state) {
        run = Replay(big);
        floor = Replay(small);
    }
    if (run.child.exitCode != 0 || floor.child.exitCode != 0 || run.servedMb == 0)
        state.SkipWithError("robot-sim --replay failed");
    state.counters["file_mb"] = double(FileSize(big)) / double(1 << 20);
    state.counters["listen_ms"] = run.listenMs;
    state.counters["floor_listen_ms"] = floor.listenMs;
    state.counters["peak_rss_mb"] = run.child.peakMb;
    state.counters["floor_rss_mb"] = floor.child.peakMb;
    state.counters["served_mb"] = run.servedMb;
    state.counters["serve_seconds"] = run.serveSeconds;
}
BENCHMARK(BM_ReplayListenAndPeakRss_400MB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
