// The review's index of a recording: its samples, markers, outages, notes
// and parameter events against the same file read by the loader into a
// Recording (the streaming reader, an independent path); its min/max/sum
// pyramid against a brute force over the same samples; a changed
// recording indexed again, a damaged index rebuilt with a notice, a
// cancelled build leaving nothing behind; the CCD history a second opening
// fills from the index against the one the loader fills from the whole
// file.
#include "ccd/ccd_history.h"
#include "review/recording.h"
#include "review/recording_loader.h"
#include "review/review_index.h"
#include "session/session_scan.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using station::dashboard::Micros;
using station::dashboard::Sample;
using station::review::IndexedField;
using station::review::IndexResult;
using station::review::LoadControl;
using station::review::LoadRecording;
using station::review::OpenIndex;
using station::review::Recording;
using station::review::RecordingIndex;

Q_DECLARE_METATYPE(std::string)

namespace {

struct RunShape {
    int rate = 200;           // samples a second of each field
    double seconds = 10;      // of telemetry before the gap and again after it
    double gapSeconds = 0;    // the link down between the two halves
    bool strayValues = false; // values that are no numbers or out of range
};

// A run as the station records it, written out here row by row: three
// fields (a noisy slow swing, a step response with a transient that
// returns to its baseline, a growing swing), tuning frames sent every
// second (markers and parameter changes), state rows, the link lost and
// back across the gap, notes.
std::string MakeRun(const RunShape& shape) {
    std::string out = "time_s,direction,key,value,status\n";
    char line[160];
    auto row = [&](Micros t, const char* dir, const char* key, const char* value,
                   const char* status) {
        std::snprintf(line, sizeof line, "%lld.%06lld,%s,%s,%s,%s\n", (long long)(t / 1'000'000),
                      (long long)(t % 1'000'000), dir, key, value, status);
        out += line;
    };
    std::mt19937 noise(7);
    std::normal_distribution<double> gauss(0, 0.05);
    row(0, "state", "31", "25", "ok");
    row(0, "link", "", "127.0.0.1:8090", "connected");
    char value[64];
    const Micros step = 1'000'000 / shape.rate;
    const Micros half = Micros(shape.seconds * 1e6);
    const Micros gap = Micros(shape.gapSeconds * 1e6);
    for (int part = 0; part < 2; ++part) {
        const Micros from = part == 0 ? 0 : half + gap;
        if (part == 1 && gap > 0) {
            row(half + 1, "link", "", "closed by the robot", "closed");
            row(from - 1, "link", "", "127.0.0.1:8090", "connected");
        }
        for (Micros t = from; t < from + half; t += step) {
            const double s = double(t) / 1e6;
            std::snprintf(value, sizeof value, "%.4f", 3 * std::sin(s / 7) + gauss(noise));
            row(t, "rx", "01", value, "ok");
            const double sinceStep = std::fmod(s, 2.0);
            std::snprintf(value, sizeof value, "%.3f",
                          sinceStep < 1 ? 10 * std::exp(-5 * sinceStep) * std::cos(20 * sinceStep)
                                        : gauss(noise));
            row(t + 1, "rx", "02", value, "ok");
            std::snprintf(value, sizeof value, "%g", s * std::sin(3 * s));
            row(t + 2, "rx", "24", value, "ok");
            if (shape.strayValues && t % 1'000'000 == 500'000) {
                row(t + 3, "rx", "02", "--", "ok");
                row(t + 3, "rx", "24", "1e999", "ok");
                row(t + 3, "rx", "05", "--", "ok"); // a field with no number at all
            }
            if (t % 1'000'000 == 0) {
                std::snprintf(value, sizeof value, "%d", 20 + int(t / 1'000'000) % 3);
                row(t + 4, "tx", "B1", value, "ok");
                row(t + 5, "state", "31", value, "ok");
                row(t + 6, "rx", "31", value, "ok");
            }
        }
        row(from + half / 2, "note", "", part == 0 ? "first half" : "after the gap", "ok");
    }
    return out;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

std::unique_ptr<Recording> Load(const std::string& path) {
    LoadControl control;
    return std::move(LoadRecording(path, control).recording);
}

IndexResult Open(const std::string& path, const std::string& root) {
    LoadControl control;
    return OpenIndex(path, root, control);
}

// Everything the review reads from the index, against the reader's.
void CompareWithReader(const RecordingIndex& index, const Recording& truth) {
    QCOMPARE(index.Rows(), truth.Rows());
    QCOMPARE(index.Samples(), truth.Samples());
    QCOMPARE(index.End(), truth.End());
    QCOMPARE(index.PlottableKeys(), truth.PlottableKeys());
    for (const std::string& key : truth.PlottableKeys()) {
        const station::dashboard::Series& s = *truth.Find(key);
        const IndexedField* f = index.Field(key);
        QVERIFY(f != nullptr);
        QCOMPARE(f->Size(), std::uint64_t(s.Size()));
        QCOMPARE(f->NonNumbers(), s.NonNumbers());
        QCOMPARE(f->OutOfRange(), s.OutOfRange());
        std::vector<Sample> all;
        f->Read(0, f->Size(), all);
        QCOMPARE(all.size(), s.Size());
        for (std::size_t i = 0; i < s.Size(); ++i) {
            if (!(all[i] == s[i]) || !(f->At(i) == s[i]))
                QFAIL(qPrintable(QString("field %1 sample %2: %3 us %4 against %5 us %6")
                                     .arg(QString::fromStdString(key))
                                     .arg(i)
                                     .arg(f->At(i).t)
                                     .arg(f->At(i).v)
                                     .arg(s[i].t)
                                     .arg(s[i].v)));
        }
        // Lookups by time, at samples, between them and beyond both ends.
        for (std::size_t i = 0; i < s.Size(); i += 97) {
            for (const Micros t : {s[i].t - 1, s[i].t, s[i].t + 1}) {
                QCOMPARE(f->LowerBound(t), std::uint64_t(s.LowerBound(t)));
                QCOMPARE(f->ValueAt(t), s.ValueAt(t));
            }
        }
        QCOMPARE(f->LowerBound(s.Newest().t + 1), f->Size());
        QCOMPARE(f->ValueAt(-1), std::nullopt);
    }
    QVERIFY(index.Field("03") == nullptr);
    if (const station::dashboard::Series* none = truth.Find("05")) {
        QVERIFY(none->Empty());
        const IndexedField* f = index.Field("05");
        QVERIFY(f != nullptr);
        QCOMPARE(f->Size(), std::uint64_t(0));
        QCOMPARE(f->NonNumbers(), none->NonNumbers());
        QCOMPARE(f->LowerBound(0), std::uint64_t(0));
        QCOMPARE(f->ValueAt(1'000'000), std::nullopt);
        QVERIFY(!f->Range(0, 10).has_value());
        QVERIFY(f->InView(0, index.End(), 100).empty());
    }
    QCOMPARE(index.Markers().Size(), truth.Markers().Size());
    for (std::size_t i = 0; i < truth.Markers().Size(); ++i) {
        QCOMPARE(index.Markers()[i].t, truth.Markers()[i].t);
        QCOMPARE(index.Markers()[i].text, truth.Markers()[i].text);
    }
    QCOMPARE(index.LinkOutages().Size(), truth.LinkOutages().Size());
    for (std::size_t i = 0; i < truth.LinkOutages().Size(); ++i) {
        QCOMPARE(index.LinkOutages()[i].from, truth.LinkOutages()[i].from);
        QCOMPARE(index.LinkOutages()[i].to, truth.LinkOutages()[i].to);
    }
    QCOMPARE(index.Notes(), truth.Notes());
    for (const char* key : {"31", "32", "41"}) {
        const auto* a = index.ParamHistory(key);
        const auto* b = truth.ParamHistory(key);
        QCOMPARE(a == nullptr, b == nullptr);
        if (a == nullptr)
            continue;
        QCOMPARE(a->size(), b->size());
        for (std::size_t i = 0; i < a->size(); ++i) {
            QCOMPARE((*a)[i].t, (*b)[i].t);
            QCOMPARE((*a)[i].source, (*b)[i].source);
            QCOMPARE((*a)[i].text, (*b)[i].text);
        }
    }
}

// The lines of a run (MakeRun's, without its header) as the index's scan
// cuts them: the rows up to exactly its first block (a block's bytes of
// rows after the header) padded with a note to that length, then `tail`,
// which so begins the second block, then the rest of the run. `crlf`:
// every line ends in CR LF; `bom`: a byte-order mark first.
std::string AtSecondBlock(const std::string& tail, bool crlf = false, bool bom = false) {
    const std::size_t kBlock = station::session::ScanOptions{}.blockBytes;
    // About 78 kB of rows a second: a block and a tenth of one.
    const std::string run = MakeRun({1000, double(kBlock) / 70'000, 0, true});
    const std::string header = "time_s,direction,key,value,status";
    const std::string end = crlf ? "\r\n" : "\n";
    std::string rows;
    std::size_t at = header.size() + 1;
    std::string lastTime = "0.000000";
    for (;;) {
        const std::size_t nl = run.find('\n', at);
        const std::string line = run.substr(at, nl - at);
        if (rows.size() + line.size() + end.size() + 200 > kBlock)
            break;
        rows += line + end;
        lastTime = line.substr(0, line.find(','));
        at = nl + 1;
    }
    const std::string pad = lastTime + ",note,,,ok" + end;
    rows +=
        lastTime + ",note,," + std::string(kBlock - rows.size() - pad.size(), 'p') + ",ok" + end;
    std::string rest;
    for (std::size_t nl; (nl = run.find('\n', at)) != std::string::npos; at = nl + 1)
        rest += run.substr(at, nl - at) + end;
    std::string t = tail;
    if (crlf)
        for (std::size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 2))
            t.insert(i, "\r");
    return (bom ? "\xEF\xBB\xBF" : "") + header + end + rows + t + rest;
}

// A run with the robot's CCD scans at `rate` a second for `seconds`, and
// the telemetry beside them: each scan a raw line of 128 samples (a floor
// with noise and a dark line that swings slowly across it), its binarised
// and deglitched lines, the edges, the centre, its deviation and the
// threshold that closes the group. Every 37th scan loses the line (its
// deglitched line all 0s); scan `badScan` has a sample that is no integer.
// The recording ends inside a scan's group, its last line cut. `scans`:
// the scans written, the bad one and the cut one counted.
std::string MakeScans(int rate, double seconds, int badScan, int& scans) {
    std::string out = "time_s,direction,key,value,status\n";
    std::mt19937 noise(3);
    std::normal_distribution<double> gauss(0, 40);
    char stamp[32];
    auto row = [&](Micros t, const char* key, const std::string& value) {
        std::snprintf(stamp, sizeof stamp, "%lld.%06lld", (long long)(t / 1'000'000),
                      (long long)(t % 1'000'000));
        out += std::string(stamp) + ",rx," + key + ",\"" + value + "\",ok\n";
    };
    const Micros step = 1'000'000 / rate;
    scans = 0;
    for (Micros t = 0; t < Micros(seconds * 1e6); t += step, ++scans) {
        const double s = double(t) / 1e6;
        const double centre = 64 + 40 * std::sin(s / 3);
        std::string raw, bin, deg;
        for (int i = 1; i <= 128; ++i) {
            const bool dark = std::abs(i - centre) < 6;
            const int v = std::clamp(int((dark ? 600 : 3000) + gauss(noise)), 0, 4095);
            raw += std::to_string(v) + (scans == badScan && i == 40 ? "q," : ",");
            bin += dark ? "0," : "1,";
            deg += scans % 37 == 0 ? "0," : dark ? "0," : "1,";
        }
        row(t, "71", raw);
        row(t + 1, "72", bin);
        row(t + 2, "73", deg);
        row(t + 3, "74", std::to_string(int(centre) - 5));
        row(t + 4, "75", std::to_string(int(centre) + 5));
        row(t + 5, "76", std::to_string(int(centre)));
        row(t + 6, "77", "1.5");
        row(t + 7, "78", std::to_string(1800 + scans % 5));
        std::snprintf(stamp, sizeof stamp, "%.3f", 3 * std::sin(s / 7) + gauss(noise) / 400);
        row(t + 8, "01", stamp);
    }
    // The group the recording ends in: a raw line and an edge, then a
    // line cut by the hard kill.
    const Micros t = Micros(seconds * 1e6);
    std::string raw;
    for (int i = 1; i <= 128; ++i)
        raw += std::to_string(100 + i) + ",";
    row(t, "71", raw);
    row(t + 1, "74", "60");
    out += "99.000000,rx,75,7";
    ++scans;
    return out;
}

// Whether two histories show the same: the same rows numbered alike, each
// with the same values.
void CompareHistories(const station::ccd::History& a, const station::ccd::History& b) {
    QCOMPARE(a.Total(), b.Total());
    QCOMPARE(a.First(), b.First());
    for (std::uint64_t n = a.First(); n < a.Total(); ++n) {
        const station::ccd::HistoryRow& x = *a.At(n);
        const station::ccd::HistoryRow& y = *b.At(n);
        const bool same = x.time == y.time && x.raw == y.raw && x.binary == y.binary &&
                          x.deglitched == y.deglitched && x.rawCount == y.rawCount &&
                          x.binaryCount == y.binaryCount &&
                          x.deglitchedCount == y.deglitchedCount && x.rising == y.rising &&
                          x.falling == y.falling && x.centre == y.centre &&
                          x.threshold == y.threshold && x.lineLost == y.lineLost;
        if (!same)
            QFAIL(qPrintable(QString("row %1 (%2 us) differs").arg(n).arg(x.time)));
    }
}

} // namespace

class TestReviewIndex : public QObject {
    Q_OBJECT

private slots:
    void samplesMatchTheReader_data();
    void samplesMatchTheReader();
    void pyramidMatchesBruteForce();
    void changedRecordingIndexedAgain_data();
    void changedRecordingIndexedAgain();
    void damagedIndexRebuilt_data();
    void damagedIndexRebuilt();
    void cancelledBuildLeavesNoIndex();
    void readerIssuesKept();
    void oddRecordingsMatchTheReader_data();
    void oddRecordingsMatchTheReader();
    void ccdHistoryFromTheIndex_data();
    void ccdHistoryFromTheIndex();
};

void TestReviewIndex::samplesMatchTheReader_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("gap");
    QTest::addColumn<bool>("stray");
    QTest::newRow("20 Hz") << 20 << 30.0 << 0.0 << false;
    QTest::newRow("200 Hz, stray values") << 200 << 20.0 << 0.0 << true;
    QTest::newRow("1 kHz") << 1000 << 5.0 << 3.0 << false;
    // Longer than a block's 2^32 us: blocks end early across it.
    QTest::newRow("200 Hz, two hours down") << 200 << 5.0 << 7200.0 << true;
}

void TestReviewIndex::samplesMatchTheReader() {
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFETCH(double, gap);
    QFETCH(bool, stray);
    QTemporaryDir dir;
    const std::string path =
        Write(dir.filePath("run.csv").toStdString(), MakeRun({rate, seconds, gap, stray}));
    const std::string root = dir.filePath("cache").toStdString();
    const std::unique_ptr<Recording> truth = Load(path);
    QVERIFY(truth->Samples() > 0);

    IndexResult first = Open(path, root);
    QVERIFY2(first.index != nullptr, first.error ? first.error->message.c_str() : "no index");
    QVERIFY(first.built);
    QVERIFY(first.notice.empty());
    CompareWithReader(*first.index, *truth);
    // Pages released are read again as they were.
    first.index->ReleasePages();
    CompareWithReader(*first.index, *truth);
    // The second opening reads the index, not the recording.
    IndexResult second = Open(path, root);
    QVERIFY(second.index != nullptr);
    QVERIFY(!second.built);
    QVERIFY(second.notice.empty());
    CompareWithReader(*second.index, *truth);
}

void TestReviewIndex::pyramidMatchesBruteForce() {
    QTemporaryDir dir;
    const std::string path =
        Write(dir.filePath("run.csv").toStdString(), MakeRun({1000, 20, 5000, true}));
    const std::unique_ptr<Recording> truth = Load(path);
    IndexResult opened = Open(path, dir.filePath("cache").toStdString());
    QVERIFY(opened.index != nullptr);
    for (const std::string& key : truth->PlottableKeys()) {
        const station::dashboard::Series& s = *truth->Find(key);
        const IndexedField& f = *opened.index->Field(key);
        auto brute = [&s](std::uint64_t a, std::uint64_t b) {
            station::review::MinMax m{s[a].v, s[a].v};
            for (std::uint64_t i = a; i < b; ++i) {
                m.min = std::min(m.min, s[i].v);
                m.max = std::max(m.max, s[i].v);
            }
            return m;
        };
        // The sum of samples [a, b) in long double, and the bound of its
        // rounding against one summed in doubles by halves: a few
        // roundings of the sum of the magnitudes.
        auto bruteSum = [&s](std::uint64_t a, std::uint64_t b) {
            long double sum = 0, magnitude = 0;
            for (std::uint64_t i = a; i < b; ++i) {
                sum += s[i].v;
                magnitude += std::abs(s[i].v);
            }
            return std::pair<double, double>(double(sum), double(magnitude) * 1e-13 + 1e-300);
        };
        // Every block of every level against the samples it stands for.
        // 31 is reported once a second: a few blocks; the telemetry has
        // tens of thousands.
        const bool telemetry = key != "31";
        QVERIFY(!telemetry || f.LevelCount() > 8);
        QCOMPARE(f.Level(f.LevelCount() - 1).size(), std::size_t(1));
        for (std::size_t k = 0; k < f.LevelCount(); ++k) {
            const auto level = f.Level(k);
            for (std::size_t j = 0; j < level.size(); ++j) {
                const std::uint64_t end = j + 1 < level.size() ? level[j + 1].first : f.Size();
                QCOMPARE(level[j].t0, s[level[j].first].t);
                QCOMPARE(level[j].t1, s[end - 1].t);
                const station::review::MinMax m = brute(level[j].first, end);
                const auto [sum, slack] = bruteSum(level[j].first, end);
                if (level[j].min != m.min || level[j].max != m.max ||
                    std::abs(level[j].sum - sum) > slack)
                    QFAIL(qPrintable(QString("level %1 block %2 of %3")
                                         .arg(k)
                                         .arg(j)
                                         .arg(QString::fromStdString(key))));
            }
        }
        // Ranges of every length, at block edges and inside blocks.
        std::mt19937_64 random(11);
        const std::uint64_t n = f.Size();
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
            {0, n}, {0, 1}, {n - 1, n}, {0, 64}, {64, 128}, {63, 65}, {1, n - 1}};
        for (int i = 0; i < 3000; ++i) {
            const std::uint64_t a = random() % n;
            const std::uint64_t len = 1 + random() % (i % 3 == 0 ? 200 : n - a);
            ranges.push_back({a, std::min(n, a + len)});
        }
        for (auto [a, b] : ranges) {
            b = std::min(b, n);
            if (a >= b)
                continue;
            const std::optional<station::review::MinMax> got = f.Range(a, b);
            const std::optional<station::review::RangeSummary> summary = f.Summary(a, b);
            QVERIFY(got.has_value() && summary.has_value());
            const auto [sum, slack] = bruteSum(a, b);
            if (!(*got == brute(a, b)) || summary->count != b - a || summary->min != got->min ||
                summary->max != got->max || std::abs(summary->sum - sum) > slack)
                QFAIL(qPrintable(QString("range [%1, %2) of %3")
                                     .arg(a)
                                     .arg(b)
                                     .arg(QString::fromStdString(key))));
        }
        QVERIFY(!f.Range(5, 5).has_value());
        QVERIFY(!f.Summary(5, 5).has_value());
        if (!telemetry)
            continue;
        // A view draws a bounded number of blocks that cover it; a short
        // one draws its samples.
        const Micros end = s.Newest().t;
        for (const auto& [lo, hi] : std::vector<std::pair<Micros, Micros>>{
                 {0, end}, {s[s.Size() / 3].t, s[s.Size() / 2 + 3000].t}, {1'000'000, 9'000'000}}) {
            const auto blocks = f.InView(lo, hi, 500);
            QVERIFY(!blocks.empty());
            QVERIFY(blocks.size() <= 2 * 500 + 2);
            QVERIFY(blocks.front().t0 <= std::max(lo, s[0].t));
            QVERIFY(blocks.back().t1 >= std::min(hi, end));
        }
        QVERIFY(f.InView(1'000'000, 1'100'000, 500).empty());
    }
}

