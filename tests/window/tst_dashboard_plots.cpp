// The dashboard's plot rows offscreen (or under Xvfb), on the stand-in
// station fed with the robot's frames: lines break where data did not come
// and the link's outage is shaded, marker labels stay readable, captions
// and axes for extreme values, one y axis and a kept colour per field,
// scrolling rows, the cursor after a pan, where the window is placed,
// marker selection, and the rows fed from a recorded source instead of the
// live feed.
// With DASHBOARD_SCREENSHOT_DIR set, each test saves what it drew there.
#include "captions_whole.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/plot_rows.h"
#include "dashboard/plot_source.h"
#include "dashboard/row_overlay.h"
#include "protocol/field_table.h"
#include "stand_in_station.h"
#include "test_files.h"
#include "window_actions.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <qcustomplot.h>

#include <cmath>
#include <memory>

using station::dashboard::Micros;
using station::dashboard::PlotRows;

namespace {

// A recording's data as a review would hold it: a fixed series, markers
// and an outage, on a clock that starts at `origin`.
class RecordedSource : public station::dashboard::PlotSource {
public:
    static constexpr Micros kOrigin = 5'000'000'000; // the station had run 5000 s
    static constexpr Micros kSecond = 1'000'000;

    RecordedSource() {
        // 02 at 10 Hz for 10 s, 0..99; the link down from 4 s to 6 s.
        for (int i = 0; i < 100; ++i)
            if (i < 40 || i >= 60)
                pitch.Add(kOrigin + i * kSecond / 10, i);
        outages.Down(kOrigin + 4 * kSecond);
        outages.Up(kOrigin + 6 * kSecond);
        markers.Add(kOrigin + 2 * kSecond, "B1/40");
    }
    const station::dashboard::Series* Find(std::string_view key) const override {
        return key == "02" ? &pitch : nullptr;
    }
    const station::dashboard::MarkerLog& Markers() const override { return markers; }
    const station::dashboard::Outages& LinkOutages() const override { return outages; }
    std::uint64_t Changes() const override { return 1; }
    station::dashboard::TimeAxis Axis() const override {
        return station::dashboard::TimeAxis::SecondsOfRecording;
    }
    Micros Now() const override { return kOrigin + 10 * kSecond; }
    Micros Origin() const override { return kOrigin; }

    station::dashboard::Series pitch;
    station::dashboard::MarkerLog markers;
    station::dashboard::Outages outages;
};

// Many frames sent with long payloads, one a second at k + 0.5 s, beside
// four fields at 20 samples a second: what a review of a long session of
// tuning shows. Every seventh payload is a short command, the others run
// to 1000 bytes.
class MarkedSource : public station::dashboard::PlotSource {
public:
    static constexpr Micros kSecond = 1'000'000;
    static constexpr int kMarkers = 300;
    static constexpr const char* kKeys[] = {"01", "02", "03", "04"};

    MarkedSource() {
        for (int k = 0; k < 4; ++k)
            for (Micros t = 0; t <= kMarkers * kSecond; t += kSecond / 20)
                fields[k].Add(t, std::sin(double(t) * 1e-6 * (0.3 + k)) + 0.01 * (t % 7));
        for (int i = 0; i < kMarkers; ++i)
            Send(i * kSecond + kSecond / 2, i);
    }
    void Send(Micros t, int i) {
        std::string payload = "C" + std::to_string(i) + "/";
        if (i % 7 != 3)
            payload.resize(1000, char('a' + i % 26));
        sent.push_back({t, payload});
        markers.Add(t, payload);
    }
    // The payloads sent in the view [lo, hi] (edges between frames).
    std::vector<std::string> SentIn(Micros lo, Micros hi) const {
        std::vector<std::string> in;
        for (const auto& [t, payload] : sent)
            if (t >= lo && t <= hi)
                in.push_back(payload);
        return in;
    }
    const station::dashboard::Series* Find(std::string_view key) const override {
        for (int k = 0; k < 4; ++k)
            if (key == kKeys[k])
                return &fields[k];
        return nullptr;
    }
    const station::dashboard::MarkerLog& Markers() const override { return markers; }
    const station::dashboard::Outages& LinkOutages() const override { return outages; }
    std::uint64_t Changes() const override { return markers.EndSeq(); }
    station::dashboard::TimeAxis Axis() const override {
        return station::dashboard::TimeAxis::SecondsOfRecording;
    }
    Micros Now() const override { return sent.back().first; }
    Micros Origin() const override { return 0; }

