// The auto-reconnect's schedule on a clock stepped by hand: when attempts
// are due after a loss, how long one may take, and that a new loss, a
// success or turning it off start or end the schedule.
#include "link/reconnect_policy.h"

#include <QtTest>

using station::link::ReconnectPolicy;
using Step = ReconnectPolicy::Step;
using Phase = ReconnectPolicy::Phase;
using std::chrono::milliseconds;

namespace {

struct SteppedClock {
    ReconnectPolicy::Clock::time_point now{std::chrono::hours(1)};
    ReconnectPolicy::NowFunction function() {
        return [this] { return now; };
    }
};

} // namespace

class TestReconnectPolicy : public QObject {
    Q_OBJECT

    SteppedClock clock;
    ReconnectPolicy policy{clock.function()};
    ReconnectPolicy::Clock::time_point lost;

    void at(int msAfterLoss) { clock.now = lost + milliseconds(msAfterLoss); }

private slots:
    void init() {
        clock.now = ReconnectPolicy::Clock::time_point(std::chrono::hours(1));
        policy = ReconnectPolicy(clock.function());
        lost = clock.now;
    }

    void offUntilTheLinkIsLost() {
        QCOMPARE(policy.Next(), Step::None);
        QVERIFY(!policy.Active());
        at(60'000);
        QCOMPARE(policy.Next(), Step::None);
    }

    // Each attempt is refused at once; the times are after the loss, in ms:
    // 0.5 s, then waits of 1, 2, 4, 5, 5 s.
    void refusedAttemptsBackOffDoublingToFiveSeconds() {
        policy.Lost();
        const int due[] = {500, 1500, 3500, 7500, 12500, 17500, 22500};
        int n = 0;
        for (const int t : due) {
            at(t - 1);
            QCOMPARE(policy.Next(), Step::None);
            at(t);
            QCOMPARE(policy.Next(), Step::Start);
            policy.Started();
            QCOMPARE(policy.Attempts(), ++n);
            QCOMPARE(policy.Next(), Step::Poll);
            policy.Failed();
            QCOMPARE(policy.phase(), Phase::Waiting);
        }
    }

    // An attempt that neither connects nor fails is given up after 2 s, and
    // the wait runs from then.
    void anAttemptThatHangsIsAbandonedAfterTwoSeconds() {
        policy.Lost();
        at(500);
        QCOMPARE(policy.Next(), Step::Start);
        policy.Started();
        at(2499);
        QCOMPARE(policy.Next(), Step::Poll);
        at(2500);
        QCOMPARE(policy.Next(), Step::Abandon);
        policy.Failed();
        at(3499);
        QCOMPARE(policy.Next(), Step::None);
        at(3500);
        QCOMPARE(policy.Next(), Step::Start);
        policy.Started();
        at(5500);
        QCOMPARE(policy.Next(), Step::Abandon);
        policy.Failed();
        QCOMPARE(policy.Due(), lost + milliseconds(7500));
    }

    void aNewLossStartsAfreshAndStopEndsIt_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("lost again") << false;
        QTest::newRow("stopped") << true;
    }
    void aNewLossStartsAfreshAndStopEndsIt() {
        QFETCH(bool, stop);
        policy.Lost();
        for (const int t : {500, 1500, 3500, 7500}) {
            at(t);
            QCOMPARE(policy.Next(), Step::Start);
            policy.Started();
            policy.Failed();
        }
        at(8000);
        if (stop) {
            policy.Stop();
            QVERIFY(!policy.Active());
            at(600'000);
            QCOMPARE(policy.Next(), Step::None);
            // A report after the stop changes nothing.
            policy.Failed();
            QCOMPARE(policy.Next(), Step::None);
            return;
        }
        // Connected in between and lost again: 0.5 s, as the first time.
        policy.Lost();
        QCOMPARE(policy.Attempts(), 0);
        at(8499);
        QCOMPARE(policy.Next(), Step::None);
        at(8500);
        QCOMPARE(policy.Next(), Step::Start);
    }
};

QTEST_APPLESS_MAIN(TestReconnectPolicy)
#include "tst_reconnect_policy.moc"
