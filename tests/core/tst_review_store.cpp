// The review on a recording's index against the same recording read whole
// by the loader (the streaming reader into whole series, an independent
// path): the samples of a window, the buckets a view draws, the measures at
// every marker, the values in effect and the differences between two runs,
// and the fields a first look plots; and a second opening that reads the
// index instead of building it again. Robot-like runs at 20 and 200 samples
// a second: noisy slow swings, a step response with a transient that
// returns to its baseline after every tuning frame, a growing swing.
#include "dashboard/cursor_readout.h"
#include "dashboard/decimation.h"
#include "review/compare.h"
#include "review/recording.h"
#include "review/recording_loader.h"
#include "review/review_index.h"
#include "review/store_buckets.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

using station::dashboard::Bucket;
using station::dashboard::Micros;
using station::dashboard::Sample;
using station::dashboard::Series;
using station::review::LoadControl;
using station::review::Recording;

namespace {

// `seconds` of a run at `rate` samples a second, with a tuning frame every
// 2 s (the gain alternating between two values) and a state row.
std::string MakeRun(int rate, double seconds, unsigned seed, int gainA, int gainB) {
    std::string out = "time_s,direction,key,value,status\n";
    char line[160];
    auto row = [&](Micros t, const char* dir, const char* key, const std::string& value) {
        std::snprintf(line, sizeof line, "%lld.%06lld,%s,%s,%s,ok\n", (long long)(t / 1'000'000),
                      (long long)(t % 1'000'000), dir, key, value.c_str());
        out += line;
    };
    std::mt19937 noise(seed);
    std::normal_distribution<double> gauss(0, 0.05);
    row(0, "state", "31", std::to_string(gainA));
    const Micros step = 1'000'000 / rate;
    char value[64];
    for (Micros t = 0; t < Micros(seconds * 1e6); t += step) {
        const double s = double(t) / 1e6;
        std::snprintf(value, sizeof value, "%.4f", 3 * std::sin(s / 7) + gauss(noise));
        row(t, "rx", "01", value);
        const double since = std::fmod(s, 2.0);
        std::snprintf(value, sizeof value, "%.3f",
                      since < 1 ? 10 * std::exp(-5 * since) * std::cos(20 * since) + gauss(noise)
                                : gauss(noise));
        row(t + 1, "rx", "02", value);
        std::snprintf(value, sizeof value, "%g", 0.1 * s * std::sin(3 * s));
        row(t + 2, "rx", "24", value);
        if (t % 2'000'000 == 0) {
            const int gain = (t / 2'000'000) % 2 == 0 ? gainA : gainB;
            row(t, "tx", "B1", std::to_string(gain));
            row(t + 3, "rx", "31", std::to_string(gain));
        }
    }
    return out;
}

std::string Write(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

std::unique_ptr<Recording> Whole(const std::string& path) {
    LoadControl control;
    return std::move(station::review::LoadRecording(path, control).recording);
}

std::unique_ptr<Recording> Indexed(const std::string& path, const std::string& root,
                                   bool* built = nullptr) {
    LoadControl control;
    station::review::LoadResult r =
        station::review::LoadIndexed(path, root, control, nullptr, {}, built);
    return r.recording != nullptr && r.recording->Index() != nullptr ? std::move(r.recording)
                                                                     : nullptr;
}

// The measures the Responses table shows, as one comparable text.
std::string Text(const station::tuning::Value& v) {
    return v.value ? std::to_string(*v.value) : "reason " + std::to_string(int(v.reason));
}
std::string Text(const station::tuning::Response& r) {
    std::string s = std::to_string(r.afterEnd) + " " + std::to_string(r.responseEnd) + " " +
                    std::to_string(r.before.samples) + " " + std::to_string(r.after.samples);
    for (const auto* v :
         {&r.before.mean, &r.after.mean, &r.ratio.rms, &r.ratio.peakToPeak, &r.step.riseTime,
          &r.step.overshootPercent, &r.step.peakTime, &r.step.settlingTime,
          &r.step.dampingFromOvershoot, &r.shape.peakExcursion, &r.shape.swingHz})
        s += " " + Text(*v);
    return s + " shape " + std::to_string(int(r.shape.shape));
}

// The samples of `s` with lo <= t < hi, counted and their extremes.
struct Truth {
    std::size_t count = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
};
Truth Between(const Series& s, Micros lo, Micros hi) {
    Truth t;
    for (std::size_t i = s.LowerBound(lo); i < s.Size() && s[i].t < hi; ++i) {
        ++t.count;
        t.min = std::min(t.min, s[i].v);
        t.max = std::max(t.max, s[i].v);
    }
    return t;
}

// The samples of field `key` as the text of a run holds them, read here
// line by line (the values as strtod reads the printed digits).
std::vector<Sample> SamplesOf(const std::string& text, const std::string& key) {
    std::vector<Sample> out;
    const std::string tag = ",rx," + key + ",";
    for (std::size_t at = text.find('\n') + 1, nl; (nl = text.find('\n', at)) != std::string::npos;
         at = nl + 1) {
        const std::string line = text.substr(at, nl - at);
        const std::size_t k = line.find(tag);
        if (k == std::string::npos)
            continue;
        const long long whole = std::stoll(line.substr(0, line.find('.')));
        const long long micros = std::stoll(line.substr(line.find('.') + 1, 6));
        out.push_back({Micros(whole * 1'000'000 + micros),
                       std::strtod(line.c_str() + k + tag.size(), nullptr)});
    }
    return out;
}

} // namespace

class TestReviewStore : public QObject {
    Q_OBJECT

private slots:
    void storeShowsWhatTheWholeFileShows_data();
    void storeShowsWhatTheWholeFileShows();
    void viewBucketsOfALongView_data();
    void viewBucketsOfALongView();
    void scrolledViewKeepsWhatAFreshReadGives_data();
    void scrolledViewKeepsWhatAFreshReadGives();
    void secondOpeningReadsTheIndex();
    void twoCursorsFromTheLevels_data();
    void twoCursorsFromTheLevels();
};

void TestReviewStore::storeShowsWhatTheWholeFileShows_data() {
    QTest::addColumn<int>("rate");
    QTest::newRow("20 Hz") << 20;
    QTest::newRow("200 Hz") << 200;
}

void TestReviewStore::storeShowsWhatTheWholeFileShows() {
    QFETCH(int, rate);
    QTemporaryDir dir;
    const std::string root = dir.filePath("index").toStdString();
    const std::string pathA = Write(dir, "a.csv", MakeRun(rate, 40, 1, 25, 40));
    const std::string pathB = Write(dir, "b.csv", MakeRun(rate, 30, 2, 25, 30));
    const auto wholeA = Whole(pathA), wholeB = Whole(pathB);
    const auto a = Indexed(pathA, root), b = Indexed(pathB, root);
    QVERIFY(a != nullptr && b != nullptr);
    QCOMPARE(a->PlottableKeys(), wholeA->PlottableKeys());
    QCOMPARE(station::review::FirstPlottedKeys(*a, 2),
             station::review::FirstPlottedKeys(*wholeA, 2));
    QCOMPARE(a->Markers().Size(), wholeA->Markers().Size());
    for (const std::string& key : wholeA->PlottableKeys()) {
        const Series& truth = *wholeA->Find(key);
        // Find keeps the newest samples only: what the captions and the
        // line breaks read of it.
        QCOMPARE(a->Find(key)->Newest(), truth.Newest());
        QCOMPARE(a->Find(key)->NonNumbers(), truth.NonNumbers());
        // A window: every sample in it, the one before and the one after.
        for (const auto& [lo, hi] : {std::pair<Micros, Micros>{3'100'000, 7'450'000},
                                     {0, 0},
                                     {39'990'000, 41'000'000},
                                     {12'000'000, 12'000'000}}) {
            const Series& w = *a->Window(key, lo, hi);
            std::size_t from = truth.LowerBound(lo);
            from = from > 0 ? from - 1 : 0;
            std::size_t to = truth.LowerBound(hi + 1);
            to = std::min(truth.Size(), to + 1);
            QCOMPARE(w.Size(), to - from);
            for (std::size_t i = 0; i < w.Size(); ++i)
                QCOMPARE(w[i], truth[from + i]);
            QCOMPARE(w.ValueAt(hi), truth.ValueAt(hi));
        }
        // A short view's buckets (read from the column): those the rows
        // decimate the whole series into.
        const Micros width = 3'000;
        std::vector<Bucket> buckets;
        QCOMPARE(a->ViewBuckets(key, 5'000'000, 9'000'000, width, buckets), width);
        const std::vector<Bucket> expected =
            station::dashboard::Decimate(truth, truth.LowerBound(5'000'000 / width * width),
                                         truth.LowerBound((9'000'000 / width + 1) * width), width);
        QCOMPARE(buckets.size(), expected.size());
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            QCOMPARE(buckets[i].index, expected[i].index);
            QCOMPARE(buckets[i].first, expected[i].first);
            QCOMPARE(buckets[i].min, expected[i].min);
            QCOMPARE(buckets[i].max, expected[i].max);
            QCOMPARE(buckets[i].last, expected[i].last);
            QCOMPARE(buckets[i].count, expected[i].count);
        }
        // The measures at every marker, over the window the Responses table
        // reads (the marker's reach).
        for (std::size_t m = 0; m < wholeA->Markers().Size(); ++m) {
            const Micros t0 = wholeA->Markers()[m].t;
            const Micros window = 3'000'000;
            const Series& reach =
                *a->Window(key, t0 - window, t0 + std::max(window, station::tuning::kMaxWindow));
            QCOMPARE(Text(station::review::MeasureAtMarker(reach, a->Markers(), m, window)),
                     Text(station::review::MeasureAtMarker(truth, wholeA->Markers(), m, window)));
        }
    }
    // The values in effect and the differences between the runs.
    for (const Micros t : {Micros(0), Micros(1'999'999), Micros(2'000'000), Micros(17'500'000),
                           Micros(50'000'000)}) {
        const auto lines = station::review::InEffectAt(*a, t);
        const auto expected = station::review::InEffectAt(*wholeA, t);
        QCOMPARE(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].key, expected[i].key);
            QCOMPARE(lines[i].value.has_value(), expected[i].value.has_value());
            if (lines[i].value) {
                QCOMPARE(lines[i].value->t, expected[i].value->t);
                QCOMPARE(lines[i].value->text, expected[i].value->text);
                QCOMPARE(lines[i].value->source, expected[i].value->source);
            }
        }
        const auto diff = station::review::ParamDifferences(*a, t, *b, t);
        const auto diffExpected = station::review::ParamDifferences(*wholeA, t, *wholeB, t);
        QCOMPARE(diff.size(), diffExpected.size());
        for (std::size_t i = 0; i < diff.size(); ++i) {
            QCOMPARE(diff[i].key, diffExpected[i].key);
            QCOMPARE(diff[i].a ? diff[i].a->text : "-",
                     diffExpected[i].a ? diffExpected[i].a->text : "-");
            QCOMPARE(diff[i].b ? diff[i].b->text : "-",
                     diffExpected[i].b ? diffExpected[i].b->text : "-");
        }
    }
}

