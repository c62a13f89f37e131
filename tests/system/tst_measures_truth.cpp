// The response measures of what the station receives, at the robot's
// default telemetry interval (50 ms), against the same measures of robot-sim's
// noise-free state (--truth, every 5 ms control period): a speed step (A2),
// a turn step (A3) and a balance-angle step (A1), each at three gains of its
// loop. Every number the station's measures give agrees with the noise-free
// one within the tolerances below, or is not given and says why; and the
// three gains of each loop rank the same way by both.
#include "session/session_file.h"
#include "sim_station.h"
#include "tuning/measures.h"
#include "tuning/responses.h"
#include "ui/unit1.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

using namespace station::tuning;
using station::session::Direction;
using station::session::SessionRow;

namespace {

class RowsKeeper : public station::session::TapSubscriber {
public:
    std::vector<SessionRow> rows;
    void OnTapEvent(const station::session::TapEvent& event) override {
        rows.push_back(station::session::RowFromEvent(event, 0));
    }
};

QString Show(const Value& v) {
    return v.Ok() ? QString::number(*v.value, 'g', 4) : QString::fromStdString(v.Why());
}

// The truth file: the state columns by name, and when each command applied.
struct Truth {
    std::map<std::string, std::vector<Sample>> columns; // times in sim microseconds
    std::vector<std::pair<Micros, std::string>> applied;
};

Truth ReadTruth(const QString& path) {
    Truth t;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty())
        return t;
    const QList<QByteArray> names = lines.front().split(',');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].split(',');
        if (cells.size() == 3 && cells[0] == "#applied") {
            t.applied.emplace_back(cells[1].toLongLong() * 1000, cells[2].toStdString());
            continue;
        }
        if (cells.size() != names.size())
            continue; // the line being written as the file was read
        const Micros time = cells[0].toLongLong() * 1000;
        for (qsizetype c = 1; c < cells.size(); ++c)
            t.columns[names[c].toStdString()].push_back({time, cells[c].toDouble()});
    }
    return t;
}

// The telemetry field and the truth column of the same quantity.
// `half`: half the width, in control periods, of the average that shows what
// the station can see of the noise-free state: one telemetry interval, and
// for the speed the encoders' 100 ms window the robot measures it over.
// `levels`: only its levels are compared. The balance output acts on the
// sensors' noise every control period, so it jitters by hundreds from one
// period to the next: its peaks at 200 samples a second and at 20 are not
// the same numbers, its means are.
struct Quantity {
    const char* field;
    const char* column;
    std::size_t half;
    bool levels;
};
constexpr Quantity kPitch{"02", "pitch_deg", 5, false}, kSpeed{"24", "speed_cm_s", 10, false},
    kYawRate{"06", "yaw_rate_deg_s", 5, false}, kPwm{"11", "pwm", 5, true};

// How far a number the station gives may be from the noise-free one: times
// by three telemetry intervals (one each for where the response falls
// between samples, and 50 ms for the encoders' 100 ms average behind the
// speed); levels by five times the station's noise plus a tenth of the
// response's size; ratios and frequencies by a fraction of themselves.
enum class Kind { Time, Level, Percent, Fraction };
struct Measured {
    const char* name;
    const Value& (*get)(const Response&);
    Kind kind;
};
#define STATION_MEASURE(name, member, kind)                                                        \
    Measured {                                                                                     \
        name, [](const Response& r) -> const Value& { return r.member; }, kind                     \
    }
const Measured kMeasures[] = {
    STATION_MEASURE("mean before", before.mean, Kind::Level),
    STATION_MEASURE("mean after", after.mean, Kind::Level),
    STATION_MEASURE("y0", step.y0, Kind::Level),
    STATION_MEASURE("yf", step.yf, Kind::Level),
    STATION_MEASURE("rise", step.riseTime, Kind::Time),
    STATION_MEASURE("overshoot", step.overshootPercent, Kind::Percent),
    STATION_MEASURE("peak time", step.peakTime, Kind::Time),
    STATION_MEASURE("settling", step.settlingTime, Kind::Time),
    STATION_MEASURE("damping (overshoot)", step.dampingFromOvershoot, Kind::Fraction),
    STATION_MEASURE("excursion", shape.peakExcursion, Kind::Level),
    STATION_MEASURE("time to peak", shape.timeToPeak, Kind::Time),
    STATION_MEASURE("return", shape.returnTime, Kind::Time),
    STATION_MEASURE("swing Hz", shape.swingHz, Kind::Fraction),
    STATION_MEASURE("decay ratio", shape.decayRatio, Kind::Fraction),
};
#undef STATION_MEASURE

