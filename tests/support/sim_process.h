// The real robot-sim binary as a child process on an ephemeral port of
// 127.0.0.1, for tests about the whole: started with the given arguments,
// its port read from the line it prints once it listens, stopped with
// SIGTERM at the end.
#pragma once

#include <QProcess>
#include <QStringList>

#include <cstdint>

class SimProcess {
public:
    explicit SimProcess(QStringList args) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(ROBOT_SIM_BIN), args << "--port"
                                                           << "0");
        if (!process_.waitForStarted(10000))
            return;
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000))
                return;
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("robot-sim listening on 127.0.0.1:"))
            port_ = line.mid(line.lastIndexOf(':') + 1).toUShort();
    }
    ~SimProcess() {
        process_.terminate();
        process_.waitForFinished(10000);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // 0 when it did not come up.
    std::uint16_t port() const { return port_; }

private:
    QProcess process_;
    std::uint16_t port_ = 0;
};
