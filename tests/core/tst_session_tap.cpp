// The session tap hands every event to every subscriber, in order, with its
// time on the tap's own clock.
#include "session/micros.h"
#include "session/session_tap.h"

#include <QtTest>

#include <string>
#include <thread>
#include <vector>

namespace {

using station::session::TapEvent;

struct Recorder : station::session::TapSubscriber {
    struct Row {
        TapEvent::Kind kind;
        station::session::Micros time;
        std::string key, value, bytes;
    };
    std::vector<Row> rows;
    void OnTapEvent(const TapEvent& e) override {
        rows.push_back(
            {e.kind, e.time, std::string(e.key), std::string(e.value), std::string(e.bytes)});
    }
};

} // namespace

class TestSessionTap : public QObject {
    Q_OBJECT

private slots:
    void everyKindReachesEverySubscriber() {
        station::session::SessionTap tap;
        Recorder a, b;
        tap.Subscribe(&a);
        tap.Subscribe(&b);
        tap.Connected("127.0.0.1:8090");
        tap.Received("01", "12.5");
        tap.Rejected(std::string("01/x\x01", 5));
        tap.Sent("A0/0");
        tap.Closed("connection closed by the robot");
        QCOMPARE(a.rows.size(), std::size_t(5));
        QCOMPARE(b.rows.size(), a.rows.size());
        QCOMPARE(a.rows[0].kind, TapEvent::Kind::Connected);
        QCOMPARE(a.rows[0].bytes, std::string("127.0.0.1:8090"));
        QCOMPARE(a.rows[1].kind, TapEvent::Kind::Received);
        QCOMPARE(a.rows[1].key, std::string("01"));
        QCOMPARE(a.rows[1].value, std::string("12.5"));
        QVERIFY(a.rows[1].bytes.empty());
        QCOMPARE(a.rows[2].kind, TapEvent::Kind::Rejected);
        QCOMPARE(a.rows[2].bytes, std::string("01/x\x01", 5));
        QCOMPARE(a.rows[3].kind, TapEvent::Kind::Sent);
        QCOMPARE(a.rows[3].bytes, std::string("A0/0"));
        QCOMPARE(a.rows[4].kind, TapEvent::Kind::Closed);
        for (std::size_t i = 1; i < a.rows.size(); ++i)
            QVERIFY(a.rows[i].time >= a.rows[i - 1].time);
    }

    void unsubscribedGetsNothing() {
        station::session::SessionTap tap;
        Recorder a;
        QVERIFY(!tap.Active());
        tap.Subscribe(&a);
        QVERIFY(tap.Active());
        tap.Sent("A0/0");
        tap.Unsubscribe(&a);
        QVERIFY(!tap.Active());
        tap.Sent("A2/14");
        QCOMPARE(a.rows.size(), std::size_t(1));
    }

    void receivedEventsOnlyWhenWanted() {
        // Turns its Received events off from inside its own call, after two.
        struct FirstTwo : Recorder {
            station::session::SessionTap* tap = nullptr;
            void OnTapEvent(const TapEvent& e) override {
                Recorder::OnTapEvent(e);
                if (e.kind == TapEvent::Kind::Received && ++received == 2)
                    tap->WantReceived(this, false);
            }
            int received = 0;
        };
        station::session::SessionTap tap;
        Recorder all, noTelemetry;
        FirstTwo firstTwo;
        firstTwo.tap = &tap;
        tap.Subscribe(&noTelemetry, false);
        tap.Subscribe(&firstTwo);
        tap.Subscribe(&all);
        for (const char* v : {"1", "2", "3"})
            tap.Received("01", v);
        tap.Sent("A0/0");
        tap.WantReceived(&noTelemetry, true);
        tap.Received("01", "4");

        QCOMPARE(all.rows.size(), std::size_t(5));
        QCOMPARE(firstTwo.rows.size(), std::size_t(3)); // "1", "2", the Sent
        QCOMPARE(firstTwo.rows[1].value, std::string("2"));
        QCOMPARE(firstTwo.rows[2].kind, TapEvent::Kind::Sent);
        QCOMPARE(noTelemetry.rows.size(), std::size_t(2)); // the Sent, then "4"
        QCOMPARE(noTelemetry.rows[1].value, std::string("4"));
    }

