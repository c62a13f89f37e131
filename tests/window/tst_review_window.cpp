// The review window offscreen, on small recordings written by the test: two
// runs compared at a marker of each (the overlay, the responses side by
// side, the parameter differences, the second run's own markers and
// outages at its shift), a cut-off or malformed file shown with its warning
// or error naming the line, a load cancelled while the window answers, and
// a recording without CCD scans. The review is built on the stand-in
// station; what needs the whole station (Ctrl+E in the main window, Stop on
// the wire) is in tst_station_review.cpp.
#include "app/station_options.h"
#include "captions_whole.h"
#include "ccd/ccd_history_window.h"
#include "ccd/ccd_plot.h"
#include "dashboard/plot_rows.h"
#include "dashboard/response_overlay_window.h"
#include "dashboard/responses_panel.h"
#include "reproducible_noise.h"
#include "review/recording.h"
#include "review/recording_loader.h"
#include "review/review_feature.h"
#include "review/review_window.h"
#include "review/review_window_export.h"
#include "review/review_window_in_effect.h"
#include "review/review_window_mcap.h"
#include "review_runs.h"
#include "session/session_file.h"
#include "stand_in_station.h"
#include "tuning/response_engine.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;
using station::ccd::CcdHistoryWindow;
using Micros = station::ccd::Micros;
using station::dashboard::PlotRows;

using namespace review_runs;

namespace {

// `text` with `rows` ("T,direction,key,value,status" lines) put in their
// places by time, after any row of the same time.
std::string WithRows(const std::string& text, const std::vector<std::string>& rows) {
    std::vector<std::string> lines;
    std::size_t from = kHeader.size();
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end + 1 - from));
        from = end + 1;
    }
    for (const std::string& row : rows) {
        const double t = std::stod(row);
        const auto at = std::find_if(lines.begin(), lines.end(),
                                     [t](const std::string& l) { return std::stod(l) > t; });
        lines.insert(at, row + "\n");
    }
    std::string out = kHeader;
    for (const std::string& l : lines)
        out += l;
    return out;
}

// Whether column `x` of `image` between `top` and `bottom` has a pixel of
// a brown hue (red well above blue: neither the grey marks nor the blue
// curves of field 02).
bool BrownIn(const QImage& image, int x, int top, int bottom) {
    for (int y = top; y <= bottom; ++y) {
        const QRgb p = image.pixel(x, y);
        if (qRed(p) - qBlue(p) > 60 && qRed(p) > qGreen(p))
            return true;
    }
    return false;
}

int LineOfRun(QTableWidget* t, const QString& prefix) {
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 1)->text().startsWith(prefix))
            return r;
    return -1;
}

int ColumnOf(QTableWidget* t, const QString& heading) {
    for (int c = 0; c < t->columnCount(); ++c)
        if (t->horizontalHeaderItem(c)->text() == heading)
            return c;
    return -1;
}

} // namespace

class TestReviewWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<StandInStation> stand;
    std::unique_ptr<station::review::ReviewFeature> review;

    // A station afresh, with the review made from its context.
    void startStation() {
        review.reset();
        stand = std::make_unique<StandInStation>();
        review = std::make_unique<station::review::ReviewFeature>(stand->Context());
    }
    void stopStation() {
        review.reset();
        stand.reset();
    }

    QString write(const QString& name, const std::string& bytes) {
        const QString path = dir->filePath(name);
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }
    ReviewWindow* open(const QString& a, const QString& b = {}) {
        review->Open(a, b);
        ReviewWindow* w = review->Window();
        if (w != nullptr && !QTest::qWaitFor([w] { return !w->IsLoading(); }, 20000))
            return nullptr;
        return w;
    }

