// Frame codec: the known answers of tests/data/frames.hex, worked out by hand
// (the simulator links this same codec, so only answers from outside it can
// catch a fault both ends share), and the round trip. Likewise the payloads
// whose checksum byte would be a line feed and the cut frames of the robot.
#include "byte_strings.h"
#include "protocol/frame.h"
#include "protocol/line_feed_frames.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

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

    std::map<QString, QList<KnownAnswer>> answers; // by kind: "build", "decode", ...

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
        for (const char* kind :
             {"build", "decode", "pad", "pad-comma", "keep", "unreadable", "cut"})
            QVERIFY2(!answers[kind].isEmpty(), kind);
        QCOMPARE(answers.size(), std::size_t(7));
    }

    void build_data() {
        QTest::addColumn<std::string>("payload");
        QTest::addColumn<std::string>("frame");
        addRows("build");
    }
    void build() {
        QFETCH(std::string, payload);
        QFETCH(std::string, frame);
        QCOMPARE(Bytes(station::protocol::BuildFrame(payload)), Bytes(frame));
    }

    void decode_data() {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<std::string>("message");
        addRows("decode");
    }
    void decode() {
        QFETCH(std::string, line);
        QFETCH(std::string, message);
        QCOMPARE(Bytes(station::protocol::DecodeFrame(line)), Bytes(message));
    }

    void payloadForRobot_data() {
        QTest::addColumn<std::string>("payload");
        QTest::addColumn<std::string>("written");
        QTest::addColumn<char>("separator");
        QTest::addColumn<int>("kind");
        const std::pair<const char*, station::protocol::OutgoingPayload::Kind> kinds[] = {
            {"pad", station::protocol::OutgoingPayload::Kind::Padded},
            {"pad-comma", station::protocol::OutgoingPayload::Kind::Padded},
            {"keep", station::protocol::OutgoingPayload::Kind::AsIs},
            {"unreadable", station::protocol::OutgoingPayload::Kind::Unreadable}};
        for (const auto& [kind, result] : kinds)
            for (const KnownAnswer& a : answers[kind])
                QTest::addRow("%s %s", kind, qPrintable(a.name))
                    << a.input << a.output << (QString(kind) == "pad-comma" ? ',' : '.')
                    << int(result);
    }
    void payloadForRobot() {
        QFETCH(std::string, payload);
        QFETCH(std::string, written);
        QFETCH(char, separator);
        QFETCH(int, kind);
        const station::protocol::OutgoingPayload out =
            station::protocol::PayloadForRobot(payload, separator);
        QCOMPARE(Bytes(out.payload), Bytes(written));
        QCOMPARE(int(out.kind), kind);
    }

    // Every plain decimal number, with a key that makes its payload sum to
    // 0x0A: the number is padded, its value is the same for a number parser,
    // and the padded payload's checksum byte is no line feed any more (the
    // added '0', or '.' and '0', add 0x30 or 0x5E to the sum).
    void paddingNeverEndsInALineFeedAgain() {
        std::vector<std::string> digits{""};
        for (int length = 1; length <= 4; ++length)
            for (std::size_t i = 0, n = digits.size(); i < n; ++i)
                if (digits[i].size() == std::size_t(length - 1))
                    for (char d : {'0', '1', '5', '9'})
                        digits.push_back(digits[i] + d);
        int padded = 0;
        for (const char* sign : {"", "+", "-"})
            for (const std::string& d : digits)
                for (std::size_t point = 0; point <= d.size() + 1; ++point) {
                    if (d.empty())
                        continue;
                    const std::string value =
                        sign + (point > d.size() ? d : d.substr(0, point) + "." + d.substr(point));
                    std::string payload = "?0/" + value;
                    // The first key byte that brings the sum to 0x0A.
                    payload[0] = char(0x0A - station::protocol::Checksum(payload.substr(1)));
                    QCOMPARE(int(station::protocol::Checksum(payload)), 0x0A);
                    const station::protocol::OutgoingPayload out =
                        station::protocol::PayloadForRobot(payload);
                    QVERIFY2(out.kind == station::protocol::OutgoingPayload::Kind::Padded,
                             value.c_str());
                    QVERIFY2(out.payload == payload + "0" || out.payload == payload + ".0",
                             out.payload.c_str());
                    QVERIFY2(station::protocol::Checksum(out.payload) != 0x0A, out.payload.c_str());
                    QCOMPARE(std::strtod(out.payload.c_str() + 3, nullptr),
                             std::strtod(value.c_str(), nullptr));
                    ++padded;
                }
        QVERIFY(padded > 1000);
    }

    void cutFrame_data() {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<std::string>("message");
        addRows("cut");
    }
    void cutFrame() {
        QFETCH(std::string, line);
        QFETCH(std::string, message);
        // Each of these lines is one DecodeFrame rejects.
        QCOMPARE(Bytes(station::protocol::DecodeFrame(line)), QByteArray());
        QCOMPARE(station::protocol::IsCutFramePayload(line), !message.empty());
        if (!message.empty())
            QCOMPARE(Bytes(station::protocol::CutFrameMessage(line)), Bytes(message));
    }

    // Whatever a payload holds, its frame without the line feed decodes back
    // to key + value when it has the key/slash layout.
    void roundTrip() {
        for (const std::string& payload : {"01/12.5"s, "22/"s, "77/-3"s, "71/1,2,3,"s}) {
            std::string frame = station::protocol::BuildFrame(payload);
            frame.pop_back();
            QCOMPARE(Bytes(station::protocol::DecodeFrame(frame)),
                     Bytes(payload.substr(0, 2) + payload.substr(3)));
        }
    }
};

QTEST_APPLESS_MAIN(TestFrame)
#include "tst_frame.moc"