    station::dashboard::Series fields[4];
    station::dashboard::MarkerLog markers;
    station::dashboard::Outages outages;
    std::vector<std::pair<Micros, std::string>> sent;
};

// A label as the operator reads it: the payload's first 48 bytes, "…" when
// it goes on; a tooltip's line: its first 256.
QString ShownStart(const std::string& payload, std::size_t bytes) {
    const QString start = QString::fromLatin1(payload.substr(0, bytes));
    return payload.size() > bytes ? start + QChar(0x2026) : start;
}

} // namespace

class TestDashboardPlots : public QObject {
    Q_OBJECT

    ConfigHome config_;
    std::unique_ptr<StandInStation> stand;
    std::unique_ptr<station::dashboard::DashboardFeature> dashboard;

    // A station afresh, with the dashboard made from its context.
    void setUpStation() {
        dashboard.reset();
        stand = std::make_unique<StandInStation>();
        dashboard = std::make_unique<station::dashboard::DashboardFeature>(stand->Context());
    }
    void tearDownStation() {
        dashboard.reset();
        stand.reset();
    }
    // The robot's frames, taken as the poll tick takes them.
    bool deliver(const QStringList& payloads) { return stand->Receive(payloads); }

    DashboardWindow* dash() const { return dashboard->Window(); }
    PlotRows* rows() const { return dash()->Plots(); }

