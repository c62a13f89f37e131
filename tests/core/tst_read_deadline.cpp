// A read deadline that looks at the clock now and then: it never says
// "passed" early, says it at the latest after its lines per look, and takes
// a new chunk's receive time as a look of its own.
#include "link/read_deadline.h"

#include <QtTest>

#include <chrono>

using station::link::ReadDeadline;
using Clock = ReadDeadline::Clock;
using std::chrono::milliseconds;

class TestReadDeadline : public QObject {
    Q_OBJECT

private slots:
    // A deadline already passed, the chunk time never changing: the first
    // check looks at the clock, and so does every Nth after it.
    void passedDeadlineIsSeenWithinItsLinesPerLook_data() {
        QTest::addColumn<unsigned>("perLook");
        QTest::newRow("exact") << 1u;
        QTest::newRow("every 32 lines") << 32u;
        QTest::newRow("zero is taken as one") << 0u;
    }
    void passedDeadlineIsSeenWithinItsLinesPerLook() {
        QFETCH(unsigned, perLook);
        const Clock::time_point chunk = Clock::now() - milliseconds(50);
        // Not passed at the first look, passed from some check on.
        ReadDeadline d(Clock::now() + milliseconds(20), perLook);
        QVERIFY(!d.Passed(chunk));
        QTest::qSleep(40);
        const unsigned n = perLook == 0 ? 1 : perLook;
        unsigned checks = 0;
        while (!d.Passed(chunk))
            QVERIFY2(++checks < n, QByteArray::number(checks));
        QCOMPARE(checks, n - 1);  // the look came on the Nth check exactly
        QVERIFY(d.Passed(chunk)); // and it stays passed
    }

    // The time of a new chunk is a look: at or after the deadline, the
    // check says so at once; before it, it says nothing has passed, even
    // when the clock has (the next look corrects it).
    void aNewChunkTimeIsALook_data() {
        QTest::addColumn<int>("chunkAfterDeadlineMs");
        QTest::addColumn<bool>("passed");
        QTest::newRow("chunk after the deadline") << 1 << true;
        QTest::newRow("chunk at the deadline") << 0 << true;
        QTest::newRow("chunk before the deadline") << -1 << false;
    }
    void aNewChunkTimeIsALook() {
        QFETCH(int, chunkAfterDeadlineMs);
        QFETCH(bool, passed);
        const Clock::time_point at = Clock::now() + milliseconds(500);
        ReadDeadline d(at, 8);
        QVERIFY(!d.Passed(Clock::time_point{}));
        QCOMPARE(d.Passed(at + milliseconds(chunkAfterDeadlineMs)), passed);
    }

    // Never passed early, whatever the chunk times, and never for the
    // unbounded deadline.
    void neverEarly() {
        ReadDeadline far(Clock::now() + std::chrono::hours(1), 4);
        ReadDeadline none(Clock::time_point::max(), 1);
        for (int i = 0; i < 100; ++i) {
            const Clock::time_point chunk = Clock::now() - milliseconds(i);
            QVERIFY(!far.Passed(chunk));
            QVERIFY(!none.Passed(chunk));
        }
        QVERIFY(none.Unbounded());
        QVERIFY(!far.Unbounded());
    }
};

QTEST_APPLESS_MAIN(TestReadDeadline)
#include "tst_read_deadline.moc"