void TestReviewIndex::changedRecordingIndexedAgain_data() {
    QTest::addColumn<bool>("sameSizeAndTime");
    QTest::newRow("rows appended") << false;
    QTest::newRow("same size and time, another head") << true;
}

void TestReviewIndex::changedRecordingIndexedAgain() {
    QFETCH(bool, sameSizeAndTime);
    QTemporaryDir dir;
    const std::string path = dir.filePath("run.csv").toStdString();
    const std::string root = dir.filePath("cache").toStdString();
    std::string text = MakeRun({20, 10, 0, false});
    Write(path, text);
    QVERIFY(Open(path, root).built);
    struct stat before {};
    QCOMPARE(::stat(path.c_str(), &before), 0);
    if (sameSizeAndTime) {
        // The first row's value 25 becomes 26, and the time is put back.
        const std::size_t at = text.find(",state,31,25,");
        QVERIFY(at != std::string::npos);
        text[at + 12] = '6';
        Write(path, text);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    } else {
        text += "99.000000,rx,01,123.5,ok\n";
        Write(path, text);
    }
    IndexResult again = Open(path, root);
    QVERIFY(again.built);
    QVERIFY(again.notice.empty()); // a changed recording is no damage
    QVERIFY(again.index != nullptr);
    CompareWithReader(*again.index, *Load(path));
    QVERIFY(!Open(path, root).built);
}

