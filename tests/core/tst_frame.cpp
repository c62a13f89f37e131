// Frame codec: known answers for building and decoding frames.
#include "byte_strings.h"
#include "protocol/frame.h"

#include <QTest>

using namespace std::string_literals;

class TestFrame : public QObject {
    Q_OBJECT

private slots:
    void build_data() {
        QTest::addColumn<std::string>("payload");
        QTest::addColumn<std::string>("frame");
        QTest::newRow("stop") << "A0/0"s
                              << "A0/0\xD0\n"s;
        QTest::newRow("sum wraps") << "A2/14"s
                                   << "A2/14\x07\n"s;
        QTest::newRow("checksum 0x00 is sent") << "A0/00"s
                                               << "A0/00\x00\n"s;
        QTest::newRow("checksum 0x0A is sent raw") << "A2/08"s
                                                   << "A2/08\n\n"s;
        QTest::newRow("empty payload") << ""s
                                       << "\x00\n"s;
        QTest::newRow("high bytes sum unsigned") << "\xB0\xA1"s
                                                 << "\xB0\xA1\x51\n"s;
        QTest::newRow("no layout needed") << "hello"s
                                          << "hello\x14\n"s;
    }
    void build() {
        QFETCH(std::string, payload);
        QFETCH(std::string, frame);
        QCOMPARE(Bytes(station::BuildFrame(payload)), Bytes(frame));
    }

    void decode_data() {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<std::string>("message");
        QTest::newRow("accepted") << "01/12\xF3"s
                                  << "0112"s;
        QTest::newRow("bad checksum") << "01/12\xF4"s
                                      << ""s;
        QTest::newRow("empty line") << ""s
                                    << ""s;
        QTest::newRow("one byte") << "0"s
                                  << ""s;
        QTest::newRow("two bytes") << "01"s
                                   << ""s;
        QTest::newRow("key alone") << "22/\x93"s
                                   << "22"s;
        // Three bytes: the slash is its own checksum byte.
        QTest::newRow("three bytes, keys sum to '/'") << "\x17\x18/"s
                                                      << "\x17\x18"s;
        QTest::newRow("three bytes, other keys") << "01/"s
                                                 << ""s;
        QTest::newRow("third byte not slash, checksum right") << "012\x93"s
                                                              << ""s;
        QTest::newRow("slash in value kept") << "05/1/2\x26"s
                                             << "051/2"s;
        QTest::newRow("carriage return is the checksum byte") << "01/12\xF3\r"s
                                                              << ""s;
        QTest::newRow("zero byte inside the value") << "10/\x00\x31\xC1"s
                                                    << "10\x00\x31"s;
        QTest::newRow("rest of a frame cut at its 0x0A checksum") << "A2/08"s
                                                                  << ""s;
        QTest::newRow("keys may be anything") << "ip/1\x39"s
                                              << "ip1"s;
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
