// The frequency-response window offscreen: what it draws is the analysis of
// a sweep of the known loop (coherent frequencies coloured, the others grey,
// each at its magnitude and phase), a second run overlaid with its
// differences named, the margins table, and the CSV and PNG exports read
// back.
#include "linear_loop.h"
#include "sweep/bode_text.h"
#include "sweep/chirp.h"
#include "sweep/sweep_window.h"

#include <qcustomplot.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace station::sweep;

namespace {

FrequencyResponse Response(double kd, double noise) {
    linear_loop::Loop loop;
    loop.kd = kd;
    const Chirp chirp(ChirpPlan{0.2, 15, 30, 0, 3, 1, 1});
    linear_loop::Stepper stepper(loop, noise, false, 5);
    SweepSeries s;
    s.loop = Loop::Steering;
    for (int k = 0; k <= 6400; ++k) {
        const std::int64_t t = k * 5000;
        const double r = k <= 6000 ? chirp.ValueAt(k * loop.period) : 0;
        stepper.Step(r);
        if (k <= 6000)
            s.sent.push_back({t, r});
        s.tracked.push_back({t, stepper.Reported()});
        s.output.push_back({t, stepper.Output()});
    }
    return Analyse(s, AnalysisOptions{});
}

// The finite (x, y) of a graph.
QList<QPointF> Points(QCPGraph* g) {
    QList<QPointF> out;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        if (std::isfinite(it->value))
            out << QPointF(it->key, it->value);
    return out;
}

} // namespace

class TestSweepWindow : public QObject {
    Q_OBJECT

private slots:
    void drawsCoherentAndGreyPoints();
    void overlaysSecondRunWithItsMargins();
    void exportsCsvAndPng();
};

void TestSweepWindow::drawsCoherentAndGreyPoints() {
    // Noise enough that the highest frequencies lose their coherence.
    const FrequencyResponse fr = Response(10, 0.05);
    int grey = 0;
    for (const FrequencyPoint& p : fr.points)
        grey += p.coherence < kMinCoherence ? 1 : 0;
    QVERIFY(grey > 0 && grey < static_cast<int>(fr.points.size()));
    SweepWindow w;
    w.SetRun(0, fr, "run A");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<QPointF> coloured = Points(w.MagnitudeGraph(0, true));
    const QList<QPointF> greyed = Points(w.MagnitudeGraph(0, false));
    QCOMPARE(coloured.size() + greyed.size(), static_cast<int>(fr.points.size()));
    QCOMPARE(greyed.size(), grey);
    int c = 0, g = 0;
    for (const FrequencyPoint& p : fr.points) {
        const QPointF at = p.coherence >= kMinCoherence ? coloured[c++] : greyed[g++];
        QCOMPARE(at.x(), p.hz);
        QCOMPARE(at.y(), MagnitudeDb(p.t));
    }
    const QList<QPointF> phase = Points(w.PhaseGraph(0, true));
    QCOMPARE(phase.size(), coloured.size());
    QCOMPARE(Points(w.CoherenceGraph(0)).size(), static_cast<int>(fr.points.size()));
    // Run B is empty until set.
    QCOMPARE(w.MagnitudeGraph(1, true)->dataCount(), 0);
    QCOMPARE(w.MarginsTable()->columnCount(), 1);
    QCPAxis* x = w.Plot()->axisRects().back()->axis(QCPAxis::atBottom);
    QCOMPARE(x->scaleType(), QCPAxis::stLogarithmic);
    QVERIFY(x->range().lower < fr.points.front().hz && x->range().upper > fr.points.back().hz);
}

void TestSweepWindow::overlaysSecondRunWithItsMargins() {
    const FrequencyResponse a = Response(10, 0.005), b = Response(6, 0.005);
    SweepWindow w;
    w.SetRun(0, a, "D 10");
    w.SetRun(1, b, "D 6", "kd 10 -> 6");
    QCOMPARE(w.MarginsTable()->columnCount(), 2);
    QCOMPARE(w.MarginsTable()->horizontalHeaderItem(1)->text(), QString("D 6"));
    for (int run = 0; run < 2; ++run) {
        const Margins& m = (run == 0 ? a : b).margins;
        QCOMPARE(w.MarginsTable()->item(1, run)->text(),
                 QString::fromStdString(ReadingText(m.phaseMarginDeg, "deg", 1)));
        QCOMPARE(w.MarginsTable()->item(3, run)->text(),
                 QString::fromStdString(ReadingText(m.gainMarginDb, "dB", 2)));
    }
    QVERIFY(*b.margins.phaseMarginDeg.value < *a.margins.phaseMarginDeg.value);
    QVERIFY(w.findChild<QLabel*>("Differences")->text().contains("D 6: kd 10 -> 6"));
    QVERIFY(Points(w.MagnitudeGraph(1, true)).size() > 10);
    w.ClearRun(1);
    QCOMPARE(w.MarginsTable()->columnCount(), 1);
    QCOMPARE(w.MagnitudeGraph(1, true)->dataCount(), 0);
}

void TestSweepWindow::exportsCsvAndPng() {
    const FrequencyResponse a = Response(10, 0.005), b = Response(6, 0.005);
    SweepWindow w;
    w.SetRun(0, a, "D 10");
    w.SetRun(1, b, "D 6");
    w.resize(800, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTemporaryDir dir;
    const QString csv = dir.filePath("bode.csv");
    QCOMPARE(w.ExportCsv(csv), QString());
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines[0],
             QByteArray("frequency_hz,a_magnitude_db,a_phase_deg,a_coherence,a_loop_db,"
                        "a_loop_deg,b_magnitude_db,b_phase_deg,b_coherence,b_loop_db,b_loop_deg"));
    // Both runs share the grid: one row per frequency, each run's values.
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        const QList<QByteArray> cells = lines[static_cast<int>(i) + 1].split(',');
        QCOMPARE(cells.size(), 11);
        QVERIFY(std::fabs(cells[0].toDouble() - a.points[i].hz) < 1e-6);
        QVERIFY(std::fabs(cells[1].toDouble() - MagnitudeDb(a.points[i].t)) < 1e-4);
        QVERIFY(std::fabs(cells[3].toDouble() - a.points[i].coherence) < 1e-5);
        QVERIFY(std::fabs(cells[10].toDouble() - PhaseDeg(b.points[i].loop)) < 1e-3);
    }
    QVERIFY(lines[static_cast<int>(a.points.size()) + 1].startsWith("# D 10: phase margin "));
    QCOMPARE(w.ExportCsv(dir.filePath("no/such/folder.csv")).isEmpty(), false);

    const QString png = dir.filePath("bode.png");
    QCOMPARE(w.ExportPng(png), QString());
    const QImage image(png);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), w.Plot()->size());
}

QTEST_MAIN(TestSweepWindow)
#include "tst_sweep_window.moc"
