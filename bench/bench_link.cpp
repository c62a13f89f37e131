// Link drain over loopback: the TCP client's line reads plus decoding, beside
// the limit, a raw recv loop draining the same stream.
#include "link/tcp_client.h"
#include "loopback_robot.h"
#include "protocol/frame.h"
#include "station_bench.h"
#include "telemetry_cycle.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using bench::Report;

// One iteration drains one cycle's worth of bytes.
void BM_Limit_RawRecv(benchmark::State& state) {
    const std::string cycle = TelemetryCycleBytes();
    LoopbackRobot robot;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(robot.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Wait for the robot to have its client before it is told to stream.
    robot.waitForClient();
    robot.startStreaming(cycle);
    static char buf[32768];
    // Bytes received beyond one cycle are carried to the next iteration. With a cycle of 3,000
    // bytes, one recv of 32,768 serves ten iterations and leaves 2,768, so the eleventh calls recv
    // again.
    std::size_t pending = 0;
    for (auto _ : state) {
        while (pending < cycle.size()) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // recv gives 0 when the peer has closed and a negative value on an error; both mark
            // the run as skipped.
            if (n <= 0) {
                state.SkipWithError("stream ended");
                break;
            }
            pending += std::size_t(n);
        }
        pending -= cycle.size();
    }
    robot.stopStreaming();
    ::close(fd);
    Report(state, cycle.size());
}
// Wall time, because a thread blocked in recv uses no CPU time.
BENCHMARK(BM_Limit_RawRecv)->UseRealTime();

// One iteration reads and decodes one cycle of frames.
void BM_LinkDrain(benchmark::State& state) {
    const std::string cycle = TelemetryCycleBytes();
    const int frames = TelemetryCycleFrames();
    LoopbackRobot robot;
    station::link::TcpClient client;
    client.Host = "127.0.0.1";
    client.Port = robot.port();
    client.Connect();
    robot.waitForClient();
    robot.startStreaming(cycle);
    std::string_view key, value;
    std::size_t decoded = 0;
    for (auto _ : state) {
        // A read that times out does not count as a frame: at i = 3 the counter drops to 2 and the
        // loop brings it back to 3. An iteration therefore ends only after a full cycle of lines,
        // and needs the robot to keep streaming.
        for (int i = 0; i < frames; ++i) {
            const std::string_view line = client.ReadLnView(5);
            if (!client.ReadLnTimedOut())
                decoded += station::protocol::DecodeFrameView(line, key, value);
            else
                --i;
        }
    }
    // Gives the decode results a use, so that the compiler can't discard them.
    benchmark::DoNotOptimize(decoded);
    // The stream is stopped before the client goes, the same order as in the raw loop.
    robot.stopStreaming();
    client.Disconnect();
    Report(state, cycle.size());
}
BENCHMARK(BM_LinkDrain)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