void TestReviewStore::viewBucketsOfALongView_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("columns");
    QTest::newRow("200 Hz, 1400 columns") << 200 << 1400;
    QTest::newRow("200 Hz, 100 columns") << 200 << 100;
    QTest::newRow("20 Hz, 20 columns") << 20 << 20;
}

// A view of more samples than are read is made from the pyramid alone:
// each bucket's extremes are those of samples of its own or of the bucket
// after (a block that starts in one counts whole there), never a value
// that is not there, and no sample's extreme is lost.
void TestReviewStore::viewBucketsOfALongView() {
    QFETCH(int, rate);
    QFETCH(int, columns);
    QTemporaryDir dir;
    const double seconds = double(station::review::kReadSamples) * 1.5 / rate;
    const std::string path = Write(dir, "long.csv", MakeRun(rate, seconds, 3, 25, 40));
    const auto whole = Whole(path);
    const auto a = Indexed(path, dir.filePath("index").toStdString());
    QVERIFY(a != nullptr);
    for (const char* key : {"01", "02", "24"}) {
        const Series& truth = *whole->Find(key);
        const Micros lo = 0, hi = whole->End();
        const Micros width = (hi - lo) / columns;
        std::vector<Bucket> buckets;
        const auto taken = a->ViewBuckets(key, lo, hi, width, buckets);
        QVERIFY(taken.has_value());
        QCOMPARE(*taken, station::dashboard::PowerOfTwoWidth(width));
        const Micros w = *taken;
        QVERIFY(!buckets.empty());
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            const Bucket& x = buckets[i];
            count += x.count;
            const Truth own = Between(truth, x.index * w, (x.index + 1) * w);
            // Its blocks start in it and may run over into the next.
            const Truth reach = Between(truth, x.index * w, (x.index + 2) * w);
            QVERIFY(x.min.v >= reach.min && x.max.v <= reach.max);
            QVERIFY(x.min.v <= x.max.v);
            // Drawn from the first block's start to the last one's end.
            QVERIFY(x.first.t <= x.last.t);
            if (i + 1 < buckets.size())
                QVERIFY(x.last.t < buckets[i + 1].first.t);
            // Every sample of the bucket lies in it or in the one before.
            const double lowest = i > 0 ? std::min(x.min.v, buckets[i - 1].min.v) : x.min.v;
            const double highest = i > 0 ? std::max(x.max.v, buckets[i - 1].max.v) : x.max.v;
            if (own.count > 0)
                QVERIFY2(own.min >= lowest && own.max <= highest,
                         qPrintable(QString("%1: bucket %2").arg(key).arg(x.index)));
        }
        QCOMPARE(count, std::uint64_t(truth.Size()));
    }
}

