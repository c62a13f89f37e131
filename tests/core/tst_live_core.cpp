// The live outputs' Qt-free core: the JSON of texts from the robot (every
// byte kept, always valid JSON), each event's channel messages, a whole CCD
// scan, the protocol's binary frame, the channel table as advertised, a
// viewer's flow, the bounded queue, the broker address, the topic tree and
// the retry schedule. JSON is checked by Qt's own parser, not by the code
// under test.
#include "live/bounded_queue.h"
#include "live/foxglove_protocol.h"
#include "live/live_channels.h"
#include "live/mqtt_topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <string>
#include <vector>

using namespace station::live;
using Kind = LiveEvent::Kind;

namespace {

QJsonObject Parse(const std::string& json) {
    QJsonParseError error;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s (%s)", json.c_str(), qPrintable(error.errorString()));
    return d.object();
}

// A view of `key` and `text`: they must outlive its use.
LiveEvent Event(Kind kind, std::string_view key, std::string_view text,
                station::session::Micros t = 7) {
    return {kind, t, key, text};
}

struct Item {
    std::string text;
    std::size_t Bytes() const { return text.size(); }
    std::uint64_t Count() const { return text.size() > 5 ? 2 : 1; } // a batch of two
};

} // namespace

class TestLiveCore : public QObject {
    Q_OBJECT

private slots:
    void jsonStrings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("decoded"); // as a JSON reader decodes the string
        QTest::newRow("plain") << QByteArray("12.5") << QString("12.5");
        QTest::newRow("quote, backslash") << QByteArray("a\"b\\c") << QString("a\"b\\c");
        QTest::newRow("control bytes")
            << QByteArray("a\nb\tc\x01\x7f", 7) << QString("a\nb\tc\x01\x7f");
        QTest::newRow("a NUL byte") << QByteArray("a\0b", 3) << (QString("a") + QChar(0) + "b");
        QTest::newRow("UTF-8 passes") << QByteArray("原始：") << QString("原始：");
        QTest::newRow("4-byte UTF-8") << QByteArray("\xF0\x9F\x98\x80") << QString("😀");
        // Code-page bytes: each stands for U+0080..U+00FF.
        QTest::newRow("GBK bytes") << QByteArray("\xB1\xDF") << QString("\u00B1\u00DF");
        QTest::newRow("overlong") << QByteArray("\xC0\x80") << QString("\u00C0\u0080");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QString("\u00ED\u00A0\u0080");
        QTest::newRow("cut off at the end") << QByteArray("x\xE4\xB8") << QString("x\u00E4\u00B8");
        QTest::newRow("above U+10FFFF")
            << QByteArray("\xF4\x90\x80\x80") << QString("\u00F4\u0090\u0080\u0080");
    }
    void jsonStrings() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, decoded);
        std::string json = "{\"s\":";
        AppendJsonString(json, std::string_view(bytes.constData(), bytes.size()));
        json += '}';
        QCOMPARE(Parse(json).value("s").toString(), decoded);
    }

    void jsonNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("json"); // the number as Qt reads it back, or "null"
        QTest::newRow("decimal") << "12.25"
                                 << "12.25";
        QTest::newRow("negative") << "-350.25"
                                  << "-350.25";
        QTest::newRow("plus sign") << "+3"
                                   << "3";
        QTest::newRow("exponent") << "1e3"
                                  << "1000";
        QTest::newRow("integer") << "4095"
                                 << "4095";
        QTest::newRow("shortest round trip") << "0.1"
                                             << "0.1";
        QTest::newRow("empty") << ""
                               << "null";
        QTest::newRow("trailing text") << "1.5x"
                                       << "null";
        QTest::newRow("leading blank") << " 1"
                                       << "null";
        QTest::newRow("hex") << "0x10"
                             << "null";
        QTest::newRow("nan") << "nan"
                             << "null";
        QTest::newRow("inf") << "inf"
                             << "null";
        QTest::newRow("too large") << "1e999"
                                   << "null";
        QTest::newRow("comma decimal") << "1,5"
                                       << "null";
    }
    void jsonNumbers() {
        QFETCH(QString, text);
        QFETCH(QString, json);
        std::string out = "{\"v\":";
        AppendJsonNumber(out, text.toStdString());
        out += '}';
        const QJsonValue v = Parse(out).value("v");
        if (json == "null")
            QVERIFY2(v.isNull(), out.c_str());
        else
            QCOMPARE(v.toDouble(), json.toDouble());
    }

    // Each kind of event on its channel, with the fields its schema names.
    void eventsOnTheirChannels_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<QStringList>("json"); // one object per message, compact
        QTest::newRow("field value")
            << int(Kind::Received) << "01"
            << "12.5" << QList<int>{1} << QStringList{R"({"key":"01","text":"12.5","value":12.5})"};
        QTest::newRow("field value that is no number")
            << int(Kind::Received) << "13"
            << "--" << QList<int>{1} << QStringList{R"({"key":"13","text":"--","value":null})"};
        QTest::newRow("key that names no field")
            << int(Kind::Received) << "99"
            << "x" << QList<int>{5}
            << QStringList{R"({"source":"unknown-key","topic":"99","text":"99/x"})"};
        QTest::newRow("parameter command: a marker")
            << int(Kind::Sent) << ""
            << "A1/2.5" << QList<int>{2, 4}
            << QStringList{R"({"payload":"A1/2.5"})",
                           R"({"key":"21","code":"A1","text":"2.5","value":2.5})"};
        QTest::newRow("parameter F5: field 95")
            << int(Kind::Sent) << ""
            << "F5/10" << QList<int>{2, 4}
            << QStringList{R"({"payload":"F5/10"})",
                           R"({"key":"95","code":"F5","text":"10","value":10})"};
        QTest::newRow("console line: no marker")
            << int(Kind::Sent) << ""
            << "hello/1" << QList<int>{2} << QStringList{R"({"payload":"hello/1"})"};
        QTest::newRow("a read-only field's code is none")
            << int(Kind::Sent) << ""
            << "01/5" << QList<int>{2} << QStringList{R"({"payload":"01/5"})"};
        QTest::newRow("connected")
            << int(Kind::Connected) << ""
            << "127.0.0.1:8090" << QList<int>{3}
            << QStringList{R"({"state":"connected","detail":"127.0.0.1:8090"})"};
        QTest::newRow("closed") << int(Kind::Closed) << ""
                                << "reset" << QList<int>{3}
                                << QStringList{R"({"state":"closed","detail":"reset"})"};
        QTest::newRow("rejected line")
            << int(Kind::Rejected) << ""
            << "01/1" << QList<int>{5}
            << QStringList{R"({"source":"rejected","topic":"","text":"01/1"})"};
        QTest::newRow("operator's note")
            << int(Kind::Note) << ""
            << "Kp \"30\"\n"
            << QList<int>{5}
            << QStringList{"{\"source\":\"operator\",\"topic\":\"\",\"text\":"
                           "\"Kp \\\"30\\\"\\n\"}"};
        QTest::newRow("notice") << int(Kind::Notice) << "mqtt"
                                << "mqtt: lost" << QList<int>{5}
                                << QStringList{
                                       R"({"source":"notice","topic":"mqtt","text":"mqtt: lost"})"};
    }
    void eventsOnTheirChannels() {
        QFETCH(int, kind);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QList<int>, channels);
        QFETCH(QStringList, json);
        LiveEncoder encoder;
        std::vector<EncodedMessage> out;
        encoder.Encode(Event(Kind(kind), key.toStdString(), text.toStdString(), 42), out);
        QCOMPARE(int(out.size()), channels.size());
        for (int i = 0; i < channels.size(); ++i) {
            QCOMPARE(int(out[i].channel), channels[i]);
            QCOMPARE(out[i].time, station::session::Micros{42});
            // Compared as parsed JSON, so that the text's layout is free.
            QCOMPARE(Parse(out[i].json), Parse(json[i].toStdString()));
        }
    }

    // A value of field 78 closes a scan of the items seen last, each list
    // read as the CCD window reads it.
    void ccdScan() {
        LiveEncoder encoder;
        std::vector<EncodedMessage> out;
        std::string many;
        for (int i = 1; i <= 130; ++i)
            many += std::to_string(i) + ",";
        const std::vector<std::pair<std::string, std::string>> items = {
            {"71", many},  {"72", "0,1,1"}, {"73", "1,x,"}, {"74", "54"},   {"75", ""},
            {"76", " 64"}, {"77", "dev"},   {"95", "+10"},  {"78", "1800"},
        };
        // Encoded for no channel but the scans: the items are kept all the
        // same.
        for (const auto& [k, v] : items)
            encoder.Encode(Event(Kind::Received, k, v), out, ChannelBit(ChannelId::Ccd));
        QCOMPARE(out.size(), std::size_t{1});
        QCOMPARE(int(out.back().channel), int(ChannelId::Ccd));
        const QJsonObject scan = Parse(out.back().json);
        const QJsonArray raw = scan["raw"].toArray();
        QCOMPARE(raw.size(), 128); // the items after the 128th are not read
        QCOMPARE(raw[0].toInt(), 1);
        QCOMPARE(raw[127].toInt(), 128);
        QCOMPARE(scan["binary"].toArray(), QJsonArray({0, 1})); // "1" without comma: none
        QVERIFY(scan["glitch"].isNull());
        QCOMPARE(scan["rising"].toInt(), 54);
        QVERIFY(scan["falling"].isNull());
        QCOMPARE(scan["centre"].toInt(), 64);
        QCOMPARE(scan["deviation"].toString(), QString("dev"));
        QCOMPARE(scan["threshold"].toInt(), 1800);
        QCOMPARE(scan["edgePixels"].toInt(), 10);
        // The next scan keeps what was not sent again.
        out.clear();
        encoder.Encode(Event(Kind::Received, "74", "60"), out);
        encoder.Encode(Event(Kind::Received, "78", "1700"), out);
        const QJsonObject next = Parse(out.back().json);
        QCOMPARE(next["rising"].toInt(), 60);
        QCOMPARE(next["threshold"].toInt(), 1700);
        QCOMPARE(next["edgePixels"].toInt(), 10);
    }

    // The feed's records give back every event as it was, bytes and all.
    void recordsRoundTrip() {
        const std::string big(70000, '7');
        const std::string binary("a\0\n\xff", 4);
        const std::vector<LiveEvent> events = {
            Event(Kind::Received, "01", "12.5", 1),
            Event(Kind::Sent, "", "", 2),
            Event(Kind::Rejected, "", binary, 3),
            Event(Kind::Received, "71", big, -4),
            Event(Kind::Notice, "mqtt", "mqtt: lost", std::int64_t{1} << 40),
        };
        std::string records;
        for (const LiveEvent& e : events)
            AppendRecord(records, e);
        RecordReader reader(records);
        LiveEvent got;
        for (const LiveEvent& e : events) {
            QVERIFY(reader.Next(got));
            QCOMPARE(int(got.kind), int(e.kind));
            QCOMPARE(got.time, e.time);
            QCOMPARE(got.key, e.key);
            QCOMPARE(got.text, e.text);
        }
        QVERIFY(!reader.Next(got));
        // A record cut short is not read.
        RecordReader cut(std::string_view(records).substr(0, records.size() - 1));
        for (std::size_t i = 0; i + 1 < events.size(); ++i)
            QVERIFY(cut.Next(got));
        QVERIFY(!cut.Next(got));
    }

    // Only the channels asked for are built.
    void wantedChannels() {
        LiveEncoder encoder;
        std::vector<EncodedMessage> out;
        encoder.Encode(Event(Kind::Sent, "", "A1/2.5"), out, ChannelBit(ChannelId::Marker));
        QCOMPARE(out.size(), std::size_t{1});
        QCOMPARE(int(out[0].channel), int(ChannelId::Marker));
        out.clear();
        encoder.Encode(Event(Kind::Received, "01", "1"), out, ChannelBit(ChannelId::Note));
        encoder.Encode(Event(Kind::Closed, "", "x"), out, 0);
        QVERIFY(out.empty());
    }

    void messageDataFrame() {
        const std::string f = MessageDataFrame(0x01020304u, 0x1122334455667788ull, "{}");
        const QByteArray expected("\x01"
                                  "\x04\x03\x02\x01"
                                  "\x88\x77\x66\x55\x44\x33\x22\x11"
                                  "{}",
                                  15);
        QCOMPARE(QByteArray::fromStdString(f), expected);
        QCOMPARE(kMessageDataHeader, std::size_t{13});
    }

    // The channels as advertised: JSON encoding, each schema a JSON Schema
    // of an object; the server claims no capability (read-only).
    void advertisedChannels() {
        const QJsonObject ad = Parse(AdvertiseJson());
        QCOMPARE(ad["op"].toString(), QString("advertise"));
        const QJsonArray channels = ad["channels"].toArray();
        QCOMPARE(channels.size(), 6);
        QStringList topics;
        for (const QJsonValue& c : channels) {
            const QJsonObject o = c.toObject();
            topics << o["topic"].toString();
            QCOMPARE(o["encoding"].toString(), QString("json"));
            QCOMPARE(o["schemaEncoding"].toString(), QString("jsonschema"));
            const QJsonObject schema = Parse(o["schema"].toString().toStdString());
            QCOMPARE(schema["type"].toString(), QString("object"));
            // Every property the schema requires is one it describes.
            for (const QJsonValue& r : schema["required"].toArray())
                QVERIFY2(schema["properties"].toObject().contains(r.toString()),
                         qPrintable(o["topic"].toString() + " " + r.toString()));
            QVERIFY(FindChannel(o["id"].toInt()) != nullptr);
        }
        QCOMPARE(topics, (QStringList{"/field", "/sent", "/link", "/marker", "/note", "/ccd"}));
        const QJsonObject info = Parse(ServerInfoJson("robot-station", "1"));
        QCOMPARE(info["op"].toString(), QString("serverInfo"));
        QCOMPARE(info["capabilities"].toArray(), QJsonArray());
        QVERIFY(!info.contains("supportedEncodings"));
    }

    // A viewer's flow: messages beyond the bound are dropped and counted; a
    // viewer is stalled only after refusing everything for the whole limit.
    void clientFlow() {
        ClientFlow flow(1000, 10'000'000);
        QVERIFY(flow.Admit(0, 5000, 0)); // nothing waits: even a large one goes
        QVERIFY(flow.Admit(900, 100, 1));
        QVERIFY(!flow.Admit(901, 100, 2));
        QCOMPARE(flow.Dropped(), 1u);
        QVERIFY(!flow.Stalled(10'000'001));
        QVERIFY(flow.Stalled(10'000'002));
        flow.Drained(); // it read something
        QVERIFY(!flow.Stalled(20'000'000));
        QVERIFY(!flow.Admit(1000, 1, 20'000'000));
        QVERIFY(flow.Admit(10, 1, 25'000'000)); // caught up: the clock starts again
        QVERIFY(!flow.Admit(1000, 1, 26'000'000));
        QVERIFY(!flow.Stalled(35'999'999));
        QVERIFY(flow.Stalled(36'000'000));
        QCOMPARE(flow.Dropped(), 3u);
    }

    void boundedQueue() {
        BoundedQueue<Item> q(10);
        QVERIFY(q.Push({"12345678901234"})); // alone it is taken, whatever its size
        QVERIFY(!q.Push({"a"}));
        std::vector<Item> taken;
        q.TakeAll(taken);
        QCOMPARE(taken.size(), std::size_t{1});
        QVERIFY(q.Push({"abcd"}));
        QVERIFY(q.Push({"efghij"}));
        QVERIFY(!q.Push({"k"}));
        QCOMPARE(q.Dropped(), 2u);
        QVERIFY(!q.Push({"lmnopq"})); // its two events dropped
        QCOMPARE(q.Dropped(), 4u);
        q.TakeAll(taken);
        QCOMPARE(taken.size(), std::size_t{2});
        QCOMPARE(taken[1].text, std::string("efghij"));
        QCOMPARE(q.Size(), std::size_t{0});
        QVERIFY(q.Push({"0123456789"}));
    }

    void brokerAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::newRow("host") << "broker.lab"
                              << "broker.lab" << 1883;
        QTest::newRow("host and port") << "127.0.0.1:1884"
                                       << "127.0.0.1" << 1884;
        QTest::newRow("bracketed v6 and port") << "[::1]:1885"
                                               << "::1" << 1885;
        QTest::newRow("bracketed v6") << "[::1]"
                                      << "::1" << 1883;
        QTest::newRow("bare v6") << "fe80::1"
                                 << "fe80::1" << 1883;
        QTest::newRow("highest port") << "h:65535"
                                      << "h" << 65535;
        QTest::newRow("no host") << ":1883"
                                 << "" << 0;
        QTest::newRow("empty") << ""
                               << "" << 0;
        QTest::newRow("no port after colon") << "h:"
                                             << "" << 0;
        QTest::newRow("port 0") << "h:0"
                                << "" << 0;
        QTest::newRow("port too high") << "h:65536"
                                       << "" << 0;
        QTest::newRow("port not a number") << "h:mqtt"
                                           << "" << 0;
        QTest::newRow("unclosed bracket") << "[::1:1883"
                                          << "" << 0;
        QTest::newRow("junk after bracket") << "[::1]x"
                                            << "" << 0;
    }
    void brokerAddress() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto b = ParseBrokerAddress(text.toStdString());
        QCOMPARE(b.has_value(), !host.isEmpty());
        if (b) {
            QCOMPARE(QString::fromStdString(b->host), host);
            QCOMPARE(int(b->port), port);
        }
    }

    void topicTree() {
        QCOMPARE(TopicLevel("car/7+#"), std::string("car_7__"));
        QCOMPARE(TopicLevel(""), std::string("robot"));
        QCOMPARE(TopicLevel("a\nb"), std::string("a_b"));
        const MqttTopics t("127.0.0.1");
        QCOMPARE(t.Status(), std::string("robot-station/127.0.0.1/status"));
        const auto field = t.Route(Event(Kind::Received, "01", "12.5"));
        QVERIFY(field);
        QCOMPARE(field->topic, std::string("robot-station/127.0.0.1/field/01"));
        QCOMPARE(field->payload, std::string("12.5"));
        QVERIFY(field->retain);
        const auto unknown = t.Route(Event(Kind::Received, "99", "x"));
        QCOMPARE(unknown->topic, t.Note());
        QCOMPARE(unknown->payload, std::string("receive: 99/x"));
        QVERIFY(!unknown->retain);
        const auto sent = t.Route(Event(Kind::Sent, "", "A1/2.5"));
        QCOMPARE(sent->topic, std::string("robot-station/127.0.0.1/sent"));
        QCOMPARE(sent->payload, std::string("A1/2.5"));
        QVERIFY(!sent->retain);
        QCOMPARE(t.Route(Event(Kind::Closed, "", "reset"))->payload,
                 std::string("link closed: reset"));
        QCOMPARE(t.Route(Event(Kind::Notice, "live", "live: x"))->topic, t.Note());
        const auto note = t.Route(Event(Kind::Note, "", "Kp 30"));
        QCOMPARE(note->topic, t.Note());
        QCOMPARE(note->payload, std::string("note: Kp 30"));
        QVERIFY(!note->retain);
    }

    void backoff() {
        Backoff b(500'000, 30'000'000);
        const std::vector<station::session::Micros> expected = {500'000,    1'000'000, 2'000'000,
                                                                4'000'000,  8'000'000, 16'000'000,
                                                                30'000'000, 30'000'000};
        for (const auto e : expected)
            QCOMPARE(b.Next(), e);
        b.Reset();
        QCOMPARE(b.Next(), station::session::Micros{500'000});
    }
};

QTEST_APPLESS_MAIN(TestLiveCore)
#include "tst_live_core.moc"