void TestReviewIndex::damagedIndexRebuilt_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("cutTo");    // bytes kept, -1 for none cut
    QTest::addColumn<int>("flipAt");   // a byte flipped there, -1 for none
    QTest::addColumn<bool>("noticed"); // a notice says it was rebuilt
    QTest::newRow("column cut") << "01.col" << 1000 << -1 << true;
    QTest::newRow("levels cut") << "02.lvl" << 5000 << -1 << true;
    QTest::newRow("levels' header flipped") << "24.lvl" << -1 << 30 << true;
    QTest::newRow("manifest cut") << "index" << 100 << -1 << true;
    QTest::newRow("manifest flipped") << "index" << -1 << 60 << true;
    // The rows' count: a manifest that still parses, caught by its checksum.
    QTest::newRow("manifest's count flipped") << "index" << -1 << 33 << true;
    QTest::newRow("manifest empty") << "index" << 0 << -1 << true;
    // The layout's marker: an older station's index is built again
    // quietly, as a changed recording's is.
    QTest::newRow("an older layout") << "index" << -1 << 7 << false;
    QTest::newRow("deleted") << "" << -1 << -1 << false;
}

void TestReviewIndex::damagedIndexRebuilt() {
    QFETCH(QString, file);
    QFETCH(int, cutTo);
    QFETCH(int, flipAt);
    QFETCH(bool, noticed);
    QTemporaryDir dir;
    const std::string path =
        Write(dir.filePath("run.csv").toStdString(), MakeRun({200, 10, 0, false}));
    const std::string root = dir.filePath("cache").toStdString();
    QVERIFY(Open(path, root).built);
    const std::string folder = station::review::IndexFolder(root, path);
    if (file.isEmpty()) {
        std::filesystem::remove_all(folder);
    } else {
        const std::string damaged = folder + "/" + file.toStdString();
        QVERIFY(std::filesystem::exists(damaged));
        if (cutTo >= 0)
            std::filesystem::resize_file(damaged, std::uintmax_t(cutTo));
        if (flipAt >= 0) {
            std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
            f.seekg(flipAt);
            const char c = char(f.get());
            f.seekp(flipAt);
            f.put(char(c ^ 0x10));
        }
    }
    IndexResult again = Open(path, root);
    QVERIFY(again.built);
    QCOMPARE(!again.notice.empty(), noticed);
    if (noticed)
        QVERIFY2(again.notice.find("run.csv") != std::string::npos, again.notice.c_str());
    QVERIFY(again.index != nullptr);
    CompareWithReader(*again.index, *Load(path));
    const IndexResult third = Open(path, root);
    QVERIFY(!third.built);
    QVERIFY(third.notice.empty());
}