    // Shows the dashboard at a size where its rows have room.
    bool showDashboard() { return ShowExposed(dash(), QSize(1100, 720)); }
    void screenshot(const QString& name) {
        const QByteArray dir = qgetenv("DASHBOARD_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QCoreApplication::processEvents();
        dash()->Plot()->replot();
        QVERIFY(dash()->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png"));
    }

private slots:
    void initTestCase() { QVERIFY(config_.install()); }
    void init() {
        // No geometry nor rows remembered from the test before.
        config_.removeSettings();
        setUpStation();
    }
    void cleanup() { tearDownStation(); }

    // A line breaks where no data came: across a close of the link (the
    // time it was down shaded) and across a silence.
    void lineBreaks_data() {
        QTest::addColumn<bool>("closeLink");
        QTest::newRow("link closed and opened again") << true;
        QTest::newRow("silence over a second") << false;
    }
    void lineBreaks() {
        QFETCH(bool, closeLink);
        stand->OpenLink();
        dashboard->Open("02");
        QVERIFY(showDashboard());
        QVERIFY(deliver({"02/1", "02/2", "02/3"}));
        QVERIFY(dash()->Redraw());
        QCOMPARE(rows()->LineBreaks(0), 0);
        if (closeLink) {
            stand->CloseLink();
            // Down for several pixel columns, well under the silence limit.
            QTest::qWait(200);
            stand->OpenLink();
        } else {
            QTest::qWait(1200);
        }
        QVERIFY(deliver({"02/4", "02/5", "02/6"}));
        QVERIFY(dash()->Redraw());
        QCOMPARE(rows()->LineBreaks(0), 1);
        // The break is a point QCustomPlot does not join: NaN, between the
        // two runs of samples.
        QCPGraph* graph = dash()->Plot()->graph(0);
        int gaps = 0;
        double before = 0, after = 0;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
            if (std::isnan(it->value)) {
                ++gaps;
                before = (it - 1)->value;
                after = (it + 1)->value;
            }
        }
        QCOMPARE(gaps, 1);
        QCOMPARE(before, 3.0);
        QCOMPARE(after, 4.0);
        dash()->Plot()->replot();
        QCOMPARE(rows()->OutagesDrawn(0), closeLink ? 1 : 0);
        screenshot(closeLink ? "breaks_close" : "breaks_silence");
    }

    // Frames sent together each keep a label: they stack, and beyond the
    // lanes merge into one "N frames" label that lists them.
    void markerLabels_data() {
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("three stack")
            << QStringList{"B3/3", "C1/0.1", "D2/5"} << QStringList{"B3/3", "C1/0.1", "D2/5"};
        QTest::newRow("six: the last four merge")
            << QStringList{"B1/1", "B2/2", "B3/3", "C1/4", "C2/5", "C3/6"}
            << QStringList{"B1/1", "B2/2", "4 frames"};
    }
    void markerLabels() {
        QFETCH(QStringList, sent);
        QFETCH(QStringList, labels);
        stand->OpenLink();
        dashboard->Open("02");
        QVERIFY(showDashboard());
        QVERIFY(deliver({"02/1"}));
        for (const QString& p : sent)
            QVERIFY(stand->Send(p.toStdString()));
        QVERIFY(dash()->Redraw());
        dash()->Plot()->replot();
        QCOMPARE(dash()->MarkersInView(), sent);
        QCOMPARE(rows()->MarkerLabels(0), labels);
        screenshot("labels_" + QString::number(sent.size()));
        // A merged label's tooltip lists the frames it stands for.
        if (labels.last().endsWith("frames")) {
            const QStringList merged = sent.mid(labels.size() - 1);
            bool found = false;
            const QRect area = dash()->Plot()->axisRect(0)->rect();
            for (int y = area.bottom(); y > area.bottom() - 60 && !found; --y)
                for (int x = area.left(); x < area.right() && !found; ++x)
                    found = rows()->LabelPayloadsAt(QPoint(x, y)) == merged;
            QVERIFY(found);
        }
    }

    // Extreme values draw on a valid axis and read without "inf"; the mean
    // of an angle around 0 reads 0.
    void extremeValues_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("caption");
        QTest::newRow("beyond the double range")
            << QStringList{"1.8e308", "-1.8e308", "1", "2"} << "2 beyond the double range skipped";
        QTest::newRow("alternating 1e308") << QStringList{"1e308", "-1e308", "1e308", "-1e308"}
                                           << "(min -1e+308, max 1e+308, mean 0)";
        QTest::newRow("0 and the smallest")
            << QStringList{"0", "5e-324", "0", "5e-324"} << "(min 0, max 4.941e-324, mean ";
        QTest::newRow("the largest")
            << QStringList{"1.7976931348623157e308", "1.7976931348623157e308"}
            << "(min 1.798e+308, max 1.798e+308, mean 1.798e+308)";
        QTest::newRow("angle about 0")
            << QStringList{"0.15", "-0.15", "0.15", "-0.15"} << "(min -0.15, max 0.15, mean 0)";
        QTest::newRow("four digits") << QStringList{"0.00982812", "0.0098281234"}
                                     << "0.009828   (min 0.009828, max 0.009828, mean 0.009828)";
    }
    void extremeValues() {
        QFETCH(QStringList, values);
        QFETCH(QString, caption);
        stand->OpenLink();
        dashboard->Open("02");
        QVERIFY(showDashboard());
        QStringList frames;
        for (const QString& v : values)
            frames << "02/" + v;
        QVERIFY(deliver(frames));
        QVERIFY(dash()->Redraw());
        const QString text = dash()->RowTexts(0).at(0);
        QVERIFY2(text.contains(caption), qPrintable(text));
        QVERIFY2(!text.contains("inf") && !text.contains("nan"), qPrintable(text));
        // The drawn points lie inside the axis' range, which is one the
        // plot accepts (it keeps its default 0..5 otherwise).
        const QCPRange range = rows()->FieldAxis("02")->range();
        QVERIFY(range != QCPRange(0, 5));
        QVERIFY(std::isfinite(range.lower) && std::isfinite(range.upper));
        QCPGraph* graph = dash()->Plot()->graph(0);
        QVERIFY(graph->dataCount() >= 2);
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            QVERIFY2(range.contains(it->value),
                     qPrintable(
                         QString("%1 in %2..%3").arg(it->value).arg(range.lower).arg(range.upper)));
        screenshot("extreme_" + QString(QTest::currentDataTag()).replace(' ', '_'));
    }