void TestReviewStore::scrolledViewKeepsWhatAFreshReadGives_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("span"); // seconds in view
    // A view of few samples a column (read from the column) and one of
    // many (from the pyramid), at the robot's two rates.
    QTest::newRow("200 Hz, 8 s, column") << 200 << 1400 << 8.0;
    QTest::newRow("20 Hz, 60 s, column") << 20 << 700 << 60.0;
    QTest::newRow("200 Hz, 400 s, pyramid") << 200 << 300 << 400.0;
    QTest::newRow("20 Hz, 3000 s, pyramid") << 20 << 100 << 3000.0;
}

// A view scrolled, zoomed and scrolled back keeps the buckets it still
// shows and reads the edges it newly exposes: every answer is the one a
// fresh read of the same view gives (to the bit, means too), across
// bucket boundaries, a step of exactly one bucket and a jump with nothing
// in common; and a view read from the column is the rows' own decimation
// of the whole series.
void TestReviewStore::scrolledViewKeepsWhatAFreshReadGives() {
    QFETCH(int, rate);
    QFETCH(int, columns);
    QFETCH(double, span);
    QTemporaryDir dir;
    const double seconds = std::max(3 * span, double(station::review::kReadSamples) * 1.5 / rate);
    const std::string path = Write(dir, "scroll.csv", MakeRun(rate, seconds, 5, 25, 40));
    const auto whole = Whole(path);
    const auto a = Indexed(path, dir.filePath("index").toStdString());
    QVERIFY(a != nullptr);
    const Micros view = Micros(span * 1e6);
    const Micros width = view / columns;
    const auto plan = station::review::PlanView(*a->Index()->Field("01"), 0, view, width);
    QVERIFY(plan.has_value());
    QCOMPARE(plan->column, span < 100);
    const Micros w = plan->width;
    // Starts relative to a bucket boundary: on it, a microsecond either
    // side, a bucket on, a tenth of the view on and back, a jump.
    const Micros base = Micros(seconds * 1e6) / 3 / w * w;
    const std::vector<Micros> starts = {base,
                                        base + 1,
                                        base - 1,
                                        base + w,
                                        base + view / 10,
                                        base + view / 3,
                                        base + view / 10,
                                        base - view / 2,
                                        base + 2 * view,
                                        base + 2 * view - 7 * w,
                                        base};
    auto same = [](const Bucket& x, const Bucket& y) {
        return x.index == y.index && x.first == y.first && x.min == y.min && x.max == y.max &&
               x.last == y.last && x.count == y.count &&
               (std::isnan(x.mean)
                    ? std::isnan(y.mean)
                    : std::bit_cast<std::uint64_t>(x.mean) == std::bit_cast<std::uint64_t>(y.mean));
    };
    for (const char* key : {"01", "02", "24"}) {
        const station::review::IndexedField& field = *a->Index()->Field(key);
        const Series& truth = *whole->Find(key);
        std::vector<Bucket> held, fresh;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const Micros lo = starts[i], hi = starts[i] + view;
            const auto taken = a->ViewBuckets(key, lo, hi, width, held);
            const auto freshTaken = station::review::StoreBuckets(field, lo, hi, width, fresh);
            QCOMPARE(taken, freshTaken);
            QVERIFY(!held.empty());
            QCOMPARE(held.size(), fresh.size());
            for (std::size_t j = 0; j < held.size(); ++j)
                QVERIFY2(same(held[j], fresh[j]),
                         qPrintable(QString("%1: view %2, bucket %3").arg(key).arg(i).arg(j)));
            if (!plan->column)
                continue;
            const std::vector<Bucket> expected = station::dashboard::Decimate(
                truth, truth.LowerBound(station::dashboard::BucketIndex(lo, w) * w),
                truth.LowerBound((station::dashboard::BucketIndex(hi, w) + 1) * w), w);
            QCOMPARE(held.size(), expected.size());
            for (std::size_t j = 0; j < held.size(); ++j)
                QVERIFY2(same(held[j], expected[j]),
                         qPrintable(QString("%1: view %2, bucket %3").arg(key).arg(i).arg(j)));
        }
        // Released far from the last view, the store reads the same again.
        a->ReleaseStorePages(starts.back(), starts.back() + view);
        const std::vector<Bucket> before = held;
        const Micros lo = starts.back() + 3 * view / 2;
        a->ViewBuckets(key, lo, lo + view, width, held);
        station::review::StoreBuckets(field, lo, lo + view, width, fresh);
        QCOMPARE(held.size(), fresh.size());
        for (std::size_t j = 0; j < held.size(); ++j)
            QVERIFY(same(held[j], fresh[j]));
        QVERIFY(!before.empty());
    }
}

