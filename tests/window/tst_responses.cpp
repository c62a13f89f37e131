// The Responses panel, table and overlay offscreen (or under Xvfb): fed
// from a recorded source with steps of known shape, and live in the
// dashboard from a scripted loopback robot. With DASHBOARD_SCREENSHOT_DIR
// set, the panel and the overlay are saved there.
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/plot_rows.h"
#include "dashboard/plot_source.h"
#include "dashboard/response_overlay_window.h"
#include "dashboard/responses_panel.h"
#include "protocol/frame.h"
#include "qtext/translations.h"
#include "station_fixture.h"
#include "test_files.h"
#include "tuning/responses.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <sys/stat.h>

using station::dashboard::Micros;
using station::dashboard::ResponseOverlayWindow;
using station::dashboard::ResponsesPanel;

namespace {

constexpr Micros kSecond = 1'000'000;

// A recording as a review holds it, 100 Hz for 20 s: the speed (24) ramps
// over 0.5 s after each marker, from 0 to 10 after A2/14 at 2 s, then by 4,
// 6 and 8 after B1/40, B1/60 and B1/80 at 6, 10 and 14 s; the pitch (02)
// stays at 1.5 throughout.
class StepSource : public station::dashboard::PlotSource {
public:
    static constexpr Micros kOrigin = 1'000 * kSecond;
    struct Step {
        double at, from, by;
        const char* payload;
    };
    static constexpr Step kSteps[] = {
        {2, 0, 10, "A2/14"}, {6, 10, 4, "B1/40"}, {10, 14, 6, "B1/60"}, {14, 20, 8, "B1/80"}};

    // The speed at `t` seconds of the recording.
    static double Speed(double t) {
        double v = 0;
        for (const Step& s : kSteps)
            if (t >= s.at)
                v = s.from + s.by * std::min(1.0, (t - s.at) / 0.5);
        return v;
    }

    // The yaw rate (06), 20 samples a second: a swing of 0.5 at 1.5 Hz that
    // becomes one of 2 at 4 Hz at the second marker (6 s).
    static double Wobble(double t) {
        return t < 6 ? 0.5 * std::sin(2 * std::numbers::pi * 1.5 * t)
                     : 2 * std::sin(2 * std::numbers::pi * 4 * (t - 6));
    }

    StepSource() {
        for (int i = 0; i <= 2000; ++i) {
            const Micros t = kOrigin + i * kSecond / 100;
            speed.Add(t, Speed(i / 100.0));
            pitch.Add(t + 500, 1.5);
            if (i % 5 == 0)
                wobble.Add(t, Wobble(i / 100.0));
        }
        for (const Step& s : kSteps)
            markers.Add(kOrigin + static_cast<Micros>(s.at * kSecond), s.payload);
    }
    const station::dashboard::Series* Find(std::string_view key) const override {
        return key == "24" ? &speed : key == "02" ? &pitch : key == "06" ? &wobble : nullptr;
    }
    const station::dashboard::MarkerLog& Markers() const override { return markers; }
    const station::dashboard::Outages& LinkOutages() const override { return outages; }
    std::uint64_t Changes() const override { return 1; }
    station::dashboard::TimeAxis Axis() const override {
        return station::dashboard::TimeAxis::SecondsOfRecording;
    }
    Micros Now() const override { return kOrigin + 20 * kSecond; }
    Micros Origin() const override { return kOrigin; }

