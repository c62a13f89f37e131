// The link as the one source of what crossed it: whoever reads (the poll
// tick or a handler's ReceiveFrame), every line the link reads reaches the
// session tap as it is read, in the order of the wire, with no window at
// all.
#include "link/station_link.h"
#include "loopback_robot.h"
#include "notice/notice_channel.h"
#include "session/session_tap.h"

#include <QTest>

#include <chrono>
#include <string>
#include <vector>

using station::session::TapEvent;

namespace {

struct Row {
    TapEvent::Kind kind;
    std::string key, value, bytes;
};

class Rows : public station::session::TapSubscriber {
public:
    std::vector<Row> rows;
    void OnTapEvent(const TapEvent& e) override {
        rows.push_back({e.kind, std::string(e.key), std::string(e.value), std::string(e.bytes)});
    }
    std::vector<Row> Of(TapEvent::Kind kind) const {
        std::vector<Row> out;
        for (const Row& r : rows)
            if (r.kind == kind)
                out.push_back(r);
        return out;
    }
};

} // namespace

class TestStationLink : public QObject {
    Q_OBJECT

private slots:
    void everyLineReadReachesTheTap_data() {
        QTest::addColumn<bool>("untimed");
        // The tick's read with a deadline, and ReceiveFrame's read without.
        QTest::newRow("the poll tick's read") << false;
        QTest::newRow("ReceiveFrame's read") << true;
    }
    void everyLineReadReachesTheTap() {
        QFETCH(bool, untimed);
        LoopbackRobot robot;
        station::session::SessionTap tap;
        station::notice::NoticeChannel notices;
        Rows rows;
        tap.Subscribe(&rows);
        station::link::StationLink link(tap, notices);
        link.Open("127.0.0.1", std::to_string(robot.port()));
        QVERIFY(link.IsOpen());
        QVERIFY(robot.waitForClient());

        robot.sendFrame("01/12.5");
        robot.send("noise without a checksum\n");
        robot.sendFrame("22/-40");
        robot.sendFrame("IP/10");

        std::vector<std::string> messages;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (messages.size() < 3 && std::chrono::steady_clock::now() < until) {
            using Status = station::link::ReceivedLine::Status;
            station::link::ReceivedLine line =
                untimed ? link.Receive(station::link::StationLink::Clock::time_point::max())
                        : link.Receive(std::chrono::steady_clock::now() +
                                       std::chrono::milliseconds(20));
            if (line.status == Status::Valid)
                messages.push_back(line.message);
        }
        QCOMPARE(messages, (std::vector<std::string>{"0112.5", "22-40", "IP10"}));

        const auto received = rows.Of(TapEvent::Kind::Received);
        QCOMPARE(received.size(), std::size_t(3));
        QCOMPARE(received[0].key, std::string("01"));
        QCOMPARE(received[0].value, std::string("12.5"));
        QCOMPARE(received[1].key, std::string("22"));
        QCOMPARE(received[1].value, std::string("-40"));
        QCOMPARE(received[2].key, std::string("IP"));
        QCOMPARE(received[2].value, std::string("10"));
        const auto rejected = rows.Of(TapEvent::Kind::Rejected);
        QCOMPARE(rejected.size(), std::size_t(1));
        QCOMPARE(rejected[0].bytes, std::string("noise without a checksum"));
        // In the order of the wire: connect, 01, the noise, 22, IP.
        QCOMPARE(rows.rows.size(), std::size_t(5));
        QCOMPARE(rows.rows[0].kind, TapEvent::Kind::Connected);
        QCOMPARE(rows.rows[2].kind, TapEvent::Kind::Rejected);
        QCOMPARE(rows.rows[3].key, std::string("22"));
        tap.Unsubscribe(&rows);
    }
};

QTEST_APPLESS_MAIN(TestStationLink)
#include "tst_station_link.moc"
