// The Foxglove WebSocket endpoint: a QWebSocketServer on a thread of its
// own that speaks foxglove.websocket.v1 to any number of viewers, read-only.
// Every few milliseconds it takes what the tap feed queued, encodes each
// event once (live_channels.h) and hands the message to each viewer
// subscribed to its channel, as each viewer's flow allows
// (foxglove_protocol.h): a slow viewer loses messages, a stalled one is let
// go, the others keep every message.
#pragma once

#include "live/foxglove_protocol.h"
#include "live/live_channels.h"
#include "live/tap_feed.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace station::live {

// The nice value of the outputs' threads, applied to the calling thread
// (both outputs call it first thing on their own thread).
inline constexpr int kOutputNice = 10;
void LowerThisThreadsPriority();

struct EndpointOptions {
    QHostAddress bind = QHostAddress::LocalHost;
    quint16 port = 0; // 0: any free port (tests)
    std::size_t maxBufferedBytes = std::size_t{4} << 20;
    session::Micros stallAfter = 10'000'000;
    // The wall-clock time of the tap's origin, in nanoseconds since the
    // epoch: a message's receive time is this plus its tap time.
    std::int64_t originNs = 0;
    QString name = QStringLiteral("robot-station");
};

struct EndpointStats {
    bool listening = false;
    QString address; // "127.0.0.1:8765" once listening
    QString error;   // why it does not listen
    int viewers = 0;
    std::uint64_t viewersLetGo = 0; // stalled viewers disconnected
    std::uint64_t dropped = 0;      // messages a viewer did not get, all viewers
    std::uint64_t queueDropped = 0; // events the feed's queue refused
    std::uint64_t sent = 0;         // messages handed to viewers
};

class FoxgloveServer : public QObject {
    Q_OBJECT
public:
    FoxgloveServer(std::shared_ptr<EventQueue> queue, EndpointOptions options);
    ~FoxgloveServer() override;

    // Runs on the server's thread (LiveEndpoint calls it there).
    Q_INVOKABLE void Listen();
    Q_INVOKABLE void Close();

    EndpointStats Stats() const;

private:
    struct Viewer {
        QWebSocket* socket;
        ClientFlow flow;
        std::map<std::uint32_t, std::uint32_t> subscriptions; // channel -> subscription
    };
    void Accept();
    void OnText(QWebSocket* socket, const QString& text);
    void Pump();
    Viewer* Find(QWebSocket* socket);
    void Drop(QWebSocket* socket);

    std::shared_ptr<EventQueue> queue_;
    EndpointOptions options_;
    QWebSocketServer* server_ = nullptr;
    QTimer* pump_ = nullptr;
    std::vector<std::unique_ptr<Viewer>> viewers_;
    LiveEncoder encoder_;
    std::vector<EventBatch> batches_;
    std::vector<EncodedMessage> messages_;
    mutable std::mutex statsMutex_;
    EndpointStats stats_;
};

// The endpoint on a thread of its own. Start listens there and returns once
// it listens or has failed (Stats().error says why); Stop closes every
// viewer and ends the thread.
class LiveEndpoint {
public:
    LiveEndpoint(std::shared_ptr<EventQueue> queue, EndpointOptions options);
    ~LiveEndpoint(); // Stop()
    bool Start();
    void Stop();
    EndpointStats Stats() const { return server_->Stats(); }

private:
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<FoxgloveServer> server_;
};

} // namespace station::live