    station::dashboard::Series speed, pitch, wobble;
    station::dashboard::MarkerLog markers;
    station::dashboard::Outages outages;
};

// A recording of 20 s at 100 Hz: after B1/40, B1/60 and B1/80 at 2, 8 and
// 14 s, the pitch (02) makes a transient of peak 1, 2 and 3 back to its
// level of 0.5, A t/tau e^(1 - t/tau) with tau 0.3 s (its peak A at tau);
// the yaw rate (06) swings at 2 Hz with amplitude 1 throughout.
class BumpSource : public station::dashboard::PlotSource {
public:
    static constexpr Micros kOrigin = 1'000 * kSecond;
    static constexpr double kAt[] = {2, 8, 14}, kPeak[] = {1, 2, 3};
    static constexpr double kTau = 0.3, kLevel = 0.5;
    static double Pitch(double t) {
        double v = kLevel;
        for (int i = 0; i < 3; ++i)
            if (t >= kAt[i] && t < kAt[i] + 6) {
                const double x = (t - kAt[i]) / kTau;
                v += kPeak[i] * x * std::exp(1 - x);
            }
        return v;
    }
    BumpSource() {
        for (int i = 0; i <= 2000; ++i) {
            const Micros t = kOrigin + i * kSecond / 100;
            pitch.Add(t, Pitch(i / 100.0));
            yaw.Add(t, std::sin(2 * std::numbers::pi * 2 * i / 100.0));
        }
        const char* payloads[] = {"B1/40", "B1/60", "B1/80"};
        for (int i = 0; i < 3; ++i)
            markers.Add(kOrigin + static_cast<Micros>(kAt[i] * kSecond), payloads[i]);
    }
    const station::dashboard::Series* Find(std::string_view key) const override {
        return key == "02" ? &pitch : key == "06" ? &yaw : nullptr;
    }
    const station::dashboard::MarkerLog& Markers() const override { return markers; }
    const station::dashboard::Outages& LinkOutages() const override { return outages; }
    std::uint64_t Changes() const override { return 1; }
    station::dashboard::TimeAxis Axis() const override {
        return station::dashboard::TimeAxis::SecondsOfRecording;
    }
    Micros Now() const override { return kOrigin + 20 * kSecond; }
    Micros Origin() const override { return kOrigin; }

