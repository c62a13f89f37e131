// The live outputs' peers for the benchmarks: viewers of the Foxglove
// endpoint that read everything, on a thread of their own, and Debian's
// mosquitto broker on a free loopback port with a mosquitto_sub reading
// every topic.
#pragma once

#include "live/foxglove_protocol.h"

#include <QFile>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace bench {

inline quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A viewer that subscribes to every channel and reads all it gets, on a
// thread of its own (as a viewer on another machine would be).
class Viewer : public QObject {
public:
    std::atomic<std::uint64_t> messages{0};
    void Open(const QString& url) {
        socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            if (!text.contains(QLatin1String("\"op\":\"advertise\"")))
                return;
            socket_->sendTextMessage(QStringLiteral(
                R"({"op":"subscribe","subscriptions":[{"id":1,"channelId":1},)"
                R"({"id":2,"channelId":2},{"id":3,"channelId":3},{"id":4,"channelId":4},)"
                R"({"id":5,"channelId":5},{"id":6,"channelId":6}]})"));
        });
        connect(socket_, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray&) { ++messages; });
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Sec-WebSocket-Protocol", station::live::kSubprotocol);
        socket_->open(request);
    }

private:
    QWebSocket* socket_ = nullptr;
};

struct Viewers {
    QThread thread;
    std::vector<std::unique_ptr<Viewer>> viewers;
    Viewers(const QString& url, int count) {
        for (int i = 0; i < count; ++i) {
            viewers.push_back(std::make_unique<Viewer>());
            viewers.back()->moveToThread(&thread);
        }
        thread.start();
        for (auto& v : viewers)
            QMetaObject::invokeMethod(v.get(), [&v, url] { v->Open(url); });
    }
    ~Viewers() {
        for (auto& v : viewers)
            QMetaObject::invokeMethod(
                v.get(), [&v] { delete v.release(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    std::uint64_t Least() const {
        std::uint64_t least = UINT64_MAX;
        for (const auto& v : viewers)
            least = std::min<std::uint64_t>(least, v->messages);
        return least;
    }
};

// Debian's broker on a free loopback port, and a mosquitto_sub that reads
// every topic.
struct Broker {
    QTemporaryDir dir;
    QProcess broker;
    QProcess sub;
    quint16 port = FreePort();
    bool Start() {
        QFile conf(dir.filePath("mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(
            QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n").arg(port).toLatin1());
        conf.close();
        broker.start("mosquitto", {"-c", conf.fileName()});
        if (!broker.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (s.waitForConnected(100))
                break;
            QThread::msleep(50);
        }
        sub.setStandardOutputFile(QProcess::nullDevice());
        sub.start("mosquitto_sub",
                  {"-h", "127.0.0.1", "-p", QString::number(port), "-t", "robot-station/#"});
        return sub.waitForStarted(5000);
    }
    ~Broker() {
        sub.kill();
        broker.kill();
        sub.waitForFinished();
        broker.waitForFinished();
    }
};

} // namespace bench
