// The live outputs' cost: end to end through the poll tick with the
// Foxglove endpoint serving three viewers that read everything and the MQTT
// bridge publishing to Debian's mosquitto (one mosquitto_sub reading it all),
// beside the same run with both off; and the station's resident size over
// 60 s of telemetry flood with one viewer that never reads.
#include "live/live_feature.h"
#include "live_peers.h"
#include "offscreen_main.h"
#include "station_bench.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Broker;
using bench::Viewers;

double RssMb() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> v = f.readAll().split(' ');
    return v.size() > 1 ? v[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void EndToEnd(benchmark::State& state, bool live) {
    bench::ConnectedStation s;
    station::notice::NoticeChannel notices;
    std::unique_ptr<Broker> broker;
    std::unique_ptr<station::live::LiveFeature> feature;
    std::unique_ptr<Viewers> viewers;
    if (live) {
        broker = std::make_unique<Broker>();
        if (!broker->Start()) {
            state.SkipWithError("mosquitto did not start");
            return;
        }
        station::live::LiveConfig config;
        config.port = 0;
        config.mqtt = QStringLiteral("127.0.0.1:%1").arg(broker->port);
        feature = std::make_unique<station::live::LiveFeature>(s.form.Tap(), notices, config,
                                                               "127.0.0.1");
        viewers = std::make_unique<Viewers>("ws://" + feature->Endpoint()->Stats().address, 3);
        // All three subscribed and reading before the runs start.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (viewers->Least() == 0 && Clock::now() < until) {
            s.form.Tap().Sent("ZZ/warm-up");
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
        const auto connected = Clock::now() + std::chrono::seconds(10);
        while (feature->Bridge()->Stats().state != station::live::BridgeStats::State::Connected &&
               Clock::now() < connected)
            QThread::msleep(10);
    }
    bench::StreamRunsThroughTick(state, s);
    state.counters["frames/s"] = benchmark::Counter(
        double(state.iterations()) * bench::FramesPerRun(), benchmark::Counter::kIsRate);
    if (live) {
        const auto e = feature->Endpoint()->Stats();
        const auto b = feature->Bridge()->Stats();
        state.counters["viewer_dropped"] = double(e.dropped + e.queueDropped);
        state.counters["mqtt_published"] = double(b.published);
        state.counters["mqtt_missed"] = double(b.missed + b.queueDropped);
    }
}
void BM_EndToEnd_LiveOff(benchmark::State& state) {
    EndToEnd(state, false);
}
void BM_EndToEnd_Live3ViewersMqtt(benchmark::State& state) {
    EndToEnd(state, true);
}
BENCHMARK(BM_EndToEnd_LiveOff)
    ->Repetitions(3)
    ->MinTime(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEnd_Live3ViewersMqtt)
    ->Repetitions(3)
    ->MinTime(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A viewer that subscribes to the fields and then never reads again: a
// socket whose read buffer holds one byte, so that the kernel's buffers
// fill and the station's endpoint is left holding what it cannot send.
bool OpenStalledViewer(QTcpSocket& socket, quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: foxglove.websocket.v1"
                 "\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    if (!answer.startsWith("HTTP/1.1 101"))
        return false;
    // A masked text frame (mask 0: the payload as it is).
    const QByteArray subscribe = R"({"op":"subscribe","subscriptions":[{"id":1,"channelId":1}]})";
    QByteArray frame;
    frame += char(0x81);
    frame += char(0x80 | subscribe.size());
    frame += QByteArray(4, '\0');
    frame += subscribe;
    socket.write(frame);
    socket.waitForBytesWritten(5000);
    socket.setReadBufferSize(1);
    return true;
}

void BM_LiveRss_StalledViewer60s(benchmark::State& state) {
    bench::ConnectedStation s;
    station::notice::NoticeChannel notices;
    station::live::LiveConfig config;
    config.port = 0;
    station::live::LiveFeature feature(s.form.Tap(), notices, config, "127.0.0.1");
    const QString address = feature.Endpoint()->Stats().address;
    QTcpSocket stalled;
    if (!OpenStalledViewer(stalled, address.mid(address.lastIndexOf(':') + 1).toUShort())) {
        state.SkipWithError("the stalled viewer could not subscribe");
        return;
    }
    double at5 = 0, worst = 0, last = 0;
    for (auto _ : state) {
        s.form.Timer->start();
        s.robot.startStreaming(TelemetryCycleBytes());
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(60)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const double rss = RssMb();
            if (at5 == 0 && Clock::now() - start >= std::chrono::seconds(5))
                at5 = rss;
            worst = std::max(worst, rss);
            last = rss;
        }
        s.robot.stopStreaming();
        s.form.Timer->stop();
    }
    const auto e = feature.Endpoint()->Stats();
    state.counters["rss_5s_mb"] = at5;
    state.counters["rss_60s_mb"] = last;
    state.counters["rss_worst_mb"] = worst;
    state.counters["dropped"] = double(e.dropped + e.queueDropped);
    state.counters["sent"] = double(e.sent);
    state.counters["viewers_let_go"] = double(e.viewersLetGo);
}
BENCHMARK(BM_LiveRss_StalledViewer60s)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksOffscreen(argc, argv);
}