    // A long history under a flood is decimated over several redraws, none
    // taking in more than its share: until caught up each redraw draws
    // again at the next step (with nothing new arriving), and then the
    // caption's extremes are those of every sample, placed last here
    // (a noisy swing in -50..50, then a trough and a spike).
    void longHistoryTakenInOverRedraws() {
        stand->OpenLink();
        dashboard->Open("02");
        QVERIFY(showDashboard());
        constexpr std::size_t kSamples = DashboardWindow::kSamplesPerRedraw * 5 / 2;
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < kSamples; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double v = i + 2 == kSamples ? -66.0
                             : i + 1 == kSamples
                                 ? 77.0
                                 : 40 * std::sin(double(i) * 1e-4) + double(noise >> 24) / 25.5 - 5;
            stand->Tap().Received("02", QByteArray::number(v, 'g', 17).toStdString());
        }
        int redraws = 0;
        QVERIFY(dash()->Redraw());
        QVERIFY2(!dash()->RowTexts(0).at(0).contains("max 77"),
                 qPrintable(dash()->RowTexts(0).at(0)));
        while (!rows()->CaughtUp()) {
            QVERIFY(dash()->Redraw());
            QVERIFY(++redraws <= 4);
        }
        QVERIFY(redraws >= 1);
        const QString text = dash()->RowTexts(0).at(0);
        QVERIFY2(text.contains("(min -66, max 77, mean "), qPrintable(text));
        QVERIFY(!dash()->Redraw()); // caught up, nothing new
    }

    // Overlaid fields each have their own y axis, scaled to their values,
    // and keep their colour as rows regroup.
    void ownAxesAndColours() {
        stand->OpenLink();
        dashboard->Open("01");
        dashboard->Open("04");
        dashboard->Open("13");
        QVERIFY(showDashboard());
        const QColor c01 = rows()->FieldColour("01"), c04 = rows()->FieldColour("04"),
                     c13 = rows()->FieldColour("13");
        QVERIFY(c01 != c04 && c04 != c13 && c01 != c13);
        QVERIFY(dash()->OverlayFields({"13", "01", "04"}));
        QVERIFY(deliver({"01/0.15", "01/-0.15", "04/1", "04/-1", "13/200", "13/-300"}));
        QVERIFY(dash()->Redraw());
        QCOMPARE(rows()->FieldColour("01"), c01);
        QCOMPARE(rows()->FieldColour("04"), c04);
        QCOMPARE(rows()->FieldColour("13"), c13);
        QCPAxis* a01 = rows()->FieldAxis("01");
        QCPAxis* a04 = rows()->FieldAxis("04");
        QCPAxis* a13 = rows()->FieldAxis("13");
        QVERIFY(a01 != a04 && a04 != a13 && a01 != a13);
        QCOMPARE(a01->axisRect(), a13->axisRect());
        // Each range fits its own field: the angle is not flat.
        QVERIFY(a01->range().contains(0.15) && a01->range().size() < 0.5);
        QVERIFY(a04->range().contains(-1) && a04->range().size() < 3);
        QVERIFY(a13->range().contains(-300) && a13->range().size() < 700);
        for (int i = 0; i < dash()->Plot()->graphCount(); ++i) {
            QCPGraph* g = dash()->Plot()->graph(i);
            QVERIFY2(
                g->pen().color() == g->valueAxis()->tickLabelColor(),
                qPrintable(
                    QString("%1 %2 %3").arg(i).arg(g->valueAxis()->axisType()).arg(g->name())));
        }
        screenshot("overlay_axes");
        QVERIFY(dash()->SeparateField("01"));
        QCOMPARE(rows()->FieldColour("01"), c01);
        QCOMPARE(rows()->FieldColour("04"), c04);
        QCOMPARE(rows()->FieldColour("13"), c13);
    }

    // Many rows keep a readable height and scroll; the captions sit on a
    // strip above each row's data area.
    void manyRowsScroll() {
        stand->OpenLink();
        QStringList keys;
        for (const station::protocol::FieldSpec& f : station::protocol::FieldTable())
            if (keys.size() < 21 &&
                std::string_view(f.key) != "10") // as the station's own tests, 10 left out
                keys << QString::fromLatin1(f.key);
        QCOMPARE(keys.size(), 21);
        dashboard->Open();
        dash()->SetPlotted(keys);
        QCOMPARE(dash()->RowCount(), 21);
        QVERIFY(showDashboard());
        QStringList frames;
        for (const QString& k : keys)
            frames << k + "/1" << k + "/-2";
        QVERIFY(deliver(frames));
        QVERIFY(dash()->Redraw());
        dash()->Plot()->replot();
        auto* scroll = dash()->findChild<QScrollArea*>("PlotScroll");
        QVERIFY(scroll != nullptr);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        const int line = QFontMetrics(dash()->Plot()->font()).height();
        for (int r = 0; r < 21; ++r) {
            QCPAxisRect* rect = dash()->Plot()->axisRect(r);
            QVERIFY2(rect->rect().height() >= PlotRows::kMinRowHeight - 20,
                     qPrintable(QString::number(rect->rect().height())));
            // The caption strip is the rect's top margin: above the data.
            QVERIFY(rect->rect().top() - rect->outerRect().top() >= line);
            // The y ticks are far enough apart for their labels.
            const QVector<double> ticks = rect->axis(QCPAxis::atLeft)->tickVector();
            QVERIFY(ticks.size() >= 2);
            QCPAxis* y = rect->axis(QCPAxis::atLeft);
            QVERIFY(std::abs(y->coordToPixel(ticks[1]) - y->coordToPixel(ticks[0])) > line);
        }
        screenshot("rows_21");
    }

    // Paused, the cursor keeps its place in the view when the view pans,
    // so its readout is of a time in view.
    void cursorFollowsPan() {
        stand->OpenLink();
        dashboard->Open("02");
        QVERIFY(showDashboard());
        QVERIFY(deliver({"02/1"}));
        QVERIFY(dash()->Redraw());
        dash()->SetPaused(true);
        dash()->Redraw();
        const auto lo = dash()->ViewLo(), hi = dash()->ViewHi();
        const auto at = lo + (hi - lo) / 4;
        dash()->SetCursorTime(at);
        QVERIFY(dash()->Redraw());
        const auto shift = (hi - lo) / 2;
        dash()->SetViewRange(lo + shift, hi + shift);
        QVERIFY(dash()->Redraw());
        const QString expected = QString("at %1 s").arg(double(at + shift - hi) / 1e6, 0, 'f', 2);
        QVERIFY2(dash()->RowTexts(0).at(0).contains(expected),
                 qPrintable(dash()->RowTexts(0).at(0) + " / " + expected));
        QVERIFY(rows()->CursorTime() && *rows()->CursorTime() >= dash()->ViewLo() &&
                *rows()->CursorTime() <= dash()->ViewHi());
    }

    // The two cursors' readout is read whole on a narrow plot: the caption
    // breaks into lines within the part of the plot that is seen, its
    // strip and the rows' least height growing to hold them; at the
    // dashboard's least size, where the scroll area shows only a strip of
    // the plot, the tooltip over the captions holds it whole.
    void twoCursorReadoutWholeOnANarrowPlot() {
        stand->OpenLink();
        dashboard->Open("02");
        QVERIFY(showDashboard());
        // About a second of pitch at 20 Hz, numbers of four digits.
        for (int i = 0; i < 20; ++i) {
            QVERIFY(deliver({QStringLiteral("02/%1").arg(0.25 * i - 1.234567)}));
            QTest::qWait(50);
        }
        dash()->SetPaused(true);
        dash()->Redraw();
        const auto hi = dash()->ViewHi();
        dash()->SetCursorTime(hi - 100'000);
        rows()->SetSecondCursorTime(hi - 800'000);
        const int leastBefore = rows()->Plot()->minimumHeight();
        dash()->resize(900, 600);
        dash()->Redraw();
        QVERIFY2(dash()->RowTexts(0).value(0).contains(QString::fromUtf8("Δt")),
                 qPrintable(dash()->RowTexts(0).value(0)));
        QTRY_VERIFY2(CaptionsCutOff(*rows(), 0).isEmpty(), qPrintable(CaptionsCutOff(*rows(), 0)));
        QVERIFY(rows()->CaptionLinesDrawn(0).size() > 1);
        QVERIFY(rows()->Plot()->minimumHeight() > leastBefore);
        screenshot("two_cursors_narrow");
        dash()->resize(QSize(640, 200).expandedTo(dash()->minimumSizeHint()));
        dash()->Redraw();
        QVERIFY2(TooltipCutOff(*rows(), 0).isEmpty(), qPrintable(TooltipCutOff(*rows(), 0)));
        QCOMPARE(rows()->CursorTime(), std::optional<Micros>(hi - 100'000));
    }

    // Opened for the first time, the window lies on the screen whole,
    // with room left for the window manager's frame.
    void placedOnScreen() {
        QWidget& main = stand->MainWindow();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        dashboard->Open();
        QVERIFY(QTest::qWaitForWindowExposed(dash()));
        const QRect screen = main.screen()->availableGeometry();
        const QRect placed(dash()->pos(), dash()->size() + QSize(0, 40));
        QVERIFY2(screen.contains(placed), qPrintable(QString("%1,%2 %3x%4 on %5x%6")
                                                         .arg(placed.x())
                                                         .arg(placed.y())
                                                         .arg(placed.width())
                                                         .arg(placed.height())
                                                         .arg(screen.width())
                                                         .arg(screen.height())));
        if (const QByteArray dir = qgetenv("DASHBOARD_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(main.screen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/screen.png"));
        }
    }

    // The rows drawn from another source than the live feed, as a review
    // of a recording draws them: the axis reads seconds of the recording,
    // the line breaks over the recorded outage, which is shaded, and the
    // recorded frame is a marker that can be selected.
    void fedFromARecording() {
        RecordedSource source;
        PlotRows rows(source);
        rows.resize(900, 400);
        station::dashboard::PlotLayout layout;
        layout.Add("02");
        rows.SetLayout(layout);
        rows.Draw(RecordedSource::kOrigin, source.Now(), source.Origin(), true);
        rows.Plot()->replot();
        QCPAxis* x = rows.Plot()->axisRect(0)->axis(QCPAxis::atBottom);
        QCOMPARE(x->label(), QString("seconds of the recording"));
        const QVector<QString> ticks = x->tickVectorLabels();
        QVERIFY2(ticks.contains("0") && ticks.contains("10"),
                 qPrintable(QStringList(ticks.begin(), ticks.end()).join(' ')));
        QCOMPARE(rows.LineBreaks(0), 1);
        QCOMPARE(rows.OutagesDrawn(0), 1);
        QCOMPARE(rows.MarkerLabels(0), QStringList{"B1/40"});
        QVERIFY2(rows.RowTexts(0).at(0).contains("(min 0, max 99, mean 49.5)"),
                 qPrintable(rows.RowTexts(0).at(0)));
        QSignalSpy selected(&rows, &PlotRows::markerSelected);
        QVERIFY(rows.StepMarker(1));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toLongLong(), RecordedSource::kOrigin + 2'000'000);
        // The cursor reads seconds of the recording too.
        rows.SetCursorTime(RecordedSource::kOrigin + 3'000'000);
        rows.Draw(RecordedSource::kOrigin, source.Now(), source.Origin(), true);
        QVERIFY2(rows.RowTexts(0).at(0).contains("at 3.00 s: 30"),
                 qPrintable(rows.RowTexts(0).at(0)));
    }

    // With hundreds of long payloads, every view's labels stand for exactly
    // the frames sent in it, in order, on every row alike: a single label
    // reads its payload's start, a merged one "N frames" for the next N, and
    // a merged label's tooltip lists their starts. Views follow each other
    // as a scroll and a zoom make them (and come back), and a frame sent
    // into the view shows at the next draw.
    void labelsOfEveryView() {
        MarkedSource source;
        PlotRows rows(source);
        rows.resize(1200, 640);
        station::dashboard::PlotLayout layout;
        for (const char* key : MarkedSource::kKeys)
            layout.Add(key);
        rows.SetLayout(layout);
        rows.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rows));
        const Micros s = MarkedSource::kSecond;
        const std::vector<std::pair<Micros, Micros>> views = {
            {0, 4 * s}, {2 * s, 6 * s}, {0, 60 * s},        {10 * s, 70 * s},  {0, 300 * s},
            {0, 4 * s}, {2 * s, 6 * s}, {150 * s, 152 * s}, {250 * s, 301 * s}};
        // The last view again after one more frame sent into it.
        for (std::size_t v = 0; v <= views.size(); ++v) {
            const auto [lo, hi] = views[std::min(v, views.size() - 1)];
            if (v == views.size())
                source.Send(300 * s + s / 2 + s / 4, 1000);
            rows.Draw(lo, hi, 0, true);
            const std::vector<std::string> in = source.SentIn(lo, hi);
            const QString where = QString("view %1-%2 s").arg(lo / s).arg(hi / s);
            QVERIFY2(!in.empty(), qPrintable(where));
            QStringList merged; // every merged label's tooltip, as the test expects it
            const QStringList labels = rows.MarkerLabels(0);
            std::size_t next = 0;
            for (const QString& label : labels) {
                QVERIFY2(next < in.size(), qPrintable(where + ": more labels than frames"));
                const QStringList words = label.split(' ');
                if (words.size() == 2 && words[1] == "frames" && words[0].toInt() > 1) {
                    const std::size_t n = words[0].toUInt();
                    QVERIFY2(next + n <= in.size(), qPrintable(where + ": " + label));
                    QStringList tip;
                    for (std::size_t k = next; k < next + std::min<std::size_t>(n, 40); ++k)
                        tip << ShownStart(in[k], 256);
                    if (n > 40)
                        tip << QString("… and %1 more").arg(n - 40);
                    merged << tip.join('\n');
                    next += n;
                } else {
                    QCOMPARE(label, ShownStart(in[next], 48));
                    ++next;
                }
            }
            QVERIFY2(
                next == in.size(),
                qPrintable(
                    QString("%1: labels for %2 of %3 frames").arg(where).arg(next).arg(in.size())));
            for (int r = 1; r < rows.RowCount(); ++r)
                QCOMPARE(rows.MarkerLabels(r), labels);
            // One merged label's tooltip, found under the lowest lanes.
            if (!merged.isEmpty()) {
                const QRect area = rows.Plot()->axisRect(0)->rect();
                QStringList found;
                for (int y = area.bottom(); y > area.bottom() - 40 && found.size() < 2; y -= 2)
                    for (int x = area.left(); x < area.right() && found.size() < 2; x += 2)
                        found = rows.LabelPayloadsAt(QPoint(x, y));
                QVERIFY2(merged.contains(found.join('\n')),
                         qPrintable(where + ": " + found.join('|').left(300)));
            }
        }
    }

    // The marker lines drawn as one stretched image are the pixels of a
    // line drawn for each, over a transparent layer and over one already
    // drawn on (the graphs' layer shares its buffer), in the marker's
    // translucent grey and in an opaque colour.
    void markerColumnsAsLines_data() {
        QTest::addColumn<bool>("drawnOn");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("transparent, grey") << false << QColor(110, 110, 110, 170);
        QTest::newRow("drawn on, grey") << true << QColor(110, 110, 110, 170);
        QTest::newRow("drawn on, opaque") << true << QColor(200, 30, 30);
    }
    void markerColumnsAsLines() {
        QFETCH(bool, drawnOn);
        QFETCH(QColor, colour);
        const std::vector<int> columns = {0, 1, 2, 17, 40, 41, 99, 150, 298, 299};
        const int top = 7, height = 90;
        auto background = [drawnOn] {
            QImage image(300, 120, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            if (drawnOn) {
                QPainter p(&image);
                for (int y = 0; y < 120; y += 3)
                    p.fillRect(0, y, 300, 2, QColor(20 * (y % 13), 255 - y * 2, 90, 60 + y));
                p.setPen(QPen(QColor(31, 119, 180), 1));
                for (int x = 0; x + 7 < 300; x += 7)
                    p.drawLine(x, (x * 37) % 120, x + 7, ((x + 7) * 53) % 120);
            }
            return image;
        };
        QImage expected = background();
        {
            QPainter p(&expected);
            p.setPen(QPen(colour, 1));
            for (const int px : columns)
                p.drawLine(QLineF(px, top, px, top + height - 1));
        }
        QImage drawn = background();
        QImage strip;
        {
            QPainter p(&drawn);
            station::dashboard::DrawMarkerColumns(&p, columns, top, height, colour, strip);
        }
        int differ = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                differ += expected.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
        QCOMPARE(differ, 0);
    }

    // Next / previous and a click select a marker; its after-window is
    // told with the marker's time and payload.
    void markerSelection() {
        stand->OpenLink();
        dashboard->Open("02");
        QVERIFY(showDashboard());
        QVERIFY(deliver({"02/1"}));
        QVERIFY(stand->Send("B1/40"));
        QTest::qWait(30);
        QVERIFY(stand->Send("B1/60"));
        QVERIFY(deliver({"02/2"}));
        // Drawn now, or already by the window's own redraw timer.
        QVERIFY(dash()->Redraw() || dash()->RedrawCount() > 0);
        dash()->SetPaused(true);
        dash()->Redraw();
        QSignalSpy selected(dash(), &DashboardWindow::MarkerSelected);
        QVERIFY(dash()->StepMarker(1));
        QVERIFY(dash()->StepMarker(1));
        QVERIFY(!dash()->StepMarker(1)); // no third
        QVERIFY(dash()->StepMarker(-1));
        QCOMPARE(selected.count(), 3);
        QCOMPARE(selected.at(0).at(1).toString(), QString("B1/40"));
        QCOMPARE(selected.at(1).at(1).toString(), QString("B1/60"));
        QCOMPARE(selected.at(2).at(1).toString(), QString("B1/40"));
        QVERIFY(selected.at(0).at(0).toLongLong() < selected.at(1).at(0).toLongLong());
        // A click on the second marker's line selects it.
        const qint64 second = selected.at(1).at(0).toLongLong();
        QCPAxisRect* rect = dash()->Plot()->axisRect(0);
        dash()->SetViewRange(second - 1'000'000, second + 1'000'000);
        QVERIFY(dash()->Redraw());
        dash()->Plot()->replot();
        const int x = int(std::lround(rect->axis(QCPAxis::atBottom)->coordToPixel(second / 1e6)));
        QTest::mouseClick(dash()->Plot(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(x + 2, rect->rect().center().y()));
        QCOMPARE(selected.count(), 4);
        QCOMPARE(selected.at(3).at(1).toString(), QString("B1/60"));
        QCOMPARE(selected.at(3).at(0).toLongLong(), second);
        QVERIFY(rows()->SelectedMarker());
        QCOMPARE(rows()->ResponseWindow(), PlotRows::kDefaultResponseWindow);
        screenshot("selected_marker");
    }
};

QTEST_MAIN(TestDashboardPlots)
#include "tst_dashboard_plots.moc"
