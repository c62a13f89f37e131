#include "live/foxglove_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <chrono>

#include <sys/resource.h>
#include <unistd.h>

namespace station::live {

namespace {

session::Micros SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString ToQString(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

void LowerThisThreadsPriority() {
    // On Linux a nice value is a thread's own: the window thread keeps its
    // weight against the outputs' threads when the cores are busy, so that
    // a click or the link's tick is never the one that waits.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kOutputNice);
}

FoxgloveServer::FoxgloveServer(std::shared_ptr<EventQueue> queue, EndpointOptions options)
    : queue_(std::move(queue)), options_(std::move(options)) {}

FoxgloveServer::~FoxgloveServer() = default;

void FoxgloveServer::Listen() {
    LowerThisThreadsPriority();
    server_ = new QWebSocketServer(options_.name, QWebSocketServer::NonSecureMode, this);
    server_->setSupportedSubprotocols({QString::fromLatin1(kSubprotocol)});
    connect(server_, &QWebSocketServer::newConnection, this, &FoxgloveServer::Accept);
    const bool ok = server_->listen(options_.bind, options_.port);
    {
        std::lock_guard lock(statsMutex_);
        stats_.listening = ok;
        if (ok) {
            const QHostAddress a = server_->serverAddress();
            stats_.address = (a.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QStringLiteral("[%1]").arg(a.toString())
                                  : a.toString()) +
                             QStringLiteral(":%1").arg(server_->serverPort());
        } else {
            stats_.error = server_->errorString();
        }
    }
    if (!ok)
        return;
    pump_ = new QTimer(this);
    pump_->setTimerType(Qt::PreciseTimer);
    connect(pump_, &QTimer::timeout, this, &FoxgloveServer::Pump);
    pump_->start(5);
}

void FoxgloveServer::Close() {
    delete pump_;
    pump_ = nullptr;
    for (auto& v : viewers_) {
        v->socket->disconnect(this);
        v->socket->abort();
        delete v->socket;
    }
    viewers_.clear();
    delete server_;
    server_ = nullptr;
    std::lock_guard lock(statsMutex_);
    stats_.listening = false;
    stats_.viewers = 0;
}

EndpointStats FoxgloveServer::Stats() const {
    std::lock_guard lock(statsMutex_);
    EndpointStats s = stats_;
    s.queueDropped = queue_->Dropped();
    return s;
}

void FoxgloveServer::Accept() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        if (socket->subprotocol() != QLatin1String(kSubprotocol)) {
            // The protocol is chosen in the handshake; a client that did
            // not offer it gets nothing it could misread.
            socket->close(QWebSocketProtocol::CloseCodeProtocolError,
                          QStringLiteral("subprotocol foxglove.websocket.v1 required"));
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        viewers_.push_back(std::make_unique<Viewer>(
            Viewer{socket, ClientFlow(options_.maxBufferedBytes, options_.stallAfter), {}}));
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { OnText(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [socket](const QByteArray&) {
            socket->sendTextMessage(ToQString(StatusJson(2, "read-only: no client publishing")));
        });
        connect(socket, &QWebSocket::bytesWritten, this, [this, socket](qint64) {
            if (Viewer* v = Find(socket))
                v->flow.Drained();
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { Drop(socket); });
        socket->sendTextMessage(ToQString(ServerInfoJson(
            options_.name.toStdString(), std::to_string(QDateTime::currentMSecsSinceEpoch()))));
        socket->sendTextMessage(ToQString(AdvertiseJson()));
        std::lock_guard lock(statsMutex_);
        stats_.viewers = static_cast<int>(viewers_.size());
    }
}

FoxgloveServer::Viewer* FoxgloveServer::Find(QWebSocket* socket) {
    for (auto& v : viewers_)
        if (v->socket == socket)
            return v.get();
    return nullptr;
}

void FoxgloveServer::Drop(QWebSocket* socket) {
    for (auto it = viewers_.begin(); it != viewers_.end(); ++it) {
        if ((*it)->socket == socket) {
            viewers_.erase(it);
            break;
        }
    }
    socket->disconnect(this);
    socket->deleteLater();
    std::lock_guard lock(statsMutex_);
    stats_.viewers = static_cast<int>(viewers_.size());
}

void FoxgloveServer::OnText(QWebSocket* socket, const QString& text) {
    Viewer* v = Find(socket);
    if (v == nullptr)
        return;
    const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString op = msg.value(QStringLiteral("op")).toString();
    const auto warn = [&](int level, const std::string& m) {
        socket->sendTextMessage(ToQString(StatusJson(level, m)));
    };
    if (op == QLatin1String("subscribe")) {
        for (const QJsonValue& s : msg.value(QStringLiteral("subscriptions")).toArray()) {
            const QJsonObject o = s.toObject();
            const auto id = static_cast<std::uint32_t>(o.value(QStringLiteral("id")).toDouble(-1));
            const auto channel =
                static_cast<std::uint32_t>(o.value(QStringLiteral("channelId")).toDouble(-1));
            if (FindChannel(channel) == nullptr) {
                warn(1, "no channel " + std::to_string(channel));
                continue;
            }
            bool taken = false;
            for (const auto& [c, sub] : v->subscriptions)
                taken = taken || sub == id;
            if (taken) {
                warn(1, "subscription id " + std::to_string(id) + " is in use");
                continue;
            }
            v->subscriptions[channel] = id;
        }
    } else if (op == QLatin1String("unsubscribe")) {
        for (const QJsonValue& s : msg.value(QStringLiteral("subscriptionIds")).toArray()) {
            const auto id = static_cast<std::uint32_t>(s.toDouble(-1));
            std::erase_if(v->subscriptions, [id](const auto& p) { return p.second == id; });
        }
    } else {
        warn(2, "read-only endpoint: '" + op.toStdString() + "' is not supported");
    }
}

void FoxgloveServer::Pump() {
    queue_->TakeAll(batches_);
    const session::Micros now = SteadyMicros();
    std::uint64_t sent = 0;
    std::uint64_t dropped = 0;
    if (!batches_.empty()) {
        // Only the channels some viewer is subscribed to are encoded: with
        // no viewer the endpoint costs next to nothing.
        std::uint32_t wanted = 0;
        for (const auto& v : viewers_)
            for (const auto& [channel, sub] : v->subscriptions)
                wanted |= ChannelBit(static_cast<ChannelId>(channel));
        messages_.clear();
        for (const EventBatch& b : batches_) {
            RecordReader records(*b.records);
            for (LiveEvent e; records.Next(e);)
                encoder_.Encode(e, messages_, wanted);
        }
        batches_.clear(); // the batch is freed once every output is done with it
        for (const EncodedMessage& m : messages_) {
            const auto channel = static_cast<std::uint32_t>(m.channel);
            const auto ns = static_cast<std::uint64_t>(options_.originNs + m.time * 1000);
            for (auto& v : viewers_) {
                const auto sub = v->subscriptions.find(channel);
                if (sub == v->subscriptions.end())
                    continue;
                const std::size_t bytes = kMessageDataHeader + m.json.size();
                if (!v->flow.Admit(static_cast<std::size_t>(v->socket->bytesToWrite()), bytes,
                                   now)) {
                    ++dropped;
                    continue;
                }
                const std::string frame = MessageDataFrame(sub->second, ns, m.json);
                v->socket->sendBinaryMessage(
                    QByteArray(frame.data(), static_cast<qsizetype>(frame.size())));
                ++sent;
            }
        }
    }
    // abort() tells of the disconnect at once, which removes the viewer:
    // collected first, let go after the walk over viewers_.
    std::vector<QWebSocket*> stalled;
    for (auto& v : viewers_)
        if (v->flow.Stalled(now))
            stalled.push_back(v->socket);
    const std::uint64_t letGo = stalled.size();
    for (QWebSocket* socket : stalled) {
        // Aborted: the bytes it holds are freed now, not after a close
        // handshake that the stalled viewer would never answer.
        socket->abort();
        if (Find(socket) != nullptr)
            Drop(socket);
    }
    if (sent == 0 && dropped == 0 && letGo == 0)
        return;
    std::lock_guard lock(statsMutex_);
    stats_.sent += sent;
    stats_.dropped += dropped;
    stats_.viewersLetGo += letGo;
}

LiveEndpoint::LiveEndpoint(std::shared_ptr<EventQueue> queue, EndpointOptions options)
    : thread_(std::make_unique<QThread>()),
      server_(std::make_unique<FoxgloveServer>(std::move(queue), std::move(options))) {
    thread_->setObjectName(QStringLiteral("live endpoint"));
}

LiveEndpoint::~LiveEndpoint() {
    Stop();
}

bool LiveEndpoint::Start() {
    server_->moveToThread(thread_.get());
    thread_->start();
    QMetaObject::invokeMethod(server_.get(), "Listen", Qt::BlockingQueuedConnection);
    return server_->Stats().listening;
}

void LiveEndpoint::Stop() {
    if (!thread_->isRunning())
        return;
    QMetaObject::invokeMethod(server_.get(), "Close", Qt::BlockingQueuedConnection);
    // Back to no thread so that it is destroyed here, its children with it.
    QMetaObject::invokeMethod(
        server_.get(), [this] { server_->moveToThread(nullptr); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

} // namespace station::live
