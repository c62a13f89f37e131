// The report gate on a stepped clock: which error reports open the modal box
// and when, and the count of those held back.
#include "notice/report_gate.h"

#include <QtTest>

using station::notice::ReportGate;
using station::notice::ReportOrigin;
using namespace std::chrono_literals;

namespace {

// One step of a script: "<ms> tick <text> +|-", "<ms> op <text> +|-" (a
// report of that origin, which opens (+) or is held back (-)), or
// "<ms> dismiss". Times are milliseconds on the test's own clock.
struct Step {
    std::chrono::milliseconds at;
    QString what;
    QString text;
    bool opens = false;
};

Step Parse(const QString& line) {
    const QStringList parts = line.split(' ');
    Step step{std::chrono::milliseconds(parts[0].toLongLong()), parts[1], {}, false};
    if (step.what != "dismiss") {
        step.text = parts[2];
        step.opens = parts[3] == "+";
    }
    return step;
}

} // namespace

class TestReportGate : public QObject {
    Q_OBJECT

    const ReportGate::TimePoint start = ReportGate::Clock::now();

private slots:
    void whichReportsOpen_data() {
        QTest::addColumn<QStringList>("script");
        // The quiet period after a tick report's dismissal, for any text.
        QTest::newRow("tick repeat 1 s after dismissal held back")
            << QStringList{"0 tick a +", "0 dismiss", "1000 tick a -"};
        QTest::newRow("tick repeat 5 s after dismissal shown")
            << QStringList{"0 tick a +", "0 dismiss", "4999 tick a -", "5000 tick a +"};
        QTest::newRow("other tick texts held back as well") << QStringList{
            "0 tick a +", "0 dismiss", "1 tick b -", "4999 tick c -", "5000 tick d +"};
        QTest::newRow("quiet period counts from the dismissal")
            << QStringList{"0 tick a +", "20000 dismiss", "24000 tick b -", "25000 tick b +"};
        // The operator's own reports.
        QTest::newRow("operator report during the tick quiet period")
            << QStringList{"0 tick a +", "0 dismiss", "1000 op b +"};
        QTest::newRow("operator report repeating the tick's")
            << QStringList{"0 tick a +", "0 dismiss", "1000 op a -", "5000 op a +"};
        QTest::newRow("operator repeat of its own held back")
            << QStringList{"0 op a +", "0 dismiss", "1000 op a -", "5000 op a +"};
        QTest::newRow("operator's next error shown at once")
            << QStringList{"0 op a +", "0 dismiss", "0 op b +"};
        QTest::newRow("tick report after an operator's dismissal")
            << QStringList{"0 op a +", "0 dismiss", "10 tick b +"};
        QTest::newRow("operator's dismissal keeps the tick quiet period")
            << QStringList{"0 tick a +",   "0 dismiss",     "1000 op b +",
                           "1000 dismiss", "2000 tick c -", "5000 tick c +"};
        // One box at a time.
        QTest::newRow("nothing opens while one is shown")
            << QStringList{"0 op a +", "100 tick b -", "200 op c -", "300 dismiss", "300 op c +"};
    }
    void whichReportsOpen() {
        QFETCH(QStringList, script);
        ReportGate gate;
        bool showing = false;
        for (const QString& line : script) {
            const Step step = Parse(line);
            const ReportGate::TimePoint now = start + step.at;
            if (step.what == "dismiss") {
                gate.Dismissed(now);
                showing = false;
                QVERIFY(!gate.Showing());
                continue;
            }
            const ReportOrigin origin =
                step.what == "tick" ? ReportOrigin::PollTick : ReportOrigin::Operator;
            QVERIFY2(gate.Admit(origin, step.text.toStdString(), now) == step.opens,
                     qPrintable(line));
            showing = showing || step.opens;
            QCOMPARE(gate.Showing(), showing);
        }
    }

    // Nothing held back is lost: counted, the last text kept, taken once.
    void heldBackAreCountedAndTakenOnce() {
        ReportGate gate;
        QVERIFY(!gate.Take());
        QVERIFY(gate.Admit(ReportOrigin::PollTick, "'bad1' is not a valid integer value", start));
        QVERIFY(!gate.Admit(ReportOrigin::PollTick, "'bad2' is not a valid integer value",
                            start + 10ms));
        gate.Dismissed(start + 2s);
        QCOMPARE(gate.QuietEnd(), start + 7s);
        for (int n = 3; n <= 5; ++n)
            QVERIFY(!gate.Admit(ReportOrigin::PollTick,
                                "'bad" + std::to_string(n) + "' is not a valid integer value",
                                start + 3s));
        const auto held = gate.Take();
        QVERIFY(held);
        QCOMPARE(held->count, std::size_t(4));
        QCOMPARE(held->last, std::string("'bad5' is not a valid integer value"));
        QVERIFY(!gate.Take());
    }
};

QTEST_APPLESS_MAIN(TestReportGate)
#include "tst_report_gate.moc"
