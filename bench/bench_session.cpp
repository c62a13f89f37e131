// Recording and replay: the main window's poll tick with the recorder on
// beside the same run with it off (and every frame handled counted in the
// file); robot-sim --replay --speed max into the station beside the
// ReceiveFrame-only drain of the same replay; and how closely a replay at
// x1 keeps the recorded gaps.
#include "link/link_errors.h"
#include "loopback_robot.h"
#include "offscreen_main.h"
#include "protocol/frame.h"
#include "session/recorder.h"
#include "session/session_file.h"
#include "station_bench.h"
#include "telemetry_cycle.h"
#include "ui/error_display.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using station::session::Direction;
using station::session::RowStatus;
using station::session::SessionRow;

// Fixed, so that the recorded file stays about 100 MB.
constexpr int kRecordedRuns = 10;

// The tick over a stream of telemetry runs, as bench_window's end to end,
// with or without the recorder on the window's tap.
void EndToEnd(benchmark::State& state, bool recording) {
    bench::ConnectedStation s;
    QTemporaryDir dir;
    const std::string path = dir.filePath("bench.csv").toStdString();
    station::session::Recorder recorder;
    if (recording)
        recorder.Start(s.form.Tap(), path);
    bench::StreamRunsThroughTick(state, s);
    const double handled = double(state.iterations()) * bench::FramesPerRun();
    state.counters["frames/s"] = benchmark::Counter(handled, benchmark::Counter::kIsRate);
    if (!recording)
        return;
    const station::session::RecorderStats stats = recorder.Stop();
    // Every frame the tick handled is an rx ok row of the file.
    std::string error;
    const std::optional<std::string> text = station::session::ReadWholeFile(path, error);
    station::session::SessionParser parser(text ? std::string_view(*text) : std::string_view());
    SessionRow row;
    double rows = 0;
    while (parser.Next(row) == station::session::SessionParser::Step::Row)
        rows += row.direction == Direction::Rx && row.status == RowStatus::Ok;
    state.counters["frames_handled"] = handled;
    state.counters["rx_rows_in_file"] = rows;
    state.counters["rows_lost"] = double(stats.rowsLost);
    state.counters["file_mb"] = text ? double(text->size()) / 1e6 : 0;
}
void BM_EndToEnd_RecordingOff(benchmark::State& state) {
    EndToEnd(state, false);
}
void BM_EndToEnd_RecordingOn(benchmark::State& state) {
    EndToEnd(state, true);
}
BENCHMARK(BM_EndToEnd_RecordingOff)
    ->Iterations(kRecordedRuns)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEnd_RecordingOn)
    ->Iterations(kRecordedRuns)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// --- Replay ---------------------------------------------------------------

// robot-sim --replay FILE ARGS on an ephemeral port.
class ReplaySim {
public:
    ReplaySim(const QString& file, QStringList args) {
        args = QStringList{"--replay", file, "--port", "0"} + args;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(ROBOT_SIM_BIN), args);
        if (!process_.waitForStarted(10000))
            throw std::runtime_error("cannot start robot-sim");
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000))
                throw std::runtime_error("robot-sim does not listen");
        const QByteArray line = process_.readLine().trimmed();
        port_ = line.mid(line.lastIndexOf(':') + 1).toUShort();
    }
    ~ReplaySim() {
        process_.terminate();
        process_.waitForFinished(10000);
    }
    std::uint16_t port() const { return port_; }

private:
    QProcess process_;
    std::uint16_t port_ = 0;
};

// A session of `cycles` telemetry cycles, 1 ms apart, then the sentinel.
std::string WriteCycleSession(const QTemporaryDir& dir, int cycles) {
    std::vector<SessionRow> rows;
    const std::vector<std::string> payloads = TelemetryCyclePayloads();
    for (int c = 0; c < cycles; ++c)
        for (const std::string& p : payloads)
            rows.push_back({c * 1000, Direction::Rx, RowStatus::Ok, p.substr(0, 2), p.substr(3)});
    rows.push_back({cycles * 1000, Direction::Rx, RowStatus::Ok, "10", "endReplay"});
    const std::string path = dir.filePath("replay.csv").toStdString();
    std::ofstream(path, std::ios::binary) << station::session::FormatSession(rows);
    return path;
}