// The second opening finds the index: it reads no row and shows the same.
void TestReviewStore::secondOpeningReadsTheIndex() {
    QTemporaryDir dir;
    const std::string root = dir.filePath("index").toStdString();
    const std::string path = Write(dir, "run.csv", MakeRun(200, 20, 4, 25, 40));
    bool built = false;
    const auto first = Indexed(path, root, &built);
    QVERIFY(first != nullptr);
    QVERIFY(built);
    const auto second = Indexed(path, root, &built);
    QVERIFY(second != nullptr);
    QVERIFY(!built);
    QCOMPARE(second->Rows(), first->Rows());
    QCOMPARE(second->Samples(), first->Samples());
    const Series& w1 = *first->Window("02", 4'000'000, 6'000'000);
    const Series& w2 = *second->Window("02", 4'000'000, 6'000'000);
    QCOMPARE(w2.Size(), w1.Size());
    QCOMPARE(w2[w2.Size() / 2], w1[w1.Size() / 2]);
}

void TestReviewStore::twoCursorsFromTheLevels_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::newRow("20 Hz") << 20 << 600.0;
    QTest::newRow("200 Hz") << 200 << 300.0;
}

// Two cursors on a store: Δt, Δ, the count, extremes and mean of the
// samples between them against a brute force over the run's samples, for
// spans from one sample to the whole run, their ends at samples, between
// them and inside the pyramid's blocks.
void TestReviewStore::twoCursorsFromTheLevels() {
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QTemporaryDir dir;
    const std::string text = MakeRun(rate, seconds, 5, 20, 30);
    const std::string path = Write(dir, "run.csv", text);
    const std::unique_ptr<Recording> a = Indexed(path, dir.filePath("cache").toStdString());
    QVERIFY(a != nullptr);
    for (const char* key : {"01", "02", "24"}) {
        const std::vector<Sample> s = SamplesOf(text, key);
        QCOMPARE(a->SampleCount(key), std::uint64_t(s.size()));
        const std::size_t n = s.size();
        const Micros end = s.back().t;
        std::vector<std::pair<Micros, Micros>> spans = {
            {0, end},                             // the whole run
            {s[0].t - 5, end + 1000},             // beyond both ends
            {s[n / 2].t, s[n / 2].t},             // one sample
            {s[n / 2].t + 1, s[n / 2 + 1].t - 1}, // none
            {s[100].t, s[n - 100].t},             // samples at both ends
            {s[n - 7].t + 1, s[63].t - 1},        // reversed, between samples
            {s[65].t, s[127].t},                  // inside the first blocks
        };
        std::mt19937_64 random(rate);
        for (int i = 0; i < 300; ++i) {
            const std::size_t x = random() % n, y = random() % n;
            const Micros jx = Micros(random() % 3) - 1, jy = Micros(random() % 3) - 1;
            spans.push_back({s[x].t + jx, s[y].t + jy});
        }
        for (const auto& [c1, c2] : spans) {
            const Micros lo = std::min(c1, c2), hi = std::max(c1, c2);
            // The brute force: every sample between, and each cursor's
            // newest sample at or before it.
            std::size_t count = 0;
            long double sum = 0;
            double min = 0, max = 0, magnitude = 0;
            std::optional<double> at1, at2;
            for (const Sample& x : s) {
                if (x.t <= lo)
                    at1 = x.v;
                if (x.t <= hi)
                    at2 = x.v;
                if (x.t < lo || x.t > hi)
                    continue;
                min = count == 0 ? x.v : std::min(min, x.v);
                max = count == 0 ? x.v : std::max(max, x.v);
                magnitude = std::max(magnitude, std::abs(x.v));
                sum += x.v;
                ++count;
            }
            // The store answers from its levels, not from the samples.
            QVERIFY(a->SummaryBetween(key, lo, hi).has_value());
            const std::optional<station::dashboard::TwoCursorReading> r =
                station::dashboard::ReadTwoCursors(*a, key, c1, c2);
            QVERIFY(r.has_value());
            const QString where = QString("%1 between %2 and %3 us").arg(key).arg(c1).arg(c2);
            QVERIFY2(r->dt == hi - lo, qPrintable(where));
            QVERIFY2(r->between.count == count, qPrintable(where));
            QVERIFY2(r->dv.has_value() == (at1 && at2), qPrintable(where));
            if (r->dv)
                QVERIFY2(*r->dv == *at2 - *at1, qPrintable(where));
            if (count == 0)
                continue;
            QVERIFY2(r->between.min == min && r->between.max == max, qPrintable(where));
            const double mean = double(sum / (long double)count);
            QVERIFY2(std::abs(r->between.mean - mean) <= 1e-12 * std::max(1.0, magnitude),
                     qPrintable(where + QString(": mean %1 against %2")
                                            .arg(r->between.mean, 0, 'g', 17)
                                            .arg(mean, 0, 'g', 17)));
        }
        QVERIFY(!a->SummaryBetween("03", 0, end).has_value());
    }
}

QTEST_APPLESS_MAIN(TestReviewStore)
#include "tst_review_store.moc"
#include <bit>
