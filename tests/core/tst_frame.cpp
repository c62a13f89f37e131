// Frame codec: the known answers of tests/data/frames.hex, worked out by hand
// (the simulator links this same codec, so only answers from outside it can
// catch a fault both ends share), and the round trip.
#include "byte_strings.h"
#include "protocol/frame.h"

#include <QFile>
#include <QTest>

#include <map>

using namespace std::string_literals;

namespace {

struct KnownAnswer {
    QString name;
    std::string input, output;
};

// "41 30 2F 30" as bytes; "-" is no bytes. False for anything else.
bool ParseHex(const QString& text, std::string& bytes) {
    bytes.clear();
    if (text == "-")
        return true;
    for (const QString& token : text.split(' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint byte = token.toUInt(&ok, 16);
        if (!ok || token.size() != 2)
            return false;
        bytes.push_back(char(byte));
    }
    return !bytes.empty();
}

} // namespace

class TestFrame : public QObject {
    Q_OBJECT

    std::map<QString, QList<KnownAnswer>> answers; // by kind: "build", "decode"

    void addRows(const QString& kind) {
        for (const KnownAnswer& a : answers[kind])
            QTest::newRow(qPrintable(a.name)) << a.input << a.output;
    }

private slots:
    // Lines "<kind> <name>: <hex> -> <hex>"; '#' starts a comment line.
    void initTestCase() {
        const QString path = QFINDTESTDATA("../data/frames.hex");
        QVERIFY2(!path.isEmpty(), "tests/data/frames.hex not found");
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(path));
        for (int number = 1; !file.atEnd(); ++number) {
            const QString line = QString::fromLatin1(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QString where = QStringLiteral("frames.hex:%1: %2").arg(number).arg(line);
            const qsizetype space = line.indexOf(' '), colon = line.indexOf(':');
            const qsizetype arrow = line.indexOf("->");
            QVERIFY2(space > 0 && colon > space && arrow > colon, qPrintable(where));
            KnownAnswer a;
            a.name = line.mid(space + 1, colon - space - 1).trimmed();
            QVERIFY2(ParseHex(line.mid(colon + 1, arrow - colon - 1).trimmed(), a.input),
                     qPrintable(where));
            QVERIFY2(ParseHex(line.mid(arrow + 2).trimmed(), a.output), qPrintable(where));
            answers[line.left(space)] << a;
        }
        QVERIFY(!answers["build"].isEmpty());
        QVERIFY(!answers["decode"].isEmpty());
        QCOMPARE(answers.size(), std::size_t(2));
    }

    void build_data() {
        QTest::addColumn<std::string>("payload");
        QTest::addColumn<std::string>("frame");
        addRows("build");
    }
    void build() {
        QFETCH(std::string, payload);
        QFETCH(std::string, frame);
        QCOMPARE(Bytes(station::BuildFrame(payload)), Bytes(frame));
    }

    void decode_data() {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<std::string>("message");
        addRows("decode");
    }
    void decode() {
        QFETCH(std::string, line);
        QFETCH(std::string, message);
        QCOMPARE(Bytes(station::DecodeFrame(line)), Bytes(message));
    }

    // Whatever a payload holds, its frame without the line feed decodes back
    // to key + value when it has the key/slash layout.
    void roundTrip() {
        for (const std::string& payload : {"01/12.5"s, "22/"s, "77/-3"s, "71/1,2,3,"s}) {
            std::string frame = station::BuildFrame(payload);
            frame.pop_back();
            QCOMPARE(Bytes(station::DecodeFrame(frame)),
                     Bytes(payload.substr(0, 2) + payload.substr(3)));
        }
    }
};

QTEST_APPLESS_MAIN(TestFrame)
#include "tst_frame.moc"