    station::dashboard::Series pitch, yaw;
    station::dashboard::MarkerLog markers;
    station::dashboard::Outages outages;
};

// The value after "label: " among `lines`, or NaN.
double LineValue(const QStringList& lines, const QString& label) {
    for (const QString& line : lines)
        if (line.startsWith(label + ": ")) {
            bool ok = false;
            const double v = line.mid(label.size() + 2).toDouble(&ok);
            return ok ? v : std::nan("");
        }
    return std::nan("");
}

QString Line(const QStringList& lines, const QString& label) {
    for (const QString& line : lines)
        if (line.startsWith(label + ": "))
            return line;
    return {};
}

void Screenshot(QWidget* widget, const QString& name) {
    const QByteArray dir = qgetenv("DASHBOARD_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QCoreApplication::processEvents();
    QVERIFY(widget->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png"));
}

} // namespace

class TestResponses : public QObject, protected StationFixture {
    Q_OBJECT

    ConfigHome config_;
    QTemporaryDir files_;

    // A panel on the recorded steps, every marker measured.
    std::unique_ptr<ResponsesPanel> measuredPanel(StepSource& source) {
        auto panel = std::make_unique<ResponsesPanel>(source);
        panel->SetKeys({"24", "02"});
        panel->Step();
        [&] { QVERIFY(panel->WaitAndCollect(4, 10000)); }();
        return panel;
    }

    // The robot streams `value` of 24 and 1.5 of 02 every 10 ms for `ms`.
    bool stream(const std::function<double(int)>& value, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const int at = static_cast<int>(clock.elapsed());
            if (!deliver({QStringLiteral("24/%1").arg(value(at), 0, 'f', 2), "02/1.5"}))
                return false;
            QTest::qWait(10);
        }
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(config_.install());
        QVERIFY(files_.isValid());
    }
    void init() {
        config_.removeSettings();
        setUpStation();
    }
    void cleanup() {
        tearDownStation();
        // A test that installed the Chinese texts leaves the others English.
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }

    // The Spectrum tab: the selected marker's before- and after-window
    // spectra of the chosen field, their peaks where the swings are, on a
    // linear or a logarithmic axis up to the Nyquist frequency.
    void spectraOfTheSelectedMarker() {
        StepSource source;
        auto panel = std::make_unique<ResponsesPanel>(source);
        panel->SetKeys({"24", "06"});
        panel->Step();
        QVERIFY(panel->WaitAndCollect(4, 10000));
        panel->SetSpectrumField("06");
        QCOMPARE(panel->SpectrumField(), std::string("06"));
        panel->SelectMarker(source.markers[1]);
        QCustomPlot* plot = panel->Spectra()->Plot();
        QCOMPARE(plot->graphCount(), 2);
        // The strongest bin of each window, against the swing that made it.
        const struct { double hz, amp; } truth[] = {{1.5, 0.5}, {4, 2}};
        for (int g = 0; g < 2; ++g) {
            const QCPGraphDataContainer& data = *plot->graph(g)->data();
            auto top = std::max_element(
                data.constBegin(), data.constEnd(),
                [](const QCPGraphData& a, const QCPGraphData& b) { return a.value < b.value; });
            const double binHz = data.at(0)->key; // the first bin drawn is bin 1
            QVERIFY2(std::fabs(top->key - truth[g].hz) <= binHz,
                     qPrintable(QString::number(top->key)));
            QVERIFY2(top->value > 0.8 * truth[g].amp && top->value < 1.02 * truth[g].amp,
                     qPrintable(QString::number(top->value)));
            QCOMPARE(data.at(data.size() - 1)->key, 10.0); // Nyquist at 20 samples a second
        }
        // The peaks marked, strongest first, at the refined frequency.
        const QStringList labels = panel->Spectra()->PeakLabels();
        QVERIFY2(labels.size() >= 2, qPrintable(labels.join('|')));
        const auto hzOf = [](const QString& label) {
            return label.section(": ", 1).section(' ', 0, 0).toDouble();
        };
        QVERIFY2(labels.front().startsWith("before: ") &&
                     std::fabs(hzOf(labels.front()) - 1.5) < 0.05,
                 qPrintable(labels.join('|')));
        const auto after =
            std::ranges::find_if(labels, [](const QString& l) { return l.startsWith("after: "); });
        QVERIFY2(after != labels.end() && std::fabs(hzOf(*after) - 4) < 0.05,
                 qPrintable(labels.join('|')));
        QCOMPARE(plot->xAxis->scaleType(), QCPAxis::stLinear);
        panel->Spectra()->SetLogFrequency(true);
        QCOMPARE(plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
        QVERIFY(plot->xAxis->range().lower > 0);
        QCOMPARE(plot->xAxis->range().upper, 10.0);
        // Another field: the flat speed after its step has no peak to mark
        // past the ramp; the choice follows, and no marker shows none.
        panel->SetSpectrumField("24");
        QCOMPARE(plot->graphCount(), 2);
        panel->SelectMarker(std::nullopt);
        QCOMPARE(plot->graphCount(), 0);
        panel->SelectMarker(source.markers[1]);
        panel->SetSpectrumField("06");
        panel->findChild<QTabWidget*>()->setCurrentIndex(2);
        panel->resize(700, 500);
        panel->show();
        Screenshot(panel.get(), "responses_spectrum");
    }

    // The selected marker lists, per plotted row, every measure: the step
    // of the speed with its tracking error, and the flat pitch's "no step".
    void selectedMarkerListsEachRow() {
        StepSource source;
        auto panel = measuredPanel(source);
        QCOMPARE(panel->Results().size(), std::size_t{4});
        panel->SelectMarker(source.markers[0]);
        QVERIFY2(panel->Heading().startsWith("A2/14 at 2.000 s, window 3 s"),
                 qPrintable(panel->Heading()));
        const QStringList speed = panel->MeasureLines("24");
        const QStringList pitch = panel->MeasureLines("02");
        // Rise 10-90 % of a 0.5 s ramp: 0.4 s, within a sample.
        QVERIFY2(std::fabs(LineValue(speed, "step: rise time 10-90 % (s)") - 0.4) <= 0.011,
                 qPrintable(speed.join('\n')));
        QCOMPARE(LineValue(speed, "step: overshoot (%)"), 0.0);
        QCOMPARE(LineValue(speed, "step: final value yf"), 10.0);
        QCOMPARE(LineValue(speed, "tracking: steady-state error"), 14.0 - 10.0);
        // Its before-window starts a second before the recording does, and
        // says so (it is no gap in the data).
        QVERIFY2(Line(speed, "mean before")
                     .contains("not measurable: the window starts before the recording"),
                 qPrintable(Line(speed, "mean before")));
        QVERIFY2(Line(pitch, "step: rise time 10-90 % (s)")
                     .startsWith("step: rise time 10-90 % (s): not measurable: no step"),
                 qPrintable(pitch.join('\n')));
        QCOMPARE(LineValue(pitch, "mean after"), 1.5);
        // A gain sets no setpoint: no tracking line.
        QCOMPARE(Line(pitch, "tracking: steady-state error"), QString());
        panel->SelectMarker(source.markers[1]);
        QVERIFY2(Line(panel->MeasureLines("02"), "tracking: steady-state error").isEmpty() &&
                     std::fabs(LineValue(panel->MeasureLines("24"), "step: final value yf") - 14) <
                         1e-9,
                 qPrintable(panel->MeasureLines("24").join('\n')));
        panel->resize(520, 700);
        panel->show();
        Screenshot(panel.get(), "responses_panel");
    }

    // Under a Chinese locale every text the panel shows of a measure is
    // Chinese: the measure names, the reasons a measure is missing and their
    // details (numbers composed in), the heading, the table's heads and the
    // tooltips of its empty cells. An English word left in any of them is a
    // text that bypasses the translation.
    void chineseLocaleTranslatesTheMeasures() {
        QVERIFY(station::qtext::InstallTranslations(QLocale(QStringLiteral("zh_CN"))));
        StepSource source;
        auto panel = measuredPanel(source);
        panel->SelectMarker(source.markers[0]);
        QStringList shown{panel->Heading()};
        shown << panel->MeasureLines("24") << panel->MeasureLines("02");
        const QTableWidget* table = panel->Table();
        for (int c = 0; c < table->columnCount(); ++c)
            shown << table->horizontalHeaderItem(c)->text();
        int tips = 0;
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 2; c < table->columnCount(); ++c)
                if (!table->item(r, c)->toolTip().isEmpty()) {
                    shown << table->item(r, c)->toolTip();
                    ++tips;
                }
        // The flat pitch has no step at any marker: some cells are empty.
        QVERIFY(tips > 0);
        // The speed's before-window at the first marker starts before the
        // recording.
        QVERIFY(shown.join('\n').contains(QStringLiteral("窗口始于记录开始之前")));
        const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
        for (const QString& text : shown)
            QVERIFY2(!english.match(text).hasMatch(), qPrintable(text));
        panel->resize(520, 700);
        panel->show();
        Screenshot(panel.get(), "responses_panel_zh");
    }

    // A shorter window measures every marker again; the marker then reads
    // only its shorter span (the mean after a ramp of 0.5 s over 1 s).
    void windowChangeMeasuresAgain() {
        StepSource source;
        auto panel = measuredPanel(source);
        panel->SetWindow(kSecond);
        panel->Step();
        QVERIFY(panel->WaitAndCollect(4, 10000));
        panel->SelectMarker(source.markers[0]);
        double sum = 0;
        int n = 0;
        for (int i = 200; i <= 300; ++i, ++n)
            sum += StepSource::Speed(i / 100.0);
        QVERIFY(std::fabs(LineValue(panel->MeasureLines("24"), "mean after") - sum / n) < 1e-3);
        // Out of range: kept within what the measures take.
        panel->SetWindow(100 * kSecond);
        QCOMPARE(panel->Window(), station::tuning::kMaxWindow);
    }

    // The table shows the measures the README lists until others are
    // picked, each heading whole in its tooltip; the Columns menu stays open
    // while the operator ticks one item after another.
    void tableColumnsAndTheirMenu() {
        StepSource source;
        auto panel = measuredPanel(source);
        panel->resize(520, 700);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QTableWidget* table = panel->Table();
        QStringList heads;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* head = table->horizontalHeaderItem(c);
            QCOMPARE(head->toolTip(), head->text());
            if (head->text().startsWith("24 "))
                heads << head->text().mid(3);
        }
        QCOMPARE(heads,
                 (QStringList{"step: rise time 10-90 % (s)", "step: overshoot (%)",
                              "step: settling time 2 % (s)", "standard deviation after/before",
                              "oscillation after (Hz)", "tracking: steady-state error"}));

        auto* button = panel->findChild<QToolButton*>("ResponseColumns");
        QVERIFY(button != nullptr && button->menu() != nullptr);
        QMenu* menu = button->menu();
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const auto action = [&](const QString& text) -> QAction* {
            for (QAction* a : menu->actions())
                if (a->text() == text)
                    return a;
            return nullptr;
        };
        const int before = table->columnCount();
        for (const char* text : {"step: final value yf", "step: baseline y0"}) {
            QAction* a = action(text);
            QVERIFY(a != nullptr && !a->isChecked());
            const QPoint at = menu->actionGeometry(a).center();
            QTest::mouseMove(menu, at);
            QTest::mouseClick(menu, Qt::LeftButton, {}, at);
            QVERIFY(a->isChecked());
            QVERIFY2(menu->isVisible(), text);
        }
        // Two more measures for each of the two rows.
        QCOMPARE(table->columnCount(), before + 4);
        menu->hide();
    }