void TestReviewIndex::cancelledBuildLeavesNoIndex() {
    QTemporaryDir dir;
    const std::string path =
        Write(dir.filePath("run.csv").toStdString(), MakeRun({1000, 20, 0, false}));
    const std::string root = dir.filePath("cache").toStdString();
    LoadControl control;
    control.cancel = true;
    const IndexResult cancelled = OpenIndex(path, root, control);
    QVERIFY(cancelled.cancelled);
    QVERIFY(cancelled.index == nullptr);
    QVERIFY(control.bytesRead.load() < control.size.load());
    QVERIFY(!std::filesystem::exists(station::review::IndexFolder(root, path)));
    const IndexResult next = Open(path, root);
    QVERIFY(next.built);
    QVERIFY(next.notice.empty());
    QVERIFY(next.index != nullptr);
    QCOMPARE(next.index->Samples(), Load(path)->Samples());
}

void TestReviewIndex::readerIssuesKept() {
    QTemporaryDir dir;
    const std::string root = dir.filePath("cache").toStdString();
    // A malformed row at line 5 ends the walk: what came before is kept,
    // and the second opening reports the same error.
    const std::string path =
        Write(dir.filePath("bad.csv").toStdString(), "time_s,direction,key,value,status\n"
                                                     "0.100000,rx,01,1.5,ok\n"
                                                     "0.200000,rx,01,2.5,ok\n"
                                                     "0.300000,rx,01,3.5,ok\n"
                                                     "0.400000,sideways,01,4.5,ok\n"
                                                     "0.500000,rx,01,5.5,ok\n");
    for (bool built : {true, false}) {
        const IndexResult r = Open(path, root);
        QCOMPARE(r.built, built);
        QVERIFY(r.error.has_value());
        QCOMPARE(r.error->line, std::size_t(5));
        QVERIFY(r.index != nullptr);
        QCOMPARE(r.index->Field("01")->Size(), std::uint64_t(3));
        QCOMPARE(r.index->Field("01")->At(2), (Sample{300'000, 3.5}));
    }
    const IndexResult missing = Open(dir.filePath("none.csv").toStdString(), root);
    QVERIFY(missing.index == nullptr);
    QVERIFY(missing.error.has_value());
    QCOMPARE(missing.error->line, std::size_t(0));
    QVERIFY(missing.error->message.find("none.csv") != std::string::npos);
}

// Recordings with every kind of row and every oddity the format allows,
// the oddity where the index's scan begins its second block (so that one
// block's rows meet the next's there): the index holds what the loader
// reads from the same file, and reports the same warnings and error.
void TestReviewIndex::oddRecordingsMatchTheReader_data() {
    QTest::addColumn<std::string>("text");
    QTest::newRow("plain") << AtSecondBlock("");
    QTest::newRow("byte-order mark, CR LF") << AtSecondBlock("", true, true);
    QTest::newRow("times going back across the blocks")
        << AtSecondBlock("1.000000,rx,01,5.5,ok\n1.000001,tx,B1,30,ok\n2.0,rx,02,1,ok\n");
    QTest::newRow("a note later than the rows after it")
        << AtSecondBlock("500.000000,note,,ahead,ok\n30.000000,rx,01,2.5,ok\n"
                         "30.000001,link,,gone,closed\n30.5,link,,127.0.0.1:8090,connected\n");
    QTest::newRow("quoted markers and notes")
        << AtSecondBlock("30.000000,tx,,\"A1/0.5,B1/2\",ok\n"
                         "30.000001,note,,\"he said \"\"stop\"\", then left\",ok\n"
                         "30.000002,rx,01,\"7.25\",ok\n");
    QTest::newRow("escapes and Latin-1 bytes")
        << AtSecondBlock("30.000000,rx,01,\\x31.5,ok\n"
                         "30.000001,state,31,25\\x0A\xC3\xA9,ok\n"
                         "30.000002,rx,,\\x01\\x5Cbad,rejected\n"
                         "30.000003,note,,caf\xC3\xA9,ok\n");
    QTest::newRow("a parameter's value repeated across the blocks") << AtSecondBlock(
        "30.000000,state,31,20,ok\n30.000001,rx,31,20,ok\n30.000002,tx,B1,20,ok\n");
    QTest::newRow("rows past the bound")
        << AtSecondBlock("1000000.000001,rx,01,1,ok\n30.000000,rx,01,2,ok\n"
                         "2000000.000000,note,,far,ok\n");
    QTest::newRow("a 1 MiB note") << AtSecondBlock("30.000000,note,,\"" +
                                                   std::string((1 << 20) - 40, 'n') + ",\",ok\n");
    // Long values, kept as their start as the loader keeps them: values
    // alike there are one event, whoever sent or reported them.
    QTest::newRow("long parameter values") << AtSecondBlock(
        "30.000000,tx,B1," + std::string((1 << 20) - 40, 'p') + ",ok\n30.000001,tx,B1," +
        std::string(300, 'p') + "q,ok\n30.000002,rx,31," + std::string(1 << 19, 'p') +
        ",ok\n30.000003,state,31," + std::string(1000, 's') + ",ok\n");
    QTest::newRow("a quoted field across line ends")
        << AtSecondBlock("30.000000,note,,\"two\nlines\",ok\n30.000001,tx,B1,\"1,2\",ok\n");
    // Scans whose times go back where the second block begins: their rows
    // are taken at the latest time before them, as the reader takes them.
    QTest::newRow("CCD scans going back across the blocks")
        << AtSecondBlock("1.000000,rx,71,\"5,6,7,\",ok\n1.000001,rx,74,2,ok\n"
                         "1.000002,rx,78,6,ok\n30.000000,rx,71,\"8,9,\",ok\n");
    QTest::newRow("a malformed row") << AtSecondBlock("30.000000,rx,01,1,ok\n30.1,rx,01\n");
    QTest::newRow("a cut last line") << AtSecondBlock("") + "61.000000,rx,01,4";
}

void TestReviewIndex::oddRecordingsMatchTheReader() {
    QFETCH(std::string, text);
    QTemporaryDir dir;
    const std::string path = Write(dir.filePath("run.csv").toStdString(), text);
    const std::string root = dir.filePath("cache").toStdString();
    LoadControl control;
    station::ccd::RecordingHistory truthCcd;
    const station::review::LoadResult truth = LoadRecording(path, control, &truthCcd);
    QVERIFY(truth.recording->Samples() > 0);
    const IndexResult r = Open(path, root);
    QVERIFY2(r.index != nullptr, r.error ? r.error->message.c_str() : "no index");
    CompareWithReader(*r.index, *truth.recording);
    station::ccd::RecordingHistory ccd;
    ccd.Restore(r.index->CcdRows(), r.index->CcdMalformed());
    CompareHistories(ccd.Rows(), truthCcd.Rows());
    QCOMPARE(r.warnings.size(), truth.warnings.size());
    for (std::size_t i = 0; i < r.warnings.size(); ++i) {
        QCOMPARE(r.warnings[i].line, truth.warnings[i].line);
        QCOMPARE(r.warnings[i].message, truth.warnings[i].message);
    }
    QCOMPARE(r.error.has_value(), truth.error.has_value());
    if (r.error) {
        QCOMPARE(r.error->line, truth.error->line);
        QCOMPARE(r.error->message, truth.error->message);
    }
}

void TestReviewIndex::ccdHistoryFromTheIndex_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("capacity"); // of the review's history
    QTest::newRow("20 Hz") << 20 << 30.0 << int(station::ccd::History::kDefaultCapacity);
    // About 17 MB: the index's scan reads it in blocks, and groups of
    // values meet across them.
    QTest::newRow("200 Hz") << 200 << 60.0 << int(station::ccd::History::kDefaultCapacity);
    // More scans than the history holds: the oldest are let go alike.
    QTest::newRow("200 Hz, a history of 1000") << 200 << 20.0 << 1000;
}

void TestReviewIndex::ccdHistoryFromTheIndex() {
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFETCH(int, capacity);
    QTemporaryDir dir;
    int scans = 0;
    const int bad = 17;
    const std::string text = MakeScans(rate, seconds, bad, scans);
    const std::string path = Write(dir.filePath("scans.csv").toStdString(), text);
    const std::string root = dir.filePath("cache").toStdString();
    const auto cap = std::size_t(capacity);

    LoadControl control;
    station::ccd::RecordingHistory truth(cap);
    const station::review::LoadResult whole = LoadRecording(path, control, &truth);
    QVERIFY(!whole.error);
    // What the generator wrote: every scan but the bad one, the cut one
    // last (its raw line, its rising edge, no threshold).
    QCOMPARE(truth.Rows().Total(), std::uint64_t(scans - 1));
    QCOMPARE(truth.Malformed(), std::uint64_t(1));
    const station::ccd::HistoryRow& cut = *truth.Rows().At(truth.Rows().Total() - 1);
    QCOMPARE(cut.time, Micros(seconds * 1e6));
    QCOMPARE(int(cut.rawCount), 128);
    QCOMPARE(int(cut.raw[127]), 228);
    QCOMPARE(int(cut.rising), 60);
    QCOMPARE(int(cut.falling), 0);
    QCOMPARE(int(cut.threshold), -1);

    for (const bool build : {true, false}) {
        if (!build) {
            // Every byte past the head the key hashes changed, the size and
            // time kept: only a reading of the recording would see it.
            struct stat before {};
            QCOMPARE(::stat(path.c_str(), &before), 0);
            std::string scrambled = text;
            for (std::size_t i = 64 * 1024; i < scrambled.size(); ++i)
                if (scrambled[i] >= '1' && scrambled[i] <= '8')
                    scrambled[i] = char(scrambled[i] + 1);
            Write(path, scrambled);
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        station::ccd::RecordingHistory history(cap);
        LoadControl c;
        bool built = !build;
        const station::review::LoadResult r =
            station::review::LoadIndexed(path, root, c, &history, {}, &built);
        QCOMPARE(built, build);
        QVERIFY(r.recording != nullptr && r.recording->Index() != nullptr);
        QVERIFY(!r.cancelled);
        QCOMPARE(history.Malformed(), truth.Malformed());
        CompareHistories(history.Rows(), truth.Rows());
        QCOMPARE(r.recording->Samples(), whole.recording->Samples());
    }

    // The rows' bytes overwritten, their size kept (no checksum covers
    // them): what is restored stays within a row's ranges, so that drawing
    // it reads no sample beyond its 128.
    const std::string rowsFile = station::review::IndexFolder(root, path) + "/ccd.rows";
    const auto rowsSize = std::filesystem::file_size(rowsFile);
    Write(rowsFile, std::string(64, '\0') + std::string(std::size_t(rowsSize) - 64, '\xff'));
    {
        // Its header (zeroed): a damaged index, built again with a notice.
        station::ccd::RecordingHistory history(cap);
        LoadControl c;
        bool built = false;
        const station::review::LoadResult r =
            station::review::LoadIndexed(path, root, c, &history, {}, &built);
        QVERIFY(built);
        QCOMPARE(r.warnings.empty(), false);
        QVERIFY(r.warnings.back().message.find("ccd.rows") != std::string::npos);
    }
    std::string rows = Slurp(rowsFile);
    std::fill(rows.begin() + 64, rows.end(), '\xff');
    Write(rowsFile, rows);
    station::ccd::RecordingHistory history(cap);
    LoadControl c;
    bool built = true;
    station::review::LoadIndexed(path, root, c, &history, {}, &built);
    QVERIFY(!built);
    QVERIFY(history.Rows().Total() > 0);
    for (std::uint64_t n = history.Rows().First(); n < history.Rows().Total(); ++n) {
        const station::ccd::HistoryRow& x = *history.Rows().At(n);
        QVERIFY(x.rawCount <= 128 && x.binaryCount <= 128 && x.deglitchedCount <= 128);
        QVERIFY(x.rising <= 128 && x.falling <= 128 && x.centre <= 128 && x.rising >= 0);
        QVERIFY(x.threshold <= 4095 && x.raw[0] <= 4095);
    }
}

QTEST_APPLESS_MAIN(TestReviewIndex)
#include "tst_review_index.moc"
