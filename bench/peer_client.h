// The peer of the end-to-end rows: the robot client a Qt user would write in
// an afternoon for the same telemetry. A QTcpSocket whose readyRead reads
// whole lines with readLine, checks each frame's checksum, and sets the
// value as the text of the line edit its key names (a hash from key to
// edit), one setText per value. Nothing here is tuned: it is the yardstick
// the station's own tick is measured against.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLineEdit>
#include <QString>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <QWidget>

#include <string>
#include <vector>

class PeerClient : public QWidget {
public:
    // One line edit for every key the robot is known to send.
    explicit PeerClient(const std::vector<std::string>& keys) {
        auto* layout = new QVBoxLayout(this);
        for (const std::string& key : keys) {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly(true);
            layout->addWidget(edit);
            edits_.insert(QString::fromStdString(key), edit);
        }
        connect(&socket_, &QTcpSocket::readyRead, this, [this] { ReadLines(); });
    }

    bool ConnectTo(quint16 port) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket_.waitForConnected(5000);
    }

    QLineEdit* Edit(const QString& key) const { return edits_.value(key); }

private:
    void ReadLines() {
        while (socket_.canReadLine()) {
            QByteArray line = socket_.readLine();
            line.chop(1); // the line feed
            if (line.size() < 4 || line[2] != '/')
                continue;
            unsigned char sum = 0;
            for (qsizetype i = 0; i + 1 < line.size(); ++i)
                sum += static_cast<unsigned char>(line[i]);
            if (sum != static_cast<unsigned char>(line.back()))
                continue;
            const QString key = QString::fromLatin1(line.left(2));
            if (QLineEdit* edit = edits_.value(key))
                edit->setText(QString::fromLatin1(line.mid(3, line.size() - 4)));
        }
    }

    QTcpSocket socket_;
    QHash<QString, QLineEdit*> edits_;
};