    // The table lists every marker, sorts by a measure, and exports its
    // lines and chosen columns as CSV; a name that is no regular file is
    // refused with its name.
    void tableListsSortsAndExports() {
        StepSource source;
        auto panel = measuredPanel(source);
        QTableWidget* table = panel->Table();
        QCOMPARE(table->rowCount(), 4);
        QStringList payloads;
        for (int r = 0; r < table->rowCount(); ++r)
            payloads << table->item(r, 1)->text();
        QCOMPARE(payloads, (QStringList{"A2/14", "B1/40", "B1/60", "B1/80"}));
        // Only "yf" of each row: sorting by 24's final value, descending.
        const auto& names = station::tuning::MeasureColumns();
        const std::size_t yf = std::find(names.begin(), names.end(), "yf") - names.begin();
        panel->SetTableColumns({yf});
        QCOMPARE(table->columnCount(), 2 + 2);
        table->sortItems(2, Qt::DescendingOrder);
        QStringList sorted;
        for (int r = 0; r < table->rowCount(); ++r)
            sorted << table->item(r, 1)->text();
        QCOMPARE(sorted, (QStringList{"B1/80", "B1/60", "B1/40", "A2/14"}));

        const QString path = files_.filePath("responses.csv");
        panel->ExportCsv(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 1 + 4 + 1); // header, a line per marker, the last newline
        QCOMPARE(lines[0], QByteArray("time_s,payload,24_yf,24_notes,02_yf,02_notes"));
        QVERIFY2(lines[1].startsWith("1002.000000,A2/14,10,"), lines[1]);
        QVERIFY2(lines[4].startsWith("1014.000000,B1/80,28,"), lines[4]);

        const QString fifo = files_.filePath("fifo.csv");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        for (const QString& bad : {fifo, files_.path()}) {
            try {
                panel->ExportCsv(bad);
                QFAIL("no error");
            } catch (const std::runtime_error& e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(bad), e.what());
            }
        }
    }

    // Beyond its limit of lines the table holds the newest markers and says
    // so; the CSV still has every one.
    void tableKeepsTheNewest() {
        StepSource source;
        // A frame every millisecond after the last step (a joystick drag),
        // past the limit.
        const int extra = ResponsesPanel::kMaxTableRows + 100 - 4;
        for (int i = 0; i < extra; ++i)
            source.markers.Add(StepSource::kOrigin + 14 * kSecond + 1 + i * 1000,
                               "C1/" + std::to_string(i));
        ResponsesPanel panel(source);
        panel.SetKeys({"24"});
        panel.Step();
        const std::size_t all = source.markers.Size();
        QVERIFY(panel.WaitAndCollect(all, 20000));
        QCOMPARE(panel.Results().size(), all);
        QCOMPARE(panel.Table()->rowCount(), ResponsesPanel::kMaxTableRows);
        auto* tabs = panel.findChild<QTabWidget*>();
        QVERIFY(tabs);
        QCOMPARE(tabs->tabText(1), QStringLiteral("Table (newest %1 of %2; the CSV has all)")
                                       .arg(ResponsesPanel::kMaxTableRows)
                                       .arg(all));
        // The oldest markers are the ones left out.
        QStringList first;
        for (int r = 0; r < 2; ++r)
            first << panel.Table()->item(r, 0)->text();
        QVERIFY2(!first.contains("2.000"), qPrintable(first.join(' ')));
        const QString path = files_.filePath("all.csv");
        panel.ExportCsv(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count('\n'), qsizetype(1 + all));
    }

    // Normalised, a transient runs from 0 at its baseline to 1 at its peak
    // whatever its size, at the time of its peak; a swing has no size to
    // divide by, is left out and its shape says why.
    void overlayNormalisesATransientByItsPeak() {
        BumpSource source;
        ResponsesPanel panel(source);
        panel.SetKeys({"02", "06"});
        panel.Step();
        QVERIFY(panel.WaitAndCollect(3, 10000));
        for (const auto& r : panel.Results())
            QCOMPARE(r.series.front().response.shape.shape, station::tuning::Shape::Transient);
        ResponseOverlayWindow* overlay = panel.OpenOverlay();
        overlay->SetNormalised(true);
        overlay->SetPick("B1");
        QCOMPARE(overlay->Curves(0), 3);
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> t = overlay->CurveTimes(0, c);
            const std::vector<double> y = overlay->CurveValues(0, c);
            const auto top = std::max_element(y.begin(), y.end());
            // The closed form's peak: 1 at tau; the baseline 0 at the marker.
            QVERIFY2(std::fabs(*top - 1) < 0.01, qPrintable(QString::number(*top)));
            QVERIFY(std::fabs(t[static_cast<std::size_t>(top - y.begin())] - BumpSource::kTau) <=
                    0.011);
            QVERIFY(std::fabs(y.front()) < 0.01);
        }
        QCOMPARE(overlay->Curves(1), 0);
        QVERIFY2(
            overlay->Notes().contains("B1/40 on 06: not normalised, growing or sustained swing"),
            qPrintable(overlay->Notes()));
        overlay->SetNormalised(false);
        QCOMPARE(overlay->Curves(1), 3);
        const std::vector<double> raw = overlay->CurveValues(0, 2);
        QVERIFY(std::fabs(*std::max_element(raw.begin(), raw.end()) -
                          (BumpSource::kLevel + BumpSource::kPeak[2])) < 0.01);
    }

    // Given the parameters in effect at each marker, the overlay names its
    // curves by those that differ between them (one unknown at some: "–");
    // where none differ, by their payloads.
    void overlayLabelledByWhatChanged() {
        StepSource source;
        auto panel = measuredPanel(source);
        bool differ = true;
        panel->paramsAt = [&](Micros t) {
            const double s = static_cast<double>(t - StepSource::kOrigin) / kSecond;
            ResponseOverlayWindow::Params p{{"B2", "3"}};
            if (!differ)
                return p;
            p.push_back({"B1", s < 9 ? "40" : s < 13 ? "60" : "80"});
            if (s > 13)
                p.push_back({"A2", "14"});
            return p;
        };
        ResponseOverlayWindow* overlay = panel->OpenOverlay();
        overlay->SetPick("B1");
        QCOMPARE(overlay->Labels(),
                 (QStringList{"B1 40, A2 \u2013", "B1 60, A2 \u2013", "B1 80, A2 14"}));
        differ = false;
        overlay->SetNormalised(true); // draws again
        QCOMPARE(overlay->Labels(), (QStringList{"B1/40", "B1/60", "B1/80"}));
    }

    // The overlay draws one curve per picked marker on each row, from the
    // marker on, labelled with its payload; normalised, each step runs from
    // 0 to 1 whatever its size.
    void overlayOneCurvePerMarker_data() {
        QTest::addColumn<bool>("normalised");
        QTest::newRow("as measured") << false;
        QTest::newRow("normalised by the step") << true;
    }
    void overlayOneCurvePerMarker() {
        QFETCH(bool, normalised);
        StepSource source;
        auto panel = measuredPanel(source);
        ResponseOverlayWindow* overlay = panel->OpenOverlay();
        overlay->SetNormalised(normalised);
        overlay->SetPick("B1");
        QCOMPARE(overlay->RowCount(), 2);
        QCOMPARE(overlay->Labels(), (QStringList{"B1/40", "B1/60", "B1/80"}));
        QCOMPARE(overlay->Curves(0), 3);
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> t = overlay->CurveTimes(0, c);
            const std::vector<double> y = overlay->CurveValues(0, c);
            QVERIFY(!t.empty());
            QCOMPARE(t.front(), 0.0);
            QVERIFY(std::fabs(t.back() - 3.0) < 0.011);
            const StepSource::Step& s = StepSource::kSteps[c + 1];
            QCOMPARE(y.front(), normalised ? 0.0 : s.from);
            QVERIFY(std::fabs(y.back() - (normalised ? 1.0 : s.from + s.by)) < 1e-9);
        }
        // The flat pitch has no step to normalise by, and says so.
        QCOMPARE(overlay->Curves(1), normalised ? 0 : 3);
        QCOMPARE(overlay->Notes().contains("not normalised"), normalised);
        // The table's selection instead: two of its lines.
        overlay->SetPick(QString());
        panel->Table()->selectRow(0);
        panel->Table()->setSelectionMode(QAbstractItemView::MultiSelection);
        panel->Table()->selectRow(3);
        QCOMPARE(overlay->Labels(), (QStringList{"A2/14", "B1/80"}));
        overlay->SetPick("B1");
        Screenshot(overlay, normalised ? "responses_overlay_normalised" : "responses_overlay");
    }

    // Live in the dashboard: a marker's measures appear once its window has
    // closed, for each plotted row, without the poll tick measuring; the
    // window T is remembered only once the operator changes it.
    void liveInTheDashboard() {
        QVERIFY(connectRobot());
        DashboardWindow* dash = ShowDashboard(*form, {"24", "02"}, QSize(1300, 760));
        QVERIFY(dash != nullptr);
        const QString ini = config_.settingsFile();
        auto settingsText = [&] {
            QFile f(ini);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY(!settingsText().contains("response_window"));
        auto* spin = dash->Responses()->findChild<QDoubleSpinBox*>("ResponseWindow");
        QVERIFY(spin);
        spin->setValue(0.5);
        QCOMPARE(dash->Responses()->Window(), Micros{500'000});
        QCOMPARE(dash->Plots()->ResponseWindow(), Micros{500'000});
        QVERIFY(settingsText().contains("response_window_s=0.5"));

        QVERIFY(stream([](int) { return 0.0; }, 600));
        QVERIFY(form->SendFrame("A2/14", false));
        QVERIFY(stream([](int ms) { return std::min(10.0, ms / 20.0); }, 800));
        QDeadlineTimer deadline(10000);
        while (dash->Responses()->Results().empty() && !deadline.hasExpired()) {
            form->TimerTimer(form->Timer);
            QTest::qWait(10);
        }
        QCOMPARE(dash->Responses()->Results().size(), std::size_t{1});
        QVERIFY(dash->StepMarker(1));
        const QStringList speed = dash->Responses()->MeasureLines("24");
        const QStringList pitch = dash->Responses()->MeasureLines("02");
        QVERIFY2(LineValue(speed, "step: rise time 10-90 % (s)") > 0, qPrintable(speed.join('\n')));
        QVERIFY2(!Line(speed, "tracking: steady-state error").isEmpty(),
                 qPrintable(speed.join('\n')));
        QVERIFY2(Line(pitch, "step: rise time 10-90 % (s)").contains("not measurable"),
                 qPrintable(pitch.join('\n')));
        QCOMPARE(dash->Responses()->Table()->rowCount(), 1);
        dash->Redraw();
        Screenshot(dash, "responses_dashboard");

        // Esc in the overlay, a station window of its own, sends Stop.
        ResponseOverlayWindow* overlay = dash->Responses()->OpenOverlay();
        QCOMPARE(overlay->Labels(), QStringList{"A2/14"});
        QApplication::setActiveWindow(overlay);
        QVERIFY(QTest::qWaitForWindowActive(overlay));
        QTest::keyClick(overlay, Qt::Key_Escape);
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("A0/0")));
    }
};

QTEST_MAIN(TestResponses)
#include "tst_responses.moc"