double Tolerance(Kind kind, double truth, const Response& shown, double interval) {
    const double size = shown.step.y0.Ok() && shown.step.yf.Ok()
                            ? std::fabs(*shown.step.yf.value - *shown.step.y0.value)
                            : 0;
    const double noise = shown.shape.noise.Ok() ? *shown.shape.noise.value : 0;
    double excursion = size;
    if (shown.shape.peakExcursion.Ok())
        excursion = std::max(excursion, std::fabs(*shown.shape.peakExcursion.value));
    switch (kind) {
    case Kind::Time:
        return 3 * interval;
    case Kind::Level:
        return 5 * noise + 0.1 * excursion + 0.01;
    case Kind::Percent:
        return 10 + 0.2 * std::fabs(truth);
    case Kind::Fraction:
        return 0.15 * std::fabs(truth) + 0.05;
    }
    return 0;
}

// How far the noise-free response moves in 100 ms at most within
// [from, to]: a level the station reads from telemetry 50 ms late (the
// encoders' window) and stamped on arrival may be off by that much.
double Drift(const std::vector<Sample>& s, Micros from, Micros to) {
    double most = 0;
    for (std::size_t i = 0, j = 0; i < s.size(); ++i) {
        if (s[i].time < from || s[i].time > to)
            continue;
        while (j < s.size() && s[j].time < s[i].time + 100'000)
            ++j;
        if (j < s.size() && s[j].time <= to + 100'000)
            most = std::max(most, std::fabs(s[j].value - s[i].value));
    }
    return most;
}

// The last time (s after t0, within the window) the noise-free response,
// averaged over 2 half + 1 control periods (what the station can tell of its
// wiggles), is farther than `level` from `yf`; 0 when it never is.
double LastBeyond(const std::vector<Sample>& s, Micros t0, double yf, double level,
                  std::size_t kHalf) {
    double last = 0;
    for (std::size_t i = kHalf; i + kHalf < s.size(); ++i) {
        if (s[i].time < t0 || s[i].time > t0 + kDefaultWindow)
            continue;
        double sum = 0;
        for (std::size_t k = i - kHalf; k <= i + kHalf; ++k)
            sum += s[k].value;
        if (std::fabs(sum / (2 * kHalf + 1) - yf) > level)
            last = static_cast<double>(s[i].time - t0) * 1e-6;
    }
    return last;
}

} // namespace

class TestMeasuresTruth : public QObject, SimStationFixture {
    Q_OBJECT

    RowsKeeper keeper_;
    QTemporaryDir dir_;

    void Enter(const char* key, const QString& text) {
        form->Field(key)->setText(text);
        QTest::keyClick(form->Field(key), Qt::Key_Return);
    }

    // One loop at three gains: the gain written (its field), a rest, the
    // step, the window, then the step undone (`undo`, a field and its text,
    // or Stop) and a rest for the next gain's before-window.
    struct Loop {
        const char* name;
        const char* gainField;
        QStringList gains;
        const char* stepField;
        const char* stepText;
        const char* undoField; // null: Stop
        std::vector<Quantity> quantities;
        const char* usualGain; // written back at the end
    };

    void Run(const Loop& loop) {
        // From rest, upright (Stop rights a robot that fell).
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QVERIFY(run(500'000));
        for (const QString& gain : loop.gains) {
            Enter(loop.gainField, gain);
            QVERIFY(run(3'500'000));
            Enter(loop.stepField, loop.stepText);
            QVERIFY(run(3'500'000));
            if (loop.undoField != nullptr)
                Enter(loop.undoField, "0");
            else
                QTest::mouseClick(form->BtnStop, Qt::LeftButton);
            QVERIFY(run(1'000'000));
        }
        Enter(loop.gainField, loop.usualGain);
    }

    // The markers of the loop's step, in order, with the time the robot
    // applied each.
    void Check(const Loop& loop, const Truth& truth) {
        const std::string payload = std::string(loop.stepField == std::string("22")   ? "A2/"
                                                : loop.stepField == std::string("23") ? "A3/"
                                                                                      : "A1/") +
                                    loop.stepText;
        std::vector<Micros> markers, applied, follow;
        for (const SessionRow& row : keeper_.rows) {
            if (row.direction != Direction::Tx)
                continue;
            // The command after a step ends how far its response is followed.
            if (follow.size() < markers.size() && row.time > markers.back())
                follow.push_back(row.time);
            if (station::session::RowPayload(row) == payload)
                markers.push_back(row.time);
        }
        while (follow.size() < markers.size())
            follow.push_back(markers.back() + kMaxWindow);
        for (const auto& [t, p] : truth.applied)
            if (p == payload)
                applied.push_back(t);
        QCOMPARE(markers.size(), std::size_t(loop.gains.size()));
        QCOMPARE(applied.size(), markers.size());

        // Per quantity and measure: the station's and the truth's, per gain.
        std::map<std::string, std::vector<std::pair<Value, Value>>> byMeasure;
        for (std::size_t g = 0; g < markers.size(); ++g) {
            for (const Quantity& q : loop.quantities) {
                const std::vector<Sample> shownSeries = SeriesOf(keeper_.rows, q.field);
                // The truth on the station's clock: the command applied at
                // the marker.
                std::vector<Sample> truthSeries = truth.columns.at(q.column);
                for (Sample& s : truthSeries)
                    s.time += markers[g] - applied[g];
                const MarkerWindow at{markers[g], kDefaultWindow, std::nullopt};
                const Response shown = Measure(shownSeries, at, follow[g]);
                const Response exact = Measure(truthSeries, at, follow[g]);
                qInfo().noquote()
                    << loop.name << loop.gains[static_cast<qsizetype>(g)] << q.field << "shape"
                    << QString::fromStdString(std::string(ShapeText(shown.shape.shape))) << "/"
                    << QString::fromStdString(std::string(ShapeText(exact.shape.shape))) << "noise"
                    << Show(shown.shape.noise);
                for (const Measured& m : kMeasures) {
                    const Value& a = m.get(shown);
                    const Value& b = m.get(exact);
                    qInfo().noquote() << "   " << m.name << Show(a) << "| truth" << Show(b);
                    if (q.levels && (m.kind != Kind::Level || std::string(m.name) == "excursion"))
                        continue;
                    byMeasure[std::string(q.field) + " " + m.name].push_back({a, b});
                    if (!a.Ok()) {
                        QVERIFY(!a.Why().empty());
                        continue;
                    }
                    // Where the noise-free response has not settled in the
                    // window (its final level still drifting), a step and a
                    // transient back towards a moving baseline are one
                    // reading apart: the station may show either shape, and
                    // a measure of the one has no counterpart in the other.
                    if (!b.Ok() && shown.shape.shape != exact.shape.shape &&
                        exact.step.settlingTime.reason == Reason::NotSettled)
                        continue;

                    // A return into a band: the station's noise moves the band's
                    // edge by up to three of its deviations, so it may read any
                    // time the noise-free response is that near the edge.
                    const std::string name = m.name;
                    if ((name == "return" || name == "settling") && exact.step.yf.Ok() &&
                        exact.step.y0.Ok() && shown.shape.noise.Ok()) {
                        const double yf = *exact.step.yf.value;
                        const double band =
                            name == "return"
                                ? 0.05 * std::fabs(exact.shape.peakExcursion.value.value_or(0))
                                : 0.02 * std::fabs(yf - *exact.step.y0.value);
                        // (and the band lies about each one's own final value)
                        const double margin =
                            3 * *shown.shape.noise.value +
                            (shown.step.yf.Ok() ? std::fabs(*shown.step.yf.value - yf) : 0);
                        const double lo =
                            LastBeyond(truthSeries, markers[g], yf, band + margin, q.half);
                        const double hi = LastBeyond(truthSeries, markers[g], yf,
                                                     std::max(band - margin, 0.0), q.half);
                        QVERIFY2(*a.value >= lo - 3 * 0.05 && *a.value <= hi + 3 * 0.05,
                                 qPrintable(QString("%1 %2 %3 %4: shown %5, truth %6 (%7 to %8)")
                                                .arg(loop.name, loop.gains[g], q.field, m.name,
                                                     Show(a), Show(b))
                                                .arg(lo)
                                                .arg(hi)));
                        continue;
                    }
                    QVERIFY2(b.Ok(), qPrintable(QString("%1 %2 %3 %4: shown %5, truth %6")
                                                    .arg(loop.name, loop.gains[g], q.field, m.name,
                                                         Show(a), Show(b))));
                    double tol = Tolerance(m.kind, *b.value, shown, 0.05);
                    // A level read where the response moves: what it moves in
                    // the lag (before the marker for the baseline, in the
                    // last 20 % for the final value).
                    const Micros t0 = markers[g], T = kDefaultWindow;
                    if (name == "y0" || name == "mean before")
                        tol += Drift(truthSeries, t0 - (name == "y0" ? 300'000 : T), t0);
                    else if (name == "yf")
                        tol += Drift(truthSeries, shown.responseEnd - (shown.responseEnd - t0) / 5,
                                     shown.responseEnd);
                    QVERIFY2(std::fabs(*a.value - *b.value) <= tol,
                             qPrintable(QString("%1 %2 %3 %4: shown %5, truth %6, +/- %7")
                                            .arg(loop.name, loop.gains[g], q.field, m.name, Show(a),
                                                 Show(b))
                                            .arg(tol)));
                }
            }
        }
        // The gains rank alike: every measure the station gives at all three
        // gains, whose noise-free values differ by more than their
        // tolerance, orders them as the noise-free values do.
        int ranked = 0;
        for (const auto& [name, pairs] : byMeasure) {
            if (!std::all_of(pairs.begin(), pairs.end(),
                             [](const auto& p) { return p.first.Ok() && p.second.Ok(); }))
                continue;
            std::vector<double> shownValues, truthValues;
            for (const auto& p : pairs) {
                shownValues.push_back(*p.first.value);
                truthValues.push_back(*p.second.value);
            }
            bool apart = true;
            for (std::size_t i = 0; i < pairs.size(); ++i)
                for (std::size_t j = i + 1; j < pairs.size(); ++j) {
                    const double tol = 2 * std::max(std::fabs(shownValues[i] - truthValues[i]),
                                                    std::fabs(shownValues[j] - truthValues[j]));
                    apart = apart && std::fabs(truthValues[i] - truthValues[j]) > tol;
                }
            if (!apart)
                continue;
            for (std::size_t i = 0; i < pairs.size(); ++i)
                for (std::size_t j = i + 1; j < pairs.size(); ++j)
                    QVERIFY2((shownValues[i] < shownValues[j]) == (truthValues[i] < truthValues[j]),
                             qPrintable(QString("%1 %2 ranks the gains otherwise")
                                            .arg(loop.name, QString::fromStdString(name))));
            ++ranked;
            qInfo().noquote() << loop.name << "ranked by" << QString::fromStdString(name);
        }
        QVERIFY2(ranked > 0, loop.name);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(startSim({"--truth", dir_.filePath("truth.csv")}));
        form = std::make_unique<TForm1>();
        form->Tap().Subscribe(&keeper_);
        QVERIFY(connectStation());
        QVERIFY(run(1'000'000));
    }
    void cleanupTestCase() {
        if (form)
            form->Tap().Unsubscribe(&keeper_);
        tearDownSim();
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
    }

    void loops_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("speed step, speed loop P") << 0;
        QTest::newRow("turn step, steering loop P") << 1;
        QTest::newRow("balance-angle step, angle loop P") << 2;
    }
    void loops() {
        QFETCH(int, which);
        const Loop all[] = {
            {"speed",
             "41",
             {"0.03", "0.06", "0.1"},
             "22",
             "14",
             nullptr,
             {kSpeed, kPitch, kPwm},
             "0.1"},
            {"turn", "51", {"0.5", "1", "2"}, "23", "30", nullptr, {kYawRate}, "1"},
            {"balance", "31", {"40", "60", "80"}, "21", "2", "21", {kPitch, kSpeed, kPwm}, "40"},
        };
        const Loop& loop = all[which];
        keeper_.rows.clear();
        Run(loop);
        if (QTest::currentTestFailed())
            return;
        Check(loop, ReadTruth(dir_.filePath("truth.csv")));
    }
};

QTEST_MAIN(TestMeasuresTruth)
#include "tst_measures_truth.moc"