private slots:
    // Run B's column of the "in effect" table reads B at t - shift (B's
    // times plus the shift are A's): field 31 is 25 in B until B's 1.0 s,
    // then 40. A shift of either sign moves the change on A's axis.
    void inEffectOfRunBAtItsShift_data() {
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<qint64>("at"); // A's time
        QTest::addColumn<QString>("value");
        QTest::newRow("no shift, before") << qint64(0) << qint64(999'999) << "25";
        QTest::newRow("no shift, at the change") << qint64(0) << qint64(1'000'000) << "40";
        QTest::newRow("B 0.5 s ahead, after its change")
            << qint64(-500'000) << qint64(600'000) << "40";
        QTest::newRow("B 0.5 s ahead, before it") << qint64(-500'000) << qint64(400'000) << "25";
        QTest::newRow("B 0.5 s behind, before its change")
            << qint64(500'000) << qint64(1'400'000) << "25";
        QTest::newRow("B 0.5 s behind, after it") << qint64(500'000) << qint64(1'600'000) << "40";
        QTest::newRow("before B's start") << qint64(500'000) << qint64(400'000) << "";
    }
    void inEffectOfRunBAtItsShift() {
        QFETCH(qint64, shift);
        QFETCH(qint64, at);
        QFETCH(QString, value);
        const auto load = [](const std::string& text) {
            auto r = std::make_unique<station::review::Recording>();
            station::session::SessionParser parser(text);
            station::session::SessionRow row;
            while (parser.Next(row) == station::session::SessionParser::Step::Row)
                r->Add(row);
            r->Finish();
            return r;
        };
        const std::string header = "time_s,direction,key,value,status\n";
        const auto a = load(header + "0.0,state,31,7,ok\n3.0,rx,02,1,ok\n");
        const auto b = load(header + "0.0,state,31,25,ok\n1.0,tx,B1,40,ok\n3.0,rx,02,1,ok\n");
        QWidget parent;
        station::review::ReviewInEffect table(&parent);
        table.Show(a.get(), b.get(), shift, at);
        QTableWidget* t = table.Table();
        int row = -1;
        for (int i = 0; i < t->rowCount(); ++i)
            if (t->item(i, 0)->text() == "31")
                row = i;
        QVERIFY(row >= 0);
        QCOMPARE(t->item(row, 3)->text(), QString("7"));
        QCOMPARE(t->item(row, t->columnCount() - 1)->text(), value);
    }

    // A parameter recorded or sent with a long value is kept and shown as
    // its start in the table (its columns are sized to their contents at
    // every cursor move): the first 256 bytes and an ellipsis, in run A's
    // column and run B's.
    void longValueInEffectShownAsItsStart() {
        const std::string header = "time_s,direction,key,value,status\n";
        const std::string longA(300'000, 'a'), longB = "4" + std::string(299'999, 'b');
        auto load = [](const std::string& text) {
            auto r = std::make_unique<station::review::Recording>();
            station::session::SessionParser parser(text);
            station::session::SessionRow row;
            while (parser.Next(row) == station::session::SessionParser::Step::Row)
                r->Add(row);
            r->Finish();
            return r;
        };
        const auto a = load(header + "0.0,state,31," + longA + ",ok\n3.0,rx,02,1,ok\n");
        const auto b = load(header + "0.0,state,31,25,ok\n1.0,tx,B1," + longB + ",ok\n");
        // Kept as its start: looking at the values in effect copies no 1 MB.
        QCOMPARE(a->ParamHistory("31")->back().text.size(),
                 station::review::ParamEvent::kKeptBytes);
        QWidget parent;
        station::review::ReviewInEffect table(&parent);
        table.Show(a.get(), b.get(), 0, 2'000'000);
        QTableWidget* t = table.Table();
        int row = -1;
        for (int i = 0; i < t->rowCount(); ++i)
            if (t->item(i, 0)->text() == "31")
                row = i;
        QVERIFY(row >= 0);
        QCOMPARE(t->item(row, 3)->text(),
                 QString::fromStdString(longA.substr(0, 256)) + QChar(0x2026));
        QCOMPARE(t->item(row, t->columnCount() - 1)->text(),
                 QString::fromStdString(longB.substr(0, 256)) + QChar(0x2026));
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", dir->filePath("config").toUtf8());
        // The recordings' indexes, each test its own.
        qputenv("XDG_CACHE_HOME", dir->filePath("cache").toUtf8());
        startStation();
    }
    void cleanup() {
        stopStation();
        dir.reset();
    }

    // The window's geometry is remembered once the operator moved or
    // resized it, and only then: opened and closed as it came, the review
    // writes no settings file.
    void geometryRememberedOnlyWhenMoved() {
        const QString a = write("a.csv", StepRun(2.0, "B1/40", 1, 6, "25"));
        const QString settings = dir->filePath("config/robot-station/robot-station.ini");
        ReviewWindow* w = open(a);
        QVERIFY(w != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->close();
        QFile written(settings);
        QVERIFY2(!written.exists(),
                 written.open(QIODevice::ReadOnly) ? written.readAll().constData() : "");
        w = open(a);
        QVERIFY(w != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->resize(w->width() - 100, w->height() - 50);
        const QSize moved = w->size();
        w->close();
        QVERIFY(QFile::exists(settings));
        startStation();
        w = open(a);
        QVERIFY(w != nullptr);
        QCOMPARE(w->size(), moved);
    }

    void twoRunsComparedAtAMarker() {
        const QString a = write("a.csv", StepRun(2.0, "B1/40", 1, 6, "25"));
        const QString b = write("b.csv", StepRun(3.0, "B1/60", 2, 7, "25", "A2/14"));
        ReviewWindow* w = open(a, b);
        QVERIFY(w != nullptr);
        QVERIFY2(w->Messages().isEmpty(), qPrintable(w->Messages().join('\n')));
        QCOMPARE(w->PlottedKeys(), QStringList{"02"});
        QCOMPARE(w->RecordingOf(ReviewWindow::Run::B)->Markers().Size(), std::size_t(2));

        w->SetResponseWindow(1'000'000); // within both runs on either side
        w->SetAlignment(ReviewWindow::Alignment::Markers);
        QVERIFY(w->SelectMarker(0));
        QVERIFY(w->SetMarkerB(1));
        QCOMPARE(w->Shift(), qint64(-1'000'000)); // B's frame at 3 s onto A's at 2 s
        w->Redraw();
        station::dashboard::PlotRows* rows = w->Plots();
        QVERIFY(rows->PlottedPoints(0) > 100);
        QVERIFY(rows->CompanionPoints(0) > 100);
        // B drawn dashed in another colour than A's.
        QCustomPlot* plot = rows->Plot();
        QCOMPARE(plot->graphCount(), 2);
        QCOMPARE(plot->graph(0)->pen().style(), Qt::SolidLine);
        QCOMPARE(plot->graph(1)->pen().style(), Qt::DashLine);
        QVERIFY(plot->graph(1)->pen().color() != plot->graph(0)->pen().color());
        // B's step, shifted, starts where A's does.
        auto& data = *plot->graph(1)->data();
        const auto step = std::find_if(data.begin(), data.end(),
                                       [](const QCPGraphData& d) { return d.value > 0; });
        QVERIFY(step != data.end());
        QCOMPARE(step->key, 2.0);

        // Responses side by side: A's step to 1, B's to 2.
        QTableWidget* responses = w->ResponsesTable();
        const int ra = LineOfRun(responses, "A at 2.000 s B1/40");
        const int rb = LineOfRun(responses, "B at 3.000 s B1/60");
        QVERIFY(ra >= 0 && rb == ra + 1);
        const int after = ColumnOf(responses, "mean after");
        const int before = ColumnOf(responses, "mean before");
        QCOMPARE(responses->item(ra, after)->text(), QString("1"));
        QCOMPARE(responses->item(rb, after)->text(), QString("2"));
        QCOMPARE(responses->item(ra, before)->text(), QString("0"));

        // The dashboard's panel measures every marker of run A, the selected
        // one listed per field.
        station::dashboard::ResponsesPanel* panel = w->RunPanel();
        QVERIFY(panel != nullptr);
        w->findChild<QTabWidget*>()->setCurrentWidget(panel); // it measures while shown
        QTRY_VERIFY_WITH_TIMEOUT(!panel->Results().empty(), 20000);
        QVERIFY(!panel->MeasureLines("02").isEmpty());

        // The parameters that differ at the two markers: the speed B's
        // earlier frame set (A never set it) and 31; 32 is the same.
        QTableWidget* diff = w->DifferencesTable();
        QCOMPARE(diff->rowCount(), 2);
        QCOMPARE(diff->item(0, 0)->text(), QString("22"));
        QCOMPARE(diff->item(0, 3)->text(), QString("–"));
        QCOMPARE(diff->item(0, 4)->text(), QString("14"));
        QCOMPARE(diff->item(1, 0)->text(), QString("31"));
        QCOMPARE(diff->item(1, 3)->text(), QString("40"));
        QCOMPARE(diff->item(1, 4)->text(), QString("60"));

        // Aligned at the starts again: B's step at its own 3 s.
        w->SetAlignment(ReviewWindow::Alignment::Starts);
        QCOMPARE(w->Shift(), qint64(0));
        w->Redraw();
        auto& moved = *plot->graph(1)->data();
        QCOMPARE(std::find_if(moved.begin(), moved.end(),
                              [](const QCPGraphData& d) { return d.value > 0; })
                     ->key,
                 3.0);
        if (const QByteArray shot = qgetenv("REVIEW_COMPARE_SCREENSHOT"); !shot.isEmpty()) {
            w->SetAlignment(ReviewWindow::Alignment::Markers);
            w->resize(1500, 900);
            QVERIFY(QTest::qWaitForWindowExposed(w));
            w->Redraw();
            QTest::qWait(300);
            QVERIFY(w->grab().save(QString::fromLocal8Bit(shot)));
        }
        QCOMPARE(stand->Reports(), QStringList());
    }

    // The overlay of run A's responses names each by the parameters in
    // effect at its marker that differ between them: 31 (B1) is 25 from the
    // state rows, then what each frame sent; 32 stays 0.5 and is not named.
    void overlayNamesWhatChanged() {
        std::string text =
            review_runs::kHeader + "0.000000,state,31,25,ok\n0.000000,state,32,0.5,ok\n";
        char line[96];
        for (int i = 0; i <= 1000; ++i) {
            const double s = i / 100.0;
            if (i == 200 || i == 600) {
                std::snprintf(line, sizeof line, "%.6f,tx,B1,%s,ok\n", s, i == 200 ? "40" : "60");
                text += line;
            }
            std::snprintf(line, sizeof line, "%.6f,rx,02,%g,ok\n", s,
                          s < 2   ? 0.0
                          : s < 6 ? 1.0
                                  : 3.0);
            text += line;
        }
        ReviewWindow* w = open(write("gains.csv", text));
        QVERIFY(w != nullptr);
        QVERIFY2(w->Messages().isEmpty(), qPrintable(w->Messages().join('\n')));
        QVERIFY(w->SelectMarker(0));
        station::dashboard::ResponsesPanel* panel = w->RunPanel();
        QVERIFY(panel != nullptr);
        w->findChild<QTabWidget*>()->setCurrentWidget(panel); // it measures while shown
        QTRY_VERIFY_WITH_TIMEOUT(panel->Results().size() == 2, 20000);
        station::dashboard::ResponseOverlayWindow* overlay = panel->OpenOverlay();
        overlay->SetPick("B1");
        QCOMPARE(overlay->Labels(), (QStringList{"B1 40", "B1 60"}));
        QCOMPARE(stand->Reports(), QStringList());
    }

    // The overlay draws the responses of both runs, run B's from its own
    // markers on its shifted time: two runs of the speed loop, A at 20 Hz
    // with P 0.1, B at 200 Hz with P 0.15, the measured speed (24) following
    // each setpoint step (A2/14, A2/0, ...) as 1 - exp(-t / tau) with noise.
    // Each curve is the recording's samples after its marker, normalised
    // as the closed form says, and named by its run and the parameters that
    // differ ("A: A2 14, C1 0.1").
    void overlayOfBothRuns() {
        struct Sample {
            double t, v;
        };
        struct Run {
            std::string text;
            std::vector<Sample> speed;   // as written
            std::vector<double> markers; // the steps' times
        };
        const auto makeRun = [](int hz, double tau, const char* gain, double first,
                                std::uint32_t seed) {
            Run run;
            run.text = kHeader + "0.000000,state,22,0,ok\n0.000000,state,41," + gain + ",ok\n";
            ReproducibleNoise noise(seed);
            char line[96];
            double from = 0, to = 0, at = -1;
            std::size_t next = 0;
            for (int i = 0; i <= int((first + 17) * hz); ++i) {
                const double t = double(i) / hz;
                const double step = first + 4.0 * double(next);
                if (next < 4 && t >= step) {
                    from = to;
                    to = next % 2 == 0 ? 14 : 0;
                    at = step;
                    std::snprintf(line, sizeof line, "%.6f,tx,A2,%g,ok\n", step, to);
                    run.text += line;
                    run.markers.push_back(step);
                    ++next;
                }
                const double y = at < 0 ? 0 : from + (to - from) * (1 - std::exp(-(t - at) / tau));
                std::snprintf(line, sizeof line, "%.6f,rx,24,%.6f,ok\n", t, y + 0.1 * noise());
                run.text += line;
                const std::string written(line);
                run.speed.push_back({t, std::stod(written.substr(written.find(",24,") + 4))});
            }
            return run;
        };
        const Run a = makeRun(20, 0.4, "0.1", 4.0, 7);
        const Run b = makeRun(200, 0.25, "0.15", 6.5, 8);
        ReviewWindow* w = open(write("p010.csv", a.text), write("p015.csv", b.text));
        QVERIFY(w != nullptr);
        QVERIFY2(w->Messages().isEmpty(), qPrintable(w->Messages().join('\n')));
        QCOMPARE(w->PlottedKeys(), QStringList{"24"});
        w->SetAlignment(ReviewWindow::Alignment::Markers);
        QVERIFY(w->SelectMarker(0));
        QVERIFY(w->SetMarkerB(0));
        QCOMPARE(w->Shift(), qint64(-2'500'000)); // B's 6.5 s on A's 4 s
        station::dashboard::ResponsesPanel* panel = w->RunPanel();
        QVERIFY(panel != nullptr);
        w->findChild<QTabWidget*>()->setCurrentWidget(panel); // it measures while shown
        QTRY_VERIFY_WITH_TIMEOUT(
            panel->Results().size() == 4 && panel->CompanionResults().size() == 4, 20000);
        station::dashboard::ResponseOverlayWindow* overlay = panel->OpenOverlay();
        overlay->SetPick("A2");
        const QStringList labels{"A: A2 14, C1 0.1",  "A: A2 0, C1 0.1",   "A: A2 14, C1 0.1",
                                 "A: A2 0, C1 0.1",   "B: A2 14, C1 0.15", "B: A2 0, C1 0.15",
                                 "B: A2 14, C1 0.15", "B: A2 0, C1 0.15"};
        // Curve c: run A's marker c, then run B's; its samples from the
        // marker on, over the window T (3 s), at the marker's own rate.
        const auto check = [&](bool normalised) {
            overlay->SetNormalised(normalised);
            QCOMPARE(overlay->RowCount(), 1);
            QCOMPARE(overlay->Curves(0), 8);
            QCOMPARE(overlay->Labels(), labels);
            for (int c = 0; c < 8; ++c) {
                const Run& run = c < 4 ? a : b;
                const double tau = c < 4 ? 0.4 : 0.25;
                const double t0 = run.markers[std::size_t(c % 4)];
                const std::vector<double> t = overlay->CurveTimes(0, c);
                const std::vector<double> y = overlay->CurveValues(0, c);
                std::vector<Sample> expected;
                for (const Sample& s : run.speed)
                    if (s.t >= t0 - 1e-9 && s.t <= t0 + 3 + 1e-9)
                        expected.push_back({s.t - t0, s.v});
                QCOMPARE(t.size(), expected.size());
                for (std::size_t i = 0; i < t.size(); ++i) {
                    QVERIFY2(std::fabs(t[i] - expected[i].t) < 1e-6,
                             qPrintable(QString("curve %1 point %2: %3 s, not %4")
                                            .arg(c)
                                            .arg(i)
                                            .arg(t[i])
                                            .arg(expected[i].t)));
                    // Normalised: 0 at the step's baseline to 1 at its
                    // final value, whichever way it goes; the noise is 0.1
                    // of a step of 14.
                    const double want =
                        normalised ? 1 - std::exp(-expected[i].t / tau) : expected[i].v;
                    const double within = normalised ? 0.05 : 1e-9;
                    QVERIFY2(std::fabs(y[i] - want) < within,
                             qPrintable(QString("curve %1 at %2 s: %3, not %4")
                                            .arg(c)
                                            .arg(t[i])
                                            .arg(y[i])
                                            .arg(want)));
                }
            }
        };
        check(false);
        check(true);
        // The table's lines pick B's markers that answer them on A's axis:
        // A's 8 s answered by B's 10.5 s (at the shift of -2.5 s), not by
        // its 6.5 s, which lies nearer on B's own clock.
        overlay->SetNormalised(false);
        overlay->SetPick(QString());
        panel->Table()->selectRow(1);
        QCOMPARE(overlay->Labels(), (QStringList{"A: C1 0.1", "B: C1 0.15"}));
        QCOMPARE(overlay->CurveTimes(0, 1).size(), std::size_t(601));
        const std::vector<double> answered = overlay->CurveValues(0, 1);
        QVERIFY2(answered.back() < 1 && answered.front() > 13, "B's step down from 14 at 10.5 s");
        // Either run alone.
        overlay->SetShownRuns(station::dashboard::ResponseOverlayWindow::Runs::Second);
        QCOMPARE(overlay->Labels(), QStringList{"B: A2/0"}); // nothing differs from itself
        if (const QByteArray shot = qgetenv("REVIEW_OVERLAY_SCREENSHOT"); !shot.isEmpty()) {
            overlay->SetShownRuns(station::dashboard::ResponseOverlayWindow::Runs::Both);
            overlay->SetPick("A2");
            overlay->SetNormalised(true);
            overlay->resize(900, 640);
            QVERIFY(QTest::qWaitForWindowExposed(overlay));
            QTest::qWait(200);
            QVERIFY(overlay->grab().save(QString::fromLocal8Bit(shot)));
        }
        QCOMPARE(stand->Reports(), QStringList());
    }

    // The panel's Spectrum tab overlays run B's spectra at its marker on
    // run A's: a swing of 1 at 3 Hz after A's frame, one of 0.5 at 6 Hz
    // after B's, nothing before either.
    void spectraOfBothRuns() {
        const auto swingRun = [](const char* payload, double hz, double amp) {
            std::string text = review_runs::kHeader + "0.000000,state,31,25,ok\n";
            char line[96];
            for (int i = 0; i <= 400; ++i) {
                const double s = i / 100.0;
                if (i == 200) {
                    std::snprintf(line, sizeof line, "2.000000,tx,%s,ok\n", payload);
                    text += line;
                }
                const double v = s < 2 ? 0 : amp * std::sin(2 * std::numbers::pi * hz * (s - 2));
                std::snprintf(line, sizeof line, "%.6f,rx,02,%.6f,ok\n", s, v);
                text += line;
            }
            return text;
        };
        const QString a = write("swing_a.csv", swingRun("B1,40", 3, 1));
        const QString b = write("swing_b.csv", swingRun("B1,60", 6, 0.5));
        ReviewWindow* w = open(a, b);
        QVERIFY(w != nullptr);
        QVERIFY2(w->Messages().isEmpty(), qPrintable(w->Messages().join('\n')));
        w->SetResponseWindow(1'000'000);
        w->SetAlignment(ReviewWindow::Alignment::Markers);
        QVERIFY(w->SelectMarker(0));
        QVERIFY(w->SetMarkerB(0));
        station::dashboard::ResponsesPanel* panel = w->RunPanel();
        QVERIFY(panel != nullptr);
        w->findChild<QTabWidget*>()->setCurrentWidget(panel); // it measures while shown
        QTRY_VERIFY_WITH_TIMEOUT(!panel->Results().empty(), 20000);
        panel->SetSpectrumField("02");
        QCustomPlot* plot = panel->Spectra()->Plot();
        QTRY_COMPARE(plot->graphCount(), 4);
        QStringList names;
        for (int g = 0; g < plot->graphCount(); ++g)
            names << plot->graph(g)->name();
        QCOMPARE(names, (QStringList{"A before", "A after", "B before", "B after"}));
        // Each run's after-window peaks at its own swing, and only there.
        const QStringList labels = panel->Spectra()->PeakLabels();
        const auto peakOf = [&](const QString& curve) {
            for (const QString& l : labels)
                if (l.startsWith(curve + ": "))
                    return l.section(": ", 1).section(' ', 0, 0).toDouble();
            return std::nan("");
        };
        QVERIFY2(std::fabs(peakOf("A after") - 3) < 0.1, qPrintable(labels.join('|')));
        QVERIFY2(std::fabs(peakOf("B after") - 6) < 0.1, qPrintable(labels.join('|')));
        QVERIFY2(std::isnan(peakOf("A before")) && std::isnan(peakOf("B before")),
                 qPrintable(labels.join('|')));
        QCOMPARE(stand->Reports(), QStringList());
    }

    // The cursor reads A's value, B's at the same place of A's axis and
    // B − A; a second cursor adds the time between the two, each run's
    // change and the mean, minimum and maximum of its samples between them
    // (worked out from the runs' steps by hand). Shift+click puts the
    // second cursor and takes it away again.
    void cursorsReadBothRuns() {
        const QString a = write("a.csv", StepRun(2.0, "B1/40", 1, 6, "25"));
        const QString b = write("b.csv", StepRun(3.0, "B1/60", 2, 7, "25", "A2/14"));
        ReviewWindow* w = open(a, b);
        QVERIFY(w != nullptr);
        w->SetAlignment(ReviewWindow::Alignment::Markers);
        QVERIFY(w->SelectMarker(0));
        QVERIFY(w->SetMarkerB(1)); // B's 3 s on A's 2 s
        station::dashboard::PlotRows* rows = w->Plots();
        const auto caption = [&] {
            w->Redraw();
            return rows->RowTexts(0).value(0);
        };
        w->SetCursorTime(2'500'000); // B at its own 3.5 s
        QVERIFY2(caption().contains("at 2.50 s: A 1, B 2, B − A 1"), qPrintable(caption()));
        QVERIFY(!caption().contains(QString::fromUtf8("Δt")));
        QVERIFY2(caption().contains("(min 0, max 1, mean"), qPrintable(caption())); // the view's
        // From 1 s to 2.5 s of A: samples 100 to 250 at 100 Hz, 51 of them
        // after the step; B from its 2 s to 3.5 s likewise, stepped to 2.
        rows->SetSecondCursorTime(1'000'000);
        QVERIFY2(caption().contains(QString::fromUtf8("Δt 1.500 s: Δ 1, mean 0.3377, min 0, max 1; "
                                                      "B Δ 2, mean 0.6755, min 0, max 2")),
                 qPrintable(caption()));
        QVERIFY2(!caption().contains("(min "), qPrintable(caption()));
        if (const QByteArray shot = qgetenv("REVIEW_CURSORS_SCREENSHOT"); !shot.isEmpty()) {
            w->resize(1500, 900);
            QVERIFY(QTest::qWaitForWindowExposed(w));
            w->Redraw();
            QTest::qWait(300);
            QVERIFY(w->grab().save(QString::fromLocal8Bit(shot)));
        }
        rows->SetSecondCursorTime(std::nullopt);
        QVERIFY(!caption().contains(QString::fromUtf8("Δt")));

        QCustomPlot* plot = rows->Plot();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->Redraw();
        QCPAxis* x = plot->axisRect(0)->axis(QCPAxis::atBottom);
        const QPoint at(int(std::lround(x->coordToPixel(4.0))), plot->axisRect(0)->center().y());
        QTest::mouseClick(plot, Qt::LeftButton, Qt::ShiftModifier, at);
        QVERIFY(rows->SecondCursorTime().has_value());
        // Within a pixel's time of 4 s.
        const double pixel = x->range().size() / x->axisRect()->width();
        QVERIFY2(std::abs(station::dashboard::Seconds(*rows->SecondCursorTime()) - 4.0) <= pixel,
                 qPrintable(QString::number(*rows->SecondCursorTime())));
        QVERIFY(!rows->SelectedMarker() || rows->SelectedMarker()->t == 2'000'000);
        QTest::mouseClick(plot, Qt::LeftButton, Qt::ShiftModifier, at);
        QVERIFY(!rows->SecondCursorTime().has_value());
    }

    // The cursors' readout of both runs is read whole on a narrow plot:
    // the caption breaks into lines within the plot's width, its strip
    // growing to hold them; at the window's least size, where the scroll
    // area shows only a strip of the plot, the tooltip over the captions
    // holds the whole readout.
    void readoutWholeOnANarrowPlot() {
        const QString a = write("a.csv", StepRun(2.0, "B1/40", 1, 6, "25"));
        const QString b = write("b.csv", StepRun(3.0, "B1/60", 2, 7, "25", "A2/14"));
        ReviewWindow* w = open(a, b);
        QVERIFY(w != nullptr);
        w->SetAlignment(ReviewWindow::Alignment::Markers);
        QVERIFY(w->SelectMarker(0));
        QVERIFY(w->SetMarkerB(1));
        station::dashboard::PlotRows* rows = w->Plots();
        w->SetCursorTime(2'500'000);
        rows->SetSecondCursorTime(1'000'000);
        // As wide as the screen shot that showed it cut off at "max".
        w->resize(1500, 900);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->Redraw();
        const QString text = rows->RowTexts(0).value(0);
        QVERIFY2(text.contains("B − A 1") && text.contains("B Δ 2, mean 0.6755, min 0, max 2"),
                 qPrintable(text));
        QTRY_VERIFY2(CaptionsCutOff(*rows, 0).isEmpty(), qPrintable(CaptionsCutOff(*rows, 0)));
        const std::size_t narrow = rows->CaptionLinesDrawn(0).size();
        QVERIFY(narrow > 1); // it did not fit on one
        if (const QByteArray shot = qgetenv("REVIEW_NARROW_SCREENSHOT"); !shot.isEmpty())
            QVERIFY(w->grab().save(QString::fromLocal8Bit(shot)));
        // Wide, one line again.
        w->resize(2600, 900);
        w->Redraw();
        QTRY_COMPARE(rows->CaptionLinesDrawn(0).size(), std::size_t(1));
        QVERIFY2(CaptionsCutOff(*rows, 0).isEmpty(), qPrintable(CaptionsCutOff(*rows, 0)));
        // The least size.
        w->resize(w->minimumSizeHint());
        w->Redraw();
        QTRY_VERIFY(rows->CaptionLinesDrawn(0).size() > narrow);
        QVERIFY2(TooltipCutOff(*rows, 0).isEmpty(), qPrintable(TooltipCutOff(*rows, 0)));
        // Pointing at the captions to read them leaves the cursor where it is.
        QCOMPARE(rows->CursorTime(), std::optional<Micros>(2'500'000));
        if (const QByteArray shot = qgetenv("REVIEW_LEAST_SCREENSHOT"); !shot.isEmpty())
            QVERIFY(w->screen()->grabWindow(0).save(QString::fromLocal8Bit(shot)));
    }

    // The fields the operator plotted are remembered per field set: the
    // next recording of the same fields opens on them (in a station started
    // again), one of other fields as a first look plots it.
    void plottedFieldsRememberedPerFieldSet() {
        const auto run = [](const std::vector<std::string>& keys) {
            std::string text = kHeader;
            for (int i = 0; i < 100; ++i)
                for (const std::string& key : keys)
                    text += std::to_string(i / 50.0) + "," + "rx," + key + "," +
                            std::to_string(i % 7) + ",ok\n";
            return text;
        };
        const QString first = write("first.csv", run({"02", "13"}));
        const QString same = write("same.csv", run({"02", "13"}));
        const QString other = write("other.csv", run({"02", "13", "21"}));
        ReviewWindow* w = open(first);
        QVERIFY(w != nullptr);
        QCOMPARE(w->PlottedKeys(), (QStringList{"02", "13"}));
        QVERIFY(w->PlotField("13", false));
        QCOMPARE(w->PlottedKeys(), QStringList{"02"});
        w->close();
        startStation();
        w = open(same);
        QVERIFY(w != nullptr);
        QCOMPARE(w->PlottedKeys(), QStringList{"02"});
        w->close();
        startStation();
        w = open(other);
        QVERIFY(w != nullptr);
        QCOMPARE(w->PlottedKeys(), (QStringList{"02", "13", "21"}));
    }

    // The In-effect and Differences tables name the parameter fields as
    // the main window does: in the English captions once they are on, while
    // the window is open, and in the Chinese again after.
    void tablesNameFieldsInTheCaptionsShown() {
        const QString a = write("a.csv", StepRun(2.0, "B1/40", 1, 6, "25"));
        const QString b = write("b.csv", StepRun(3.0, "B1/60", 2, 7, "25", "A2/14"));
        ReviewWindow* w = open(a, b);
        QVERIFY(w != nullptr);
        w->SetAlignment(ReviewWindow::Alignment::Markers);
        QVERIFY(w->SelectMarker(0));
        QVERIFY(w->SetMarkerB(1));
        const auto caption = [](QTableWidget* t, const QString& key) {
            for (int r = 0; r < t->rowCount(); ++r)
                if (t->item(r, 0)->text() == key)
                    return t->item(r, 2)->text();
            return QStringLiteral("<no row %1>").arg(key);
        };
        QTableWidget* diff = w->DifferencesTable();
        QTableWidget* inEffect = w->InEffectTable();
        QCOMPARE(caption(diff, "31"), QString::fromUtf8("角度环：比例系数P"));
        QCOMPARE(caption(diff, "22"), QString::fromUtf8("移动速度"));
        QCOMPARE(caption(inEffect, "31"), QString::fromUtf8("角度环：比例系数P"));
        stand->StationAction("captions")->trigger();
        QCOMPARE(caption(diff, "31"), QString("Angle loop: P gain"));
        QCOMPARE(caption(diff, "22"), QString("Speed setpoint"));
        QCOMPARE(caption(inEffect, "31"), QString("Angle loop: P gain"));
        QCOMPARE(caption(inEffect, "42"), QString("Speed loop: I gain"));
        QCOMPARE(diff->rowCount(), 2); // the same differences
        if (const QByteArray shot = qgetenv("REVIEW_CAPTIONS_SCREENSHOT"); !shot.isEmpty()) {
            w->findChild<QTabWidget*>()->setCurrentWidget(diff);
            w->resize(1500, 900);
            QVERIFY(QTest::qWaitForWindowExposed(w));
            w->Redraw();
            QTest::qWait(300);
            QVERIFY(w->grab().save(QString::fromLocal8Bit(shot)));
        }
        stand->StationAction("captions")->trigger();
        QCOMPARE(caption(diff, "31"), QString::fromUtf8("角度环：比例系数P"));
        QCOMPARE(caption(inEffect, "22"), QString::fromUtf8("移动速度"));
    }

    // Fields 22 (the speed the operator sets) and 24 (the speed the robot
    // measures) are called in every table of the review, and in the tables'
    // exports, as the plots call them, in either language: not by the
    // parameter window's "Speed:" (nor 24 by nothing).
    void speedFieldsNamedAsThePlotsNameThem_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("name");
        const QString setpointZh = QString::fromUtf8("移动速度");
        const QString measuredZh = QString::fromUtf8("实测速度");
        for (const bool english : {false, true}) {
            const char* lang = english ? "English" : "Chinese";
            const QString setpoint = english ? "Speed setpoint" : setpointZh;
            const QString measured = english ? "Measured speed" : measuredZh;
            for (const char* table : {"in effect", "differences", "differences CSV"})
                QTest::addRow("%s 22 %s", table, lang) << table << "22" << english << setpoint;
            for (const char* table : {"responses", "responses CSV"}) {
                QTest::addRow("%s 22 %s", table, lang)
                    << table << "22" << english << "22 " + setpoint;
                QTest::addRow("%s 24 %s", table, lang)
                    << table << "24" << english << "24 " + measured;
            }
        }
    }
    void speedFieldsNamedAsThePlotsNameThem() {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(bool, english);
        QFETCH(QString, name);
        // Speed set to `speed` at `at` s, measured at 20 Hz following it.
        const auto run = [](double at, int speed) {
            std::string text = kHeader + "0.000000,state,22,0,ok\n";
            char line[96];
            for (int i = 0; i <= 120; ++i) {
                const double t = i / 20.0;
                if (i == int(at * 20)) {
                    std::snprintf(line, sizeof line, "%.6f,tx,A2,%d,ok\n", t, speed);
                    text += line;
                }
                const double v = t < at ? 0 : speed * (1 - std::exp(-(t - at) / 0.3));
                std::snprintf(line, sizeof line, "%.6f,rx,22,%d,ok\n%.6f,rx,24,%.4f,ok\n", t,
                              t < at ? 0 : speed, t, v);
                text += line;
            }
            return text;
        };
        stand->SetEnglishCaptions(english);
        ReviewWindow* w = open(write("a.csv", run(2, 14)), write("b.csv", run(3, 20)));
        QVERIFY(w != nullptr);
        QVERIFY2(w->Messages().isEmpty(), qPrintable(w->Messages().join('\n')));
        for (const QString k : {"22", "24"})
            QVERIFY(w->PlottedKeys().contains(k) || w->PlotField(k, true));
        w->SetAlignment(ReviewWindow::Alignment::Markers);
        QVERIFY(w->SelectMarker(0));
        QVERIFY(w->SetMarkerB(0));
        QTableWidget* shown = table.startsWith("in effect")     ? w->InEffectTable()
                              : table.startsWith("differences") ? w->DifferencesTable()
                                                                : w->ResponsesTable();
        // The rows as the table shows them, or as its export wrote them.
        QList<QStringList> rows;
        if (table.endsWith("CSV")) {
            const QString path = dir->filePath("table.csv");
            station::review::ReviewExport::TableCsv(*shown, path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QStringList lines =
                QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
            for (const QString& l : lines.mid(1))
                rows << l.split(',');
        } else {
            for (int r = 0; r < shown->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < shown->columnCount(); ++c)
                    cells << (shown->item(r, c) != nullptr ? shown->item(r, c)->text() : QString());
                rows << cells;
            }
        }
        // The key's row: its first cell is the key (the parameter tables) or
        // its label (the Responses table), where a caption follows.
        const bool responses = table.startsWith("responses");
        QStringList found;
        for (const QStringList& cells : rows)
            if (responses ? cells.value(0).startsWith(key + " ") : cells.value(0) == key)
                found << (responses ? cells.value(0) : cells.value(2));
        QVERIFY2(!found.isEmpty(), qPrintable(key));
        for (const QString& f : found)
            QCOMPARE(f, name);
    }

    // Run B's own marks over the rows, moved with its curves: its frames'
    // lines (brown) and the time its link was down (shaded), apart from
    // run A's (which has no outage here).
    void runBMarksAtTheShift_data() {
        QTest::addColumn<bool>("atMarkers");
        QTest::addColumn<qint64>("shift");
        // B sends A2/14 at 0.5 s and B1/60 at 3 s; its link is down from
        // 4 s to 4.5 s. Aligned at B1/60 on A's B1/40 at 2 s, all of B
        // moves back a second (A2/14 out of the view, which starts at 0).
        QTest::addColumn<std::vector<Micros>>("markers");
        QTest::addColumn<Micros>("outageFrom");
        QTest::addColumn<Micros>("outageTo");
        QTest::newRow("starts") << false << qint64(0) << std::vector<Micros>{500'000, 3'000'000}
                                << Micros(4'000'000) << Micros(4'500'000);
        QTest::newRow("markers") << true << qint64(-1'000'000) << std::vector<Micros>{2'000'000}
                                 << Micros(3'000'000) << Micros(3'500'000);
    }
    void runBMarksAtTheShift() {
        QFETCH(bool, atMarkers);
        QFETCH(qint64, shift);
        QFETCH(std::vector<Micros>, markers);
        QFETCH(Micros, outageFrom);
        QFETCH(Micros, outageTo);
        const QString a = write("a.csv", StepRun(2.0, "B1/40", 1, 6, "25"));
        const QString b = write("b.csv", WithRows(StepRun(3.0, "B1/60", 2, 7, "25", "A2/14"),
                                                  {"4.000000,link,,closed by the robot,closed",
                                                   "4.500000,link,,127.0.0.1:8090,connected"}));
        ReviewWindow* w = open(a, b);
        QVERIFY(w != nullptr);
        QVERIFY2(w->Messages().isEmpty(), qPrintable(w->Messages().join('\n')));
        QCOMPARE(w->RecordingOf(ReviewWindow::Run::B)->LinkOutages().Size(), std::size_t(1));
        w->resize(1200, 700);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->SetViewRange(0, 6'000'000);
        w->SetResponseWindow(1'000'000); // its shade ends at 3 s, clear of the outages
        QVERIFY(w->SelectMarker(0));
        w->SetAlignment(atMarkers ? ReviewWindow::Alignment::Markers
                                  : ReviewWindow::Alignment::Starts);
        QVERIFY(w->SetMarkerB(1));
        QCOMPARE(w->Shift(), shift);
        w->ReplotNow();

        QCOMPARE(w->RunBMarkersDrawn(0), markers);
        QCOMPARE(w->RunBOutagesDrawn(0),
                 (std::vector<std::pair<Micros, Micros>>{{outageFrom, outageTo}}));
        // Run A's marks are its own: its one frame, no outage.
        station::dashboard::PlotRows* rows = w->Plots();
        QCOMPARE(rows->MarkerLinesDrawn(0), 1);
        QCOMPARE(rows->OutagesDrawn(0), 0);

        // On screen: B's lines in brown where they fall and nowhere else,
        // the outage shaded off white, the same place outside it white.
        QCustomPlot* plot = rows->Plot();
        QCPAxisRect* rect = plot->axisRect(0);
        QCPAxis* x = rect->axis(QCPAxis::atBottom);
        const QImage image = plot->grab().toImage();
        const double ratio = plot->devicePixelRatioF();
        auto px = [&](Micros t) { return int(std::lround(x->coordToPixel(t / 1e6) * ratio)); };
        const int top = int(rect->top() * ratio) + 1, bottom = int(rect->bottom() * ratio) - 1;
        for (Micros t : markers)
            QVERIFY2(BrownIn(image, px(t), top, bottom), qPrintable(QString::number(t)));
        QVERIFY(!BrownIn(image, px(1'250'000), top, bottom));
        const int y = int(std::lround(rows->FieldAxis("02")->coordToPixel(1.25) * ratio));
        const QRgb inside = image.pixel(px((outageFrom + outageTo) / 2), y);
        const QRgb outside = image.pixel(px(outageTo + 750'000), y);
        QVERIFY2(qRed(inside) < 250 && qGreen(inside) < 250 && qBlue(inside) < 250,
                 qPrintable(QColor(inside).name()));
        QCOMPARE(QColor(outside).name(), QString("#ffffff"));
        if (const QByteArray shot = qgetenv("REVIEW_RUN_B_SCREENSHOT"); !shot.isEmpty())
            QVERIFY(
                w->grab().save(QString::fromLocal8Bit(shot) + QTest::currentDataTag() + ".png"));
        QCOMPARE(stand->Reports(), QStringList());
    }

    // --review FILE FILE2: the window opens with the main window, both runs
    // loaded, one after the other.
    void reviewOptionOpensBothRuns() {
        station::app::StationOptions options;
        options.reviewFile = write("a.csv", StepRun(1.0, "B1/40", 1, 3, "25"));
        options.compareFile = write("b.csv", StepRun(1.5, "B1/60", 2, 3, "25"));
        review->ApplyOptions(options);
        stand->MainWindow().show();
        QTRY_VERIFY(review->Window() != nullptr);
        ReviewWindow* w = review->Window();
        QTRY_VERIFY_WITH_TIMEOUT(w->RecordingOf(ReviewWindow::Run::B) != nullptr, 20000);
        QVERIFY(w->isVisible());
        QCOMPARE(w->PathOf(ReviewWindow::Run::A), *options.reviewFile);
        QCOMPARE(w->PathOf(ReviewWindow::Run::B), *options.compareFile);
        QCOMPARE(w->RecordingOf(ReviewWindow::Run::A)->Markers()[0].text, std::string("B1/40"));
        QCOMPARE(w->RecordingOf(ReviewWindow::Run::B)->Markers()[0].text, std::string("B1/60"));
        QCOMPARE(stand->Reports(), QStringList());
    }

    void flawedFileShowsWhatWasRead_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("line"); // how the message names the line
        QTest::addColumn<int>("samples");
        const std::string rows = "0.1,rx,02,1,ok\n0.2,rx,02,2,ok\n0.3,rx,02,3,ok\n";
        QTest::newRow("cut off") << QByteArray::fromStdString(kHeader + rows + "0.4,rx,02,4")
                                 << ":5: " << 3;
        QTest::newRow("malformed")
            << QByteArray::fromStdString(kHeader + rows + "0.4,rx,02,4,what\n0.5,rx,02,5,ok\n")
            << ":5: " << 3;
    }
    // A marker of a long payload shows its start; its whole payload is a
    // click away, read again from the file, and goes to the clipboard.
    void longPayloadCopiedWhole() {
        const std::string payload = "B1/" + std::string(300'000, 'w') + "\x01";
        std::string text = "time_s,direction,key,value,status\n0.100000,rx,02,1,ok\n";
        station::session::AppendRow(text, 500'000, station::session::Direction::Tx, "", payload,
                                    station::session::RowStatus::Ok);
        text += "0.900000,rx,02,2,ok\n";
        ReviewWindow* w = open(write("long.csv", text));
        QVERIFY(w != nullptr);
        QVERIFY(w->SelectMarker(0));
        const auto whole = w->SelectedPayload();
        QVERIFY(whole.has_value());
        QCOMPARE(*whole, payload);
        w->findChild<QAction*>("ActionReviewCopyPayload")->trigger();
        QCOMPARE(QApplication::clipboard()->text().size(), qsizetype(payload.size()));
        QCOMPARE(stand->Reports(), QStringList());
    }

    void flawedFileShowsWhatWasRead() {
        QFETCH(QByteArray, text);
        QFETCH(QString, line);
        QFETCH(int, samples);
        const QString path = write("flawed.csv", text.toStdString());
        ReviewWindow* w = open(path);
        QVERIFY(w != nullptr);
        QCOMPARE(w->Messages().size(), 1);
        QVERIFY2(w->Messages()[0].startsWith(path + line), qPrintable(w->Messages()[0]));
        auto* shown = w->findChild<QLabel*>("ReviewMessages");
        QVERIFY(shown->isVisibleTo(w));
        QCOMPARE(shown->text(), w->Messages()[0]);
        QCOMPARE(w->RecordingOf(ReviewWindow::Run::A)->Find("02")->Size(), std::size_t(samples));
        QVERIFY(stand->LogLines().contains(w->Messages()[0])); // and in the log, once
        QCOMPARE(stand->Reports(), QStringList());
    }

    // The notes of run A, by time, in a tab of their own; UTF-8 as the
    // station writes notes, other bytes as their characters.
    void notesAreListed() {
        const QString path =
            write("notes.csv", kHeader + "0.100000,rx,02,1,ok\n"
                                         "0.900000,note,,second,ok\n"
                                         "0.400000,note,,\"Kp 30, \xC3\xA6\xC2\x8C\xC2\xAF\",ok\n"
                                         "1.000000,note,,caf\xC3\xA9,ok\n");
        ReviewWindow* w = open(path);
        QVERIFY(w != nullptr);
        auto* notes = w->findChild<QTableWidget*>("ReviewNotes");
        QVERIFY(notes != nullptr);
        QCOMPARE(notes->rowCount(), 3);
        const QStringList expected = {"0.400",  "Kp 30, \u632F", "0.900",
                                      "second", "1.000",         "caf\u00E9"};
        QStringList shown;
        for (int r = 0; r < notes->rowCount(); ++r)
            shown << notes->item(r, 0)->text() << notes->item(r, 1)->text();
        QCOMPARE(shown, expected);

        // Flagged on the rows: the notes in view, each a line and a flag.
        w->resize(1200, 700);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->PlottedKeys().contains("02") || w->PlotField("02", true));
        w->SetViewRange(0, 950'000);
        w->ReplotNow();
        QCOMPARE(w->Plots()->NoteFlags(0), (QStringList{"Kp 30, \u632F", "second"}));
    }

    // Export as MCAP: the recording shown, on a worker thread, to the very
    // bytes robot-session mcap writes of it (whose file the MCAP project's
    // reader checks in tst_session_mcap); a folder that does not exist is
    // the error display, naming the file, and no file.
    void exportAsMcapWritesWhatRobotSessionWrites() {
        const QString csv = QFINDTESTDATA("../data/session_known.csv");
        ReviewWindow* w = open(csv);
        QVERIFY(w != nullptr);
        QVERIFY(w->findChild<QAction*>("ActionReviewExportMcap") != nullptr);
        const QString out = dir->filePath("known.mcap");
        QSignalSpy done(&w->McapExport(), &station::review::ReviewMcapExport::finished);
        w->McapExport().Start(w->PathOf(ReviewWindow::Run::A), out);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.takeFirst().at(0).toBool(), true);
        const QLabel* status = w->findChild<QLabel*>("ReviewStatus");
        QVERIFY2(status->text().contains("Exported 19 rows to " + out), qPrintable(status->text()));
        const QString reference = dir->filePath("reference.mcap");
        QProcess p;
        p.start(QStringLiteral(ROBOT_SESSION_BIN), {"mcap", csv, "-o", reference});
        QVERIFY(p.waitForFinished(20000) && p.exitCode() == 0);
        QFile a(out), b(reference);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray bytes = a.readAll();
        QVERIFY(bytes.startsWith("\x89MCAP0\r\n") && bytes.endsWith("\x89MCAP0\r\n"));
        QVERIFY(bytes == b.readAll());
        QCOMPARE(stand->Reports(), QStringList());

        const QString nowhere = dir->filePath("none/known.mcap");
        w->McapExport().Start(w->PathOf(ReviewWindow::Run::A), nowhere);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.takeFirst().at(0).toBool(), false);
        QCOMPARE(stand->Reports().size(), 1);
        QVERIFY2(stand->Reports()[0].contains(nowhere), qPrintable(stand->Reports()[0]));
        QVERIFY(!QFile::exists(nowhere));
    }

    void loadCancelledWhileTheWindowAnswers() {
        std::string text = kHeader;
        text.reserve(60u << 20);
        char line[64];
        for (int i = 0; i < 2'000'000; ++i) {
            std::snprintf(line, sizeof line, "%d.%06d,rx,02,%d,ok\n", i / 1000, (i % 1000) * 1000,
                          i % 13);
            text += line;
        }
        const QString path = write("big.csv", text);
        // The index's parallel scan reads this file in a moment; the loader
        // that reads a file whole when no index can be kept takes long
        // enough to be cancelled half way. (The build's own cancel is the
        // index's test.)
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        const QString blocked = write("cache-is-a-file", "");
        qputenv("XDG_CACHE_HOME", blocked.toUtf8());
        review->Open(path);
        qputenv("XDG_CACHE_HOME", cache);
        ReviewWindow* w = review->Window();
        QVERIFY(w->IsLoading());
        QVERIFY(w->ProgressShown() || !w->isVisible());
        // The window thread runs on: timers fire and the window takes input.
        bool fired = false;
        QTimer::singleShot(0, [&] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(w->ProgressValue() > 0, 20000);
        QVERIFY(fired);
        QVERIFY(w->IsLoading());
        w->SetViewRange(0, 5'000'000);
        QCOMPARE(w->ViewHi(), qint64(5'000'000));
        w->CancelLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!w->IsLoading(), 20000);
        QVERIFY(!w->ProgressShown());
        // The cancel, after why no index could be kept.
        QCOMPARE(w->Messages().size(), 2);
        QVERIFY2(w->Messages()[0].contains("cache-is-a-file"), qPrintable(w->Messages()[0]));
        QVERIFY2(w->Messages()[1].contains("cancelled"), qPrintable(w->Messages()[1]));
        const auto* r = w->RecordingOf(ReviewWindow::Run::A);
        QVERIFY(r->Rows() > 0 && r->Rows() < 2'000'000);
    }

    // The review reads its recording through the index: the rows draw the
    // same points, pixel column by pixel column, as rows fed by the whole
    // file read by the loader, over a view of the whole run and one of two
    // seconds at a marker; a second opening reads the index, not the file.
    void storeDrawsWhatTheWholeFileDraws_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("20 Hz") << 20;
        QTest::newRow("200 Hz") << 200;
    }
    void storeDrawsWhatTheWholeFileDraws() {
        QFETCH(int, rate);
        // A noisy slow swing (01) and a transient after each frame (02).
        std::string text = kHeader + "0.000000,state,31,25,ok\n";
        std::uint32_t noise = 12345;
        auto gauss = [&noise] {
            double sum = 0;
            for (int k = 0; k < 12; ++k) {
                noise = noise * 1664525u + 1013904223u;
                sum += double(noise >> 8) / double(1 << 24);
            }
            return (sum - 6) * 0.05;
        };
        char line[96];
        for (int i = 0; i < 60 * rate; ++i) {
            const double t = double(i) / rate;
            if (i % (5 * rate) == rate) {
                std::snprintf(line, sizeof line, "%.6f,tx,B1,%d,ok\n", t, 20 + i % 7);
                text += line;
            }
            const double since = std::fmod(t - 1, 5.0);
            std::snprintf(line, sizeof line, "%.6f,rx,01,%.4f,ok\n%.6f,rx,02,%.4f,ok\n", t,
                          3 * std::sin(t / 9) + gauss(), t,
                          (t >= 1 ? 8 * std::exp(-4 * since) * std::sin(15 * since) : 0) + gauss());
            text += line;
        }
        const QString path = write("robot.csv", text);
        ReviewWindow* w = open(path);
        QVERIFY(w != nullptr);
        const station::review::Recording* stored = w->RecordingOf(ReviewWindow::Run::A);
        QVERIFY(stored != nullptr && stored->Index() != nullptr);
        // The measures of every marker read every sample: they wait for
        // their tab.
        QVERIFY(w->findChild<station::dashboard::ResponsesPanel*>() == nullptr);
        auto* tabs = w->findChild<QTabWidget*>();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i).contains("all markers"))
                tabs->setCurrentIndex(i);
        QVERIFY(w->findChild<station::dashboard::ResponsesPanel*>() != nullptr);
        QCOMPARE(tabs->currentWidget(), w->RunPanel());
        station::review::LoadControl control;
        const auto whole = station::review::LoadRecording(path.toStdString(), control).recording;

        station::dashboard::PlotLayout layout;
        layout.Add("01");
        layout.Add("02");
        // Per pixel column of a row's x axis, the lowest and highest point.
        using Columns = std::map<int, std::pair<double, double>>;
        auto columns = [](PlotRows& rows) {
            Columns out;
            QCustomPlot* plot = rows.Plot();
            for (int g = 0; g < plot->graphCount(); ++g)
                for (const QCPGraphData& p : *plot->graph(g)->data()) {
                    if (std::isnan(p.value))
                        continue;
                    const int c = int(std::floor(plot->graph(g)->keyAxis()->coordToPixel(p.key)));
                    auto [it, fresh] = out.try_emplace(c * 10 + g, p.value, p.value);
                    it->second.first = std::min(it->second.first, p.value);
                    it->second.second = std::max(it->second.second, p.value);
                }
            return out;
        };
        {
            // The rows go before the run they read.
            PlotRows fromStore(*const_cast<station::review::Recording*>(stored));
            PlotRows fromFile(*whole);
            for (PlotRows* rows : {&fromStore, &fromFile}) {
                rows->resize(1000, 400);
                rows->SetLayout(layout);
                rows->show();
                rows->Plot()->replot(QCustomPlot::rpImmediateRefresh);
            }
            QCOMPARE(fromStore.DrawWidth(), fromFile.DrawWidth());
            const Micros marker = stored->Markers()[3].t;
            for (const auto& [lo, hi] : {std::pair<Micros, Micros>{0, 60'000'000},
                                         {marker - 500'000, marker + 1'500'000}}) {
                for (PlotRows* rows : {&fromStore, &fromFile}) {
                    rows->Draw(lo, hi, 0, true);
                    rows->Plot()->replot(QCustomPlot::rpImmediateRefresh);
                }
                const Columns expected = columns(fromFile);
                QVERIFY(expected.size() > 30);
                QCOMPARE(columns(fromStore), expected);
                QCOMPARE(fromStore.RowTexts(0), fromFile.RowTexts(0));
            }
        }

        // A second opening: the index is read, not written again.
        const QDir cache(dir->filePath("cache/robot-station/index"));
        const QStringList folders = cache.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        const QString manifest = cache.filePath(folders[0] + "/index");
        const QDateTime written = QFileInfo(manifest).lastModified();
        startStation();
        ReviewWindow* again = open(path);
        QVERIFY(again != nullptr);
        QVERIFY(again->RecordingOf(ReviewWindow::Run::A)->Index() != nullptr);
        QCOMPARE(QFileInfo(manifest).lastModified(), written);
        QCOMPARE(again->RecordingOf(ReviewWindow::Run::A)->Samples(), whole->Samples());
        QCOMPARE(stand->Reports(), QStringList());
    }

    // A recording without scans: the status bar says so, no window opens.
    void ccdHistoryOfARecordingWithoutScans() {
        ReviewWindow* w = open(write("plain.csv", StepRun(1.0, "B1/40", 1, 2, "25")));
        QVERIFY(w != nullptr);
        w->findChild<QAction*>("ActionReviewCcdHistory")->trigger();
        QVERIFY(w->CcdHistory() == nullptr);
        QVERIFY(w->findChild<CcdHistoryWindow*>() == nullptr);
        QVERIFY2(w->StatusText().contains("no CCD scan"), qPrintable(w->StatusText()));
        QVERIFY(w->StatusText().contains("plain.csv"));
        QCOMPARE(stand->Reports(), QStringList());
    }
};

QTEST_MAIN(TestReviewWindow)
#include "tst_review_window.moc"