constexpr int kReplayCycles = 10000;

// Each iteration connects; the replay serves the whole session to every new
// connection and then closes it, which the station reports (to a sink here,
// not a box that would wait for a click).
template <class Drain> void ReplayIntoStation(benchmark::State& state, Drain drain) {
    ErrorDisplay::SetSink([](const QString&) {});
    QTemporaryDir dir;
    const std::string path = WriteCycleSession(dir, kReplayCycles);
    ReplaySim sim(QString::fromStdString(path), {"--speed", "max"});
    TForm1 form;
    form.EditIP->setText("127.0.0.1");
    form.EditPort->setText(QString::number(sim.port()));
    for (auto _ : state) {
        form.Field("10")->setText(QString());
        form.OpenLink();
        form.Timer->stop();
        drain(form);
        form.CloseLink();
    }
    ErrorDisplay::SetSink({});
    state.counters["frames/s"] = benchmark::Counter(
        double(state.iterations()) * (kReplayCycles * TelemetryCycleFrames() + 1),
        benchmark::Counter::kIsRate);
}
void BM_Replay_SpeedMaxIntoStation(benchmark::State& state) {
    ReplayIntoStation(state, [](TForm1& form) {
        while (form.Field("10")->text() != QLatin1String("endReplay")) {
            // The tick that reads the last line may also read the close
            // that follows it; called directly, the tick throws it.
            try {
                form.TimerTimer(form.Timer);
            } catch (const station::link::ConnClosedGracefully&) {
                if (form.Field("10")->text() != QLatin1String("endReplay"))
                    throw;
            }
            QCoreApplication::processEvents();
        }
    });
}
void BM_Replay_ReceiveFrameDrain(benchmark::State& state) {
    ReplayIntoStation(state, [](TForm1& form) {
        while (form.ReceiveFrame() != "10endReplay") {
        }
    });
}
BENCHMARK(BM_Replay_SpeedMaxIntoStation)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_ReceiveFrameDrain)->UseRealTime()->Unit(benchmark::kMillisecond);

// Replay at x1: a plain client stamps each line as it arrives; each gap
// between two lines is set against the recorded one.
void BM_Replay_GapsAtSpeed1(benchmark::State& state) {
    QTemporaryDir dir;
    constexpr int kLines = 600;
    std::vector<SessionRow> rows;
    station::session::Micros t = 0;
    std::uint32_t seed = 12345;
    for (int i = 0; i < kLines; ++i) {
        seed = seed * 1664525u + 1013904223u;
        t += 200 + (seed >> 8) % 6000; // 0.2 to 6.2 ms, as telemetry comes
        rows.push_back({t, Direction::Rx, RowStatus::Ok, "01", std::to_string(i)});
    }
    const std::string path = dir.filePath("gaps.csv").toStdString();
    std::ofstream(path, std::ios::binary) << station::session::FormatSession(rows);
    ReplaySim sim(QString::fromStdString(path), {});
    std::vector<double> diffsUs;
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(sim.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to robot-sim");
        std::vector<Clock::time_point> arrivals;
        char buf[4096];
        while (int(arrivals.size()) < kLines) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            const auto now = Clock::now();
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] == '\n')
                    arrivals.push_back(now);
        }
        ::close(fd);
        for (std::size_t i = 1; i < arrivals.size(); ++i) {
            const double replayed =
                std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count();
            const double recorded = double(rows[i].time - rows[i - 1].time);
            diffsUs.push_back(std::abs(replayed - recorded));
        }
    }
    std::sort(diffsUs.begin(), diffsUs.end());
    state.counters["median_gap_diff_us"] = diffsUs[diffsUs.size() / 2];
    state.counters["worst_gap_diff_us"] = diffsUs.back();
    state.counters["gaps"] = double(diffsUs.size());
}
BENCHMARK(BM_Replay_GapsAtSpeed1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksOffscreen(argc, argv);
}
