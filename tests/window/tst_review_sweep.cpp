// The review's "Frequency response" on recordings with a sweep, written as
// the recorder writes them: a chirp of the balance angle sent at 50 a second
// and field 02 reported at 50 Hz as a known static gain of it, so that the
// magnitude shown must be 20 log10 of that gain and the phase 0 (a report
// 1 ms after its send: under 2 degrees up to 5 Hz). Run B's sweep is drawn
// beside run A's; a recording without a sweep says so.
#include "review/review_feature.h"
#include "review/review_window.h"
#include "stand_in_station.h"
#include "sweep/sweep_window.h"

#include <qcustomplot.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A 12 s chirp of ±0.5 from 0.2 to 5 Hz around 0.25, sent at 50 a second,
// with 02 reported 1 ms after each send as `gain` times the offset; 2.5 s of
// reports after the last send.
std::string SweepRun(double gain) {
    std::string text = "time_s,direction,key,value,status\n";
    char line[96];
    const double f0 = 0.2, f1 = 5, T = 12;
    const double k = std::log(f1 / f0);
    for (int i = 0; i <= 50 * 145 / 10; ++i) {
        const double t = i / 50.0;
        double offset = 0;
        if (t <= T) {
            // Exponential chirp: phase 2 pi f0 T (e^{k t / T} - 1) / k.
            offset = 0.5 * std::sin(2 * M_PI * f0 * T * (std::exp(k * t / T) - 1) / k);
            std::snprintf(line, sizeof line, "%.6f,tx,A1,%.4f,ok\n", t, 0.25 + offset);
            text += line;
        }
        std::snprintf(line, sizeof line, "%.6f,rx,02,%.5f,ok\n", t + 0.001, gain * offset);
        text += line;
    }
    return text;
}

} // namespace

class TestReviewSweep : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<StandInStation> stand;
    std::unique_ptr<station::review::ReviewFeature> review;

    QString write(const QString& name, const std::string& bytes) {
        const QString path = dir->filePath(name);
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }
    ReviewWindow* open(const QString& a, const QString& b) {
        review->Open(a, b);
        ReviewWindow* w = review->Window();
        if (w == nullptr || !QTest::qWaitFor([w] { return !w->IsLoading(); }, 20000))
            return nullptr;
        return w;
    }

private slots:
    void init() {
        stand = std::make_unique<StandInStation>();
        review = std::make_unique<station::review::ReviewFeature>(stand->Context());
        dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CACHE_HOME", dir->filePath("cache").toUtf8()); // the indexes
    }
    void cleanup() {
        review.reset();
        stand.reset();
        dir.reset();
    }

    void showsRunAsAndRunBsSweeps() {
        ReviewWindow* w =
            open(write("half.csv", SweepRun(0.5)), write("quarter.csv", SweepRun(0.25)));
        QVERIFY(w != nullptr);
        station::sweep::SweepWindow* sweep = w->OpenFrequencyResponse();
        QVERIFY2(sweep != nullptr, qPrintable(w->findChild<QLabel*>("ReviewStatus") != nullptr
                                                  ? w->findChild<QLabel*>("ReviewStatus")->text()
                                                  : QString()));
        // For a look at it under a real X server (xcb), not a check.
        if (const QString shots = qEnvironmentVariable("STATION_SCREENSHOT_DIR");
            !shots.isEmpty()) {
            sweep->resize(900, 800);
            QTest::qWait(300);
            sweep->grab().save(shots + "/review-frequency-response.png");
        }
        const double want[] = {20 * std::log10(0.5), 20 * std::log10(0.25)};
        for (int run = 0; run < 2; ++run) {
            const QSharedPointer<QCPGraphDataContainer> mag =
                sweep->MagnitudeGraph(run, true)->data();
            const QSharedPointer<QCPGraphDataContainer> phase =
                sweep->PhaseGraph(run, true)->data();
            int checked = 0;
            for (auto it = mag->constBegin(); it != mag->constEnd(); ++it) {
                if (it->key < 0.5 || it->key > 4)
                    continue;
                ++checked;
                QVERIFY2(
                    std::fabs(it->value - want[run]) < 0.5,
                    qPrintable(
                        QString("run %1 at %2 Hz: %3 dB").arg(run).arg(it->key).arg(it->value)));
            }
            QVERIFY2(checked >= 3, qPrintable(QString::number(checked)));
            for (auto it = phase->constBegin(); it != phase->constEnd(); ++it)
                if (it->key >= 0.5 && it->key <= 4)
                    QVERIFY2(std::fabs(it->value) < 5,
                             qPrintable(QString("run %1 at %2 Hz: %3 degrees")
                                            .arg(run)
                                            .arg(it->key)
                                            .arg(it->value)));
        }
    }

    void aRecordingWithoutASweepSaysSo() {
        std::string text = "time_s,direction,key,value,status\n0.000000,tx,A1,0.5,ok\n";
        for (int i = 0; i < 100; ++i)
            text += std::to_string(i / 50.0) + ",rx,02,0.1,ok\n";
        ReviewWindow* w = open(write("none.csv", text), QString());
        QVERIFY(w != nullptr);
        QVERIFY(w->OpenFrequencyResponse() == nullptr);
        bool said = false;
        for (QLabel* label : w->findChildren<QLabel*>())
            said = said || label->text().contains("none.csv holds no sweep");
        QVERIFY(said);
    }
};

QTEST_MAIN(TestReviewSweep)
#include "tst_review_sweep.moc"
