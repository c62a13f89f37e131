// A read deadline that looks at the clock now and then: it never says
// "passed" early, says it at the latest after its lines per look, and at
// once close to the deadline.
#include "link/read_deadline.h"

#include <QtTest>

#include <chrono>

using station::link::ReadDeadline;
using Clock = ReadDeadline::Clock;
using std::chrono::milliseconds;

class TestReadDeadline : public QObject {
    Q_OBJECT

private slots:
    // A deadline passed while the checks paused: the first check looked at
    // the clock, and so does every Nth after it.
    void passedDeadlineIsSeenWithinItsLinesPerLook_data() {
        QTest::addColumn<unsigned>("perLook");
        QTest::newRow("exact") << 1u;
        QTest::newRow("every 32 lines") << 32u;
        QTest::newRow("zero is taken as one") << 0u;
    }
    void passedDeadlineIsSeenWithinItsLinesPerLook() {
        QFETCH(unsigned, perLook);
        // Not passed at the first look, passed from some check on.
        ReadDeadline d(Clock::now() + milliseconds(20), perLook);
        QVERIFY(!d.Passed());
        QTest::qSleep(40);
        const unsigned n = perLook == 0 ? 1 : perLook;
        unsigned checks = 0;
        while (!d.Passed())
            QVERIFY2(++checks < n, QByteArray::number(checks));
        QCOMPARE(checks, n - 1); // the look came on the Nth check exactly
        QVERIFY(d.Passed());     // and it stays passed
    }

    // Close to the deadline every check looks: the run ends on the first
    // check after it, whatever the lines per look.
    void closeToTheDeadlineEveryCheckLooks() {
        ReadDeadline d(Clock::now() + std::chrono::microseconds(500), 32);
        QVERIFY(!d.Passed());
        QTest::qSleep(5);
        QVERIFY(d.Passed());
    }

    // Never passed early, and never for the unbounded deadline.
    void neverEarly() {
        ReadDeadline far(Clock::now() + std::chrono::hours(1), 4);
        ReadDeadline none(Clock::time_point::max(), 1);
        for (int i = 0; i < 100; ++i) {
            QVERIFY(!far.Passed());
            QVERIFY(!none.Passed());
        }
        QVERIFY(none.Unbounded());
        QVERIFY(!far.Unbounded());
    }
};

QTEST_APPLESS_MAIN(TestReadDeadline)
#include "tst_read_deadline.moc"