    void timeIsMicrosecondsSinceCreation() {
        station::session::SessionTap tap;
        Recorder a;
        tap.Subscribe(&a);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tap.Sent("A0/0");
        // Generous: only the unit and the origin are checked.
        QVERIFY2(a.rows[0].time >= 20'000 && a.rows[0].time < 10'000'000,
                 QByteArray::number(qint64(a.rows[0].time)));
    }

    // Times shown and stored in seconds: a time is its decimal seconds
    // exactly as the compiler reads the literal (the nearest double; so
    // 1.0005 s shows with 3 decimals as a written 1.0005 does), and those
    // seconds read back are the time again, up to the 2^50 microseconds
    // (35 years) the conversion promises.
    void secondsAndBack_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<double>("seconds");
        QTest::newRow("zero") << qint64(0) << 0.0;
        QTest::newRow("one microsecond") << qint64(1) << 0.000001;
        // 0.000249 * 10^6 is a hair below 249: truncated, it would be 248.
        QTest::newRow("249 microseconds") << qint64(249) << 0.000249;
        QTest::newRow("just below a second") << qint64(999'999) << 0.999999;
        QTest::newRow("half past") << qint64(1'500'000) << 1.5;
        QTest::newRow("a tie at 3 decimals") << qint64(1'000'500) << 1.0005;
        QTest::newRow("a microsecond past 3 s") << qint64(3'000'001) << 3.000001;
        QTest::newRow("before the origin") << qint64(-250'000) << -0.25;
        QTest::newRow("a day and a bit") << qint64(86'400'000'123) << 86400.000123;
        QTest::newRow("2^50 - 1") << qint64(1'125'899'906'842'623) << 1125899906.842623;
    }
    void secondsAndBack() {
        QFETCH(qint64, micros);
        QFETCH(double, seconds);
        // Exactly: QCOMPARE would forgive the last places.
        const double shown = station::session::Seconds(micros);
        QVERIFY2(shown == seconds, qPrintable(QString::number(shown, 'g', 17)));
        QCOMPARE(qint64(station::session::MicrosOf(seconds)), micros);
    }

    // A line offered with the time its bytes arrived carries that time; an
    // event whose time would go back before one already published carries
    // the newer time instead, so that subscribers see one ordered session.
    void arrivalTimesAndOrder_data() {
        QTest::addColumn<bool>("rejected");
        QTest::newRow("received") << false;
        QTest::newRow("rejected") << true;
    }
    void arrivalTimesAndOrder() {
        QFETCH(bool, rejected);
        using std::chrono::microseconds;
        station::session::SessionTap tap;
        Recorder a;
        tap.Subscribe(&a);
        auto offer = [&](station::session::SessionTap::Clock::time_point at) {
            if (rejected)
                tap.Rejected("noise", at);
            else
                tap.Received("19", "7", at);
        };
        offer(tap.Start() + microseconds(1500));
        offer(tap.Start() + microseconds(1500)); // a line of the same receive
        offer(tap.Start() + microseconds(2250));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        tap.Sent("A0/0");
        const station::session::Micros sent = a.rows.back().time;
        QVERIFY2(sent >= 5'000, QByteArray::number(qint64(sent)));
        offer(tap.Start() + microseconds(3000)); // arrived before the send, handled after
        QCOMPARE(a.rows.size(), std::size_t(5));
        QCOMPARE(a.rows[0].time, station::session::Micros(1500));
        QCOMPARE(a.rows[1].time, station::session::Micros(1500));
        QCOMPARE(a.rows[2].time, station::session::Micros(2250));
        QCOMPARE(a.rows[4].time, sent);
        QCOMPARE(a.rows[4].kind, rejected ? TapEvent::Kind::Rejected : TapEvent::Kind::Received);
        QCOMPARE(a.rows[4].bytes, std::string(rejected ? "noise" : ""));
    }
};

QTEST_APPLESS_MAIN(TestSessionTap)
#include "tst_session_tap.moc"
