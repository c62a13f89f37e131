// The review library: a recording as the plots' source (series, markers,
// outages, skipped values), the parameters in effect at a time from the
// state, tx and rx rows, the fields a first look plots, the loader's
// warnings, errors and cancel, the measures at a marker, the marker of a
// second run that answers one of the first, and the differences between
// two runs.
#include "ccd/ccd_history.h"
#include "review/compare.h"
#include "review/export_text.h"
#include "review/recording.h"
#include "review/recording_loader.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::string_literals;
using station::dashboard::Micros;
using station::review::LoadControl;
using station::review::LoadRecording;
using station::review::Recording;
using station::review::ValueSource;
using station::session::SessionParser;
using station::session::SessionRow;

namespace {

// It has to stay above kRun, which is built from it: namespace-scope strings of one source file
// are initialized in the order they are defined.
const std::string kHeader = "time_s,direction,key,value,status\n";

// A short run: the tuning of two fields, a frame that changes one, the
// robot's reports, and the link down from 0.7 s to 0.9 s.
const std::string kRun = kHeader + "0.000000,state,31,25,ok\n"
                                   "0.000000,state,32,0.5,ok\n"
                                   "0.100000,link,,127.0.0.1:8090,connected\n"
                                   "0.200000,rx,31,25,ok\n"
                                   "0.300000,rx,02,1.5,ok\n"
                                   "0.400000,tx,B1,40,ok\n"
                                   "0.500000,rx,31,40,ok\n"
                                   "0.600000,rx,32,0.7,ok\n"
                                   "0.700000,link,,closed by the robot,closed\n"
                                   "0.900000,link,,127.0.0.1:8090,connected\n"
                                   "1.000000,rx,02,x,ok\n"
                                   "1.100000,rx,AB,1,ok\n"
                                   "1.200000,rx,02,2.5,ok\n";

// Reads the text without a file or LoadRecording, adding rows until the parser's first step that
// is not a row. A text with a bad line therefore gives a shorter recording rather than a failure
// here, which is why a test using it checks the row count or values that depend on the last rows.
std::unique_ptr<Recording> Parse(const std::string& text) {
    auto r = std::make_unique<Recording>();
    SessionParser parser(text);
    SessionRow row;
    while (parser.Next(row) == SessionParser::Step::Row)
        r->Add(row);
    return r;
}

// Binary mode keeps the file's size equal to bytes.size() on platforms that translate line ends;
// loading() compares that size with the loader's byte counts. The unnamed stream is destroyed at
// the end of its statement, so the data is flushed and the file closed before the path is handed
// to the loader.
std::string Write(const QTemporaryDir& dir, const QString& name, const std::string& bytes) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

class TestReviewCore : public QObject {
    Q_OBJECT

private slots:
    // All 13 data rows of kRun count as rows, including the link rows, the x that is no number and
    // the AB row that gives no series.
    void recordingIsThePlotsSource() {
        const auto r = Parse(kRun);
        QCOMPARE(r->Rows(), std::uint64_t(13));
        QCOMPARE(r->End(), station::dashboard::Micros(1'200'000));
        const station::dashboard::Series* s = r->Find("02");
        QVERIFY(s != nullptr);
        // Field 02 has three rx rows: 1.5 at 0.3 s, x at 1.0 s and 2.5 at 1.2 s. The x adds no
        // sample and is counted by NonNumbers() instead, so the series goes straight from the
        // first number to the second.
        QCOMPARE(s->Size(), std::size_t(2));
        QCOMPARE((*s)[0], (station::dashboard::Sample{300'000, 1.5}));
        QCOMPARE((*s)[1], (station::dashboard::Sample{1'200'000, 2.5}));
        QCOMPARE(s->NonNumbers(), std::uint64_t(1));
        QVERIFY(r->Find("AB") == nullptr); // no numbered field
        // The keys come out ascending, though 31 stands first in the text.
        QCOMPARE(r->PlottableKeys(), (std::vector<std::string>{"02", "31", "32"}));
        // The one tx row makes the one marker, its text joined as key/value; the state rows at
        // time 0 add none.
        QCOMPARE(r->Markers().Size(), std::size_t(1));
        QCOMPARE(r->Markers()[0].t, station::dashboard::Micros(400'000));
        QCOMPARE(r->Markers()[0].text, std::string("B1/40"));
        // The outage runs from the closed row to the next connected one. The connected row at 0.1
        // s ends nothing, so the time before the first connection is no outage.
        QCOMPARE(r->LinkOutages().Size(), std::size_t(1));
        QCOMPARE(r->LinkOutages()[0].from, station::dashboard::Micros(700'000));
        QCOMPARE(r->LinkOutages()[0].to, station::dashboard::Micros(900'000));
    }

    // Notes are listed by the time they were begun, are no markers, and do
    // not move the recording's clock back.
    void notesAreListedNotMarked() {
        auto r = Parse(kHeader + "0.100000,rx,02,1,ok\n"
                                 "0.500000,tx,A2,14,ok\n"
                                 "0.600000,rx,02,2,ok\n"
                                 "0.300000,note,,\"Kp 30, \xC3\xA9\",ok\n"
                                 "0.700000,note,,later,ok\n"
                                 "0.800000,rx,02,3,ok\n");
        r->Finish();
        // A note's é in the file is the é typed (UTF-8), not the byte 0xE9.
        QCOMPARE(r->Notes(), (std::vector<station::review::Note>{{300'000, "Kp 30, \xC3\xA9"},
                                                                 {700'000, "later"}}));
        QCOMPARE(r->Markers().Size(), std::size_t(1));
        QCOMPARE(r->Find("02")->Size(), std::size_t(3));
        QCOMPARE(r->End(), station::dashboard::Micros(800'000));

        // One written in the review takes its place by time, after a note of
        // the same time, and the plots see a change.
        const std::uint64_t changes = r->Changes();
        r->AddNote({700'000, "review"});
        r->AddNote({100'000, "first"});
        QCOMPARE(r->Notes(), (std::vector<station::review::Note>{{100'000, "first"},
                                                                 {300'000, "Kp 30, \xC3\xA9"},
                                                                 {700'000, "later"},
                                                                 {700'000, "review"}}));
        QVERIFY(r->Changes() > changes);
        QCOMPARE(r->Rows(), std::uint64_t(6));
    }

    void inEffect_data() {
        QTest::addColumn<qint64>("t");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text"); // empty: nothing known
        QTest::addColumn<int>("source");
        // The enum travels through the data table as an int, a type Qt Test can already store and
        // print.
        const int state = int(ValueSource::State), sent = int(ValueSource::Sent),
                  reported = int(ValueSource::Reported);
        QTest::newRow("state row at the start") << qint64(0) << "31"
                                                << "25" << state;
        // The robot reporting the value the station showed is no change.
        QTest::newRow("just before the frame") << qint64(399'999) << "31"
                                               << "25" << state;
        // A frame counts from its own microsecond on: at 399'999 field 31 is still 25, at 400'000
        // it is 40. The row sent is B1, so this also checks that command B1 sets field 31.
        QTest::newRow("at the frame") << qint64(400'000) << "31"
                                      << "40" << sent;
        // The robot reported 40 at 0.5 s, the value already sent, so the source stays Sent rather
        // than turning into Reported.
        QTest::newRow("the robot confirms it") << qint64(550'000) << "31"
                                               << "40" << sent;
        QTest::newRow("before the robot's report") << qint64(599'999) << "32"
                                                   << "0.5" << state;
        // The report of 0.7 at exactly 0.6 s differs from the 0.5 in effect, so it replaces both
        // the text and the source.
        QTest::newRow("the robot reports another") << qint64(600'000) << "32"
                                                   << "0.7" << reported;
        // The 0 is a filler: inEffect() returns before it compares the source when the text is
        // empty.
        QTest::newRow("never told") << qint64(1'000'000) << "33"
                                    << "" << 0;
    }
    void inEffect() {
        QFETCH(qint64, t);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(int, source);
        const auto r = Parse(kRun);
        const auto lines = station::review::InEffectAt(*r, t);
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const auto& l) { return l.key == key.toStdString(); });
        // A line must exist even for 33, which no row mentions: a parameter never told is listed
        // without a value, not left out.
        QVERIFY(line != lines.end());
        if (text.isEmpty()) {
            QVERIFY(!line->value.has_value());
            return;
        }
        QVERIFY(line->value.has_value());
        QCOMPARE(QString::fromStdString(line->value->text), text);
        QCOMPARE(int(line->value->source), source);
    }

    // What a first look plots: the changing fields before the constant
    // one, the most samples first among them, listed ascending. 04 changes
    // over 5 samples, 02 over 3, 05 over 2; 03 holds one value 10 times.
    void firstPlottedKeys_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("one") << 1 << QStringList{"04"};
        QTest::newRow("two") << 2 << QStringList{"02", "04"};
        QTest::newRow("three") << 3 << QStringList{"02", "04", "05"};
        // 03 has the most samples, 10, yet gets in only when all four are asked for, because its
        // value stays at 7.
        QTest::newRow("the constant last") << 4 << QStringList{"02", "03", "04", "05"};
        QTest::newRow("more than there are") << 9 << QStringList{"02", "03", "04", "05"};
    }
    void firstPlottedKeys() {
        QFETCH(int, count);
        QFETCH(QStringList, keys);
        std::string text = kHeader;
        // The index is written as the one decimal of the time, so n may be at most 10: an i of 10
        // would give 0.10, which is 0.1 s again.
        auto add = [&text](const char* key, int n, bool changes) {
            for (int i = 0; i < n; ++i)
                text += "0." + std::to_string(i) + ",rx," + key + "," +
                        std::to_string(changes ? i : 7) + ",ok\n";
        };
        add("02", 3, true);
        add("03", 10, false);
        add("04", 5, true);
        add("05", 2, true);
        // A time that goes back is taken as the last: only values and counts
        // matter here.
        const auto r = Parse(text);
        QStringList got;
        for (const std::string& k :
             station::review::FirstPlottedKeys(*r, static_cast<std::size_t>(count)))
            got << QString::fromStdString(k);
        QCOMPARE(got, keys);
    }

    // B's marker that answers A's: the same command code, nearest once
    // shifted, the earlier of two as near. B sends B1/40 at 1 s, A2/14 at
    // 2 s, B1/60 at 3 s and "hello" (no code) at 5 s.
    void answeringMarker_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("aTime");
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<int>("index"); // -1: none
        // From 2.9 s the B1 markers lie 1.9 s and 0.1 s away, so the one at 3 s, index 2, answers.
        QTest::newRow("nearest later") << "B1" << qint64(2'900'000) << qint64(0) << 2;
        // From 1.9 s they lie 0.9 s and 1.1 s away, so the earlier one is nearer on distance
        // alone.
        QTest::newRow("nearest earlier") << "B1" << qint64(1'900'000) << qint64(0) << 0;
        QTest::newRow("as near: the earlier") << "B1" << qint64(2'000'000) << qint64(0) << 0;
        // Shifted back 1.5 s, B's B1 frames fall at -0.5 s and 1.5 s.
        QTest::newRow("shifted") << "B1" << qint64(1'000'000) << qint64(-1'500'000) << 2;
        // B1/60 at 3 s is nearer to 4 s, but the code is matched before the distance is weighed.
        // The answer lies 2 s away.
        QTest::newRow("another code") << "A2" << qint64(4'000'000) << qint64(0) << 1;
        // An empty code matches a marker that has no code itself, here "hello" 5 s away, and not
        // just the nearest marker.
        QTest::newRow("no code") << "" << qint64(0) << qint64(0) << 3;
        QTest::newRow("a code B never sent") << "C3" << qint64(1'000'000) << qint64(0) << -1;
    }
    void answeringMarker() {
        QFETCH(QString, code);
        QFETCH(qint64, aTime);
        QFETCH(qint64, shift);
        QFETCH(int, index);
        station::dashboard::MarkerLog b;
        b.Add(1'000'000, "B1/40");
        b.Add(2'000'000, "A2/14");
        b.Add(3'000'000, "B1/60");
        b.Add(5'000'000, "hello");
        // The shift is added to B's times before they are compared with aTime, and the result is a
        // position in b in the order of the Add calls above.
        const auto got = station::review::AnsweringMarker(b, code.toStdString(), aTime, shift);
        QCOMPARE(got.has_value(), index >= 0);
        if (got)
            QCOMPARE(int(*got), index);
    }

    void loading_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qulonglong>("rows");
        QTest::addColumn<QString>("message"); // "" for none
        QTest::newRow("whole") << QByteArray::fromStdString(kRun) << 13ull << "";
        QTest::newRow("cut off") << QByteArray::fromStdString(kHeader +
                                                              "0.1,rx,02,1,ok\n0.2,rx,02,2")
                                 << 1ull << ":3: ";
        QTest::newRow("malformed at line 3")
            << QByteArray::fromStdString(kHeader +
                                         "0.1,rx,02,1,ok\n0.2,rx,02,2,bogus\n0.3,rx,02,3,ok\n")
            << 1ull << ":3: ";
        // With another header nothing is taken, not even the row below it, which would be valid
        // under the right one.
        QTest::newRow("wrong header") << QByteArray("time,dir\n0.1,rx,02,1,ok\n") << 0ull << ":1: ";
    }
    void loading() {
        QFETCH(QByteArray, text);
        QFETCH(qulonglong, rows);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const std::string path = Write(dir, "r.csv", text.toStdString());
        LoadControl control;
        const auto result = LoadRecording(path, control);
        QCOMPARE(result.recording->Rows(), std::uint64_t(rows));
        QVERIFY(!result.cancelled);
        QCOMPARE(control.size.load(), std::uint64_t(text.size()));
        QCOMPARE(control.bytesRead.load(), std::uint64_t(text.size()));
        const auto messages = result.Messages();
        if (message.isEmpty()) {
            QVERIFY(messages.empty());
        } else {
            QCOMPARE(messages.size(), std::size_t(1));
            // Just the path and line prefix is compared, so the wording after it can change
            // freely.
            QVERIFY2(QString::fromStdString(messages[0])
                         .startsWith(QString::fromStdString(path) + message),
                     messages[0].c_str());
        }
    }

    void noRegularFileIsAnErrorNamingIt() {
        QTemporaryDir dir;
        LoadControl control;
        const auto result = LoadRecording(dir.path().toStdString(), control);
        QVERIFY(result.error.has_value());
        QCOMPARE(result.error->line, std::size_t(0));
        QVERIFY(result.Messages().at(0).find(dir.path().toStdString()) != std::string::npos);
        QCOMPARE(result.recording->Rows(), std::uint64_t(0));
    }

    void cancelStopsEarlyKeepingWhatWasRead() {
        QTemporaryDir dir;
        std::string text = kHeader;
        // About 2.4 MB of text. It must be well beyond what the loader takes in before it looks at
        // the cancel flag; a short file could be read whole, and the checks for fewer rows and
        // bytes would fail.
        const int total = 100'000;
        for (int i = 0; i < total; ++i)
            text += std::to_string(i) + ".000000,rx,02," + std::to_string(i % 7) + ",ok\n";
        const std::string path = Write(dir, "big.csv", text);
        LoadControl control;
        // Set before the load starts, yet some rows are expected: the flag is honoured after a
        // first portion has been added, not before it.
        control.cancel = true;
        const auto result = LoadRecording(path, control);
        QVERIFY(result.cancelled);
        QVERIFY(result.recording->Rows() > 0);
        QVERIFY(result.recording->Rows() < std::uint64_t(total));
        QCOMPARE(result.recording->Find("02")->Size(), std::size_t(result.recording->Rows()));
        QVERIFY(control.bytesRead.load() < text.size());
    }

    // A marker keeps the start of its payload; the whole one is read again
    // from its row, also after the oldest markers were dropped.
    void markerPayloadReadAgainInFull() {
        QTemporaryDir dir;
        const std::string longPayload = "B1/" + std::string(500'000, 'q') + "\x01,\"end";
        std::string text = kHeader + "0.100000,rx,02,1,ok\n";
        station::session::AppendRow(text, 200'000, station::session::Direction::Tx, "", longPayload,
                                    station::session::RowStatus::Ok);
        const std::string first = text;
        const std::size_t total = station::dashboard::MarkerLog::kMaxMarkers + 5;
        for (std::size_t i = 1; i < total; ++i)
            station::session::AppendRow(text, 200'000 + station::dashboard::Micros(i),
                                        station::session::Direction::Tx, "A2", std::to_string(i),
                                        station::session::RowStatus::Ok);
        const std::string path = Write(dir, "m.csv", text);
        std::string error;
        {
            // The long one first, while it is still held.
            const std::string one = Write(dir, "one.csv", first);
            LoadControl control;
            const auto result = LoadRecording(one, control);
            QCOMPARE(result.recording->Markers().Size(), std::size_t(1));
            QVERIFY(!result.recording->Markers()[0].Whole());
            const auto place = result.recording->MarkerPlace(0);
            QVERIFY(place.has_value());
            QCOMPARE(place->line, std::size_t(3));
            const auto full = station::review::ReadMarkerPayload(one, *place, error);
            QVERIFY2(full.has_value(), error.c_str());
            QCOMPARE(*full, longPayload);
        }
        LoadControl control;
        const auto result = LoadRecording(path, control);
        const auto& markers = result.recording->Markers();
        QCOMPARE(markers.Size(), station::dashboard::MarkerLog::kMaxMarkers);
        QCOMPARE(markers.Dropped(), std::uint64_t(5));
        for (const std::size_t i : {std::size_t(0), markers.Size() - 1}) {
            const auto place = result.recording->MarkerPlace(i);
            QVERIFY(place.has_value());
            const auto full = station::review::ReadMarkerPayload(path, *place, error);
            QVERIFY2(full.has_value(), error.c_str());
            QCOMPARE(*full, markers[i].text);
        }
        QVERIFY(!result.recording->MarkerPlace(markers.Size()).has_value());
        // A place that holds no frame sent is said, naming the line.
        QVERIFY(!station::review::ReadMarkerPayload(path, {0, 0}, error).has_value());
        QVERIFY2(error.find(path) == 0, error.c_str());
    }

    // A load abandoned (its window closing) stops as a cancel does and
    // builds no levels for a result nobody reads.
    void abandonedLoadBuildsNoLevels() {
        QTemporaryDir dir;
        std::string text = kHeader;
        for (int i = 0; i < 100'000; ++i)
            text += std::to_string(i) + ".000000,rx,02," + std::to_string(i % 7) + ",ok\n";
        const std::string path = Write(dir, "big.csv", text);
        for (const bool abandon : {false, true}) {
            LoadControl control;
            control.cancel = true;
            control.abandon = abandon;
            const auto result = LoadRecording(path, control);
            QVERIFY(result.cancelled);
            QVERIFY(result.recording->Rows() > 0 && result.recording->Rows() < 100'000);
            QCOMPARE(result.recording->FindLevels("02") == nullptr, abandon);
        }
    }

    // The levels' build stops when told: the fields it finished keep levels
    // the same as an unstopped build's, those it did not reach are left out
    // (no samples, no levels) and counted; a stop never asked for changes
    // nothing.
    void levelsBuildStops_data() {
        QTest::addColumn<int>("stopAfter"); // looks at the stop; -1: never stops
        QTest::addColumn<int>("leftOut");
        QTest::newRow("never") << -1 << 0;
        QTest::newRow("at once") << 0 << 3;
        // 02's 200 k samples take four looks, its levels one more each.
        QTest::newRow("within the second field") << 40 << 2;
    }
    void levelsBuildStops() {
        QFETCH(int, stopAfter);
        QFETCH(int, leftOut);
        const char* keys[] = {"01", "02", "03"};
        auto make = [&] {
            auto r = std::make_unique<Recording>();
            SessionRow row;
            row.direction = station::session::Direction::Rx;
            for (int i = 0; i < 200'000; ++i)
                for (const char* key : keys) {
                    row.time = i * 1000;
                    row.key = key;
                    row.value = std::to_string((i * 7919 + key[1]) % 1000 - 500);
                    r->Add(row);
                }
            return r;
        };
        std::unique_ptr<Recording> whole = make(), stopped = make();
        QCOMPARE(whole->Finish(), std::size_t(0));
        int looks = 0;
        QCOMPARE(stopped->Finish([&] { return stopAfter >= 0 && looks++ >= stopAfter; }),
                 std::size_t(leftOut));
        QCOMPARE(stopped->Samples(), std::uint64_t(3 - leftOut) * 200'000);
        for (int k = 0; k < 3; ++k) {
            const bool kept = k < 3 - leftOut;
            QCOMPARE(stopped->Find(keys[k]) != nullptr, kept);
            QCOMPARE(stopped->FindLevels(keys[k]) != nullptr, kept);
            if (!kept)
                continue;
            const auto& a = *whole->FindLevels(keys[k]);
            const auto& b = *stopped->FindLevels(keys[k]);
            QCOMPARE(b.Finest(), a.Finest());
            for (Micros w = a.Finest(); w <= a.Finest() << 6; w <<= 1) {
                const auto& x = *a.At(w);
                const auto& y = *b.At(w);
                QCOMPARE(y.size(), x.size());
                for (std::size_t i = 0; i < x.size(); ++i)
                    QVERIFY(x[i].index == y[i].index && x[i].min == y[i].min &&
                            x[i].max == y[i].max && x[i].count == y[i].count &&
                            x[i].mean == y[i].mean);
            }
        }
        QCOMPARE(stopped->PlottableKeys().size(), std::size_t(3 - leftOut));
    }

    // Hostile times load in finite time and show the rest: the 90-byte
    // file that once spun the levels for ever, a time at the format's end,
    // and rows going back.
    void hostileTimesLoad_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qulonglong>("samples");
        QTest::addColumn<qlonglong>("end");
        QTest::addColumn<QString>("warning");
        QTest::newRow("2e11 s") << QByteArray::fromStdString(
                                       kHeader +
                                       "0.000000,rx,02,1,ok\n200000000000.000000,rx,02,2,ok\n")
                                << 1ull << 0ll << ":3: time 200000000000.000000 s is beyond";
        QTest::newRow("the format's end")
            << QByteArray::fromStdString(kHeader + "0,rx,02,1,ok\n999999999999.999999,rx,02,2,ok\n"
                                                   "1,rx,02,3,ok\n")
            << 2ull << 1'000'000ll << ":3: time 999999999999.999999 s is beyond";
        QTest::newRow("at the bound")
            << QByteArray::fromStdString(kHeader + "0,rx,02,1,ok\n1000000,rx,02,2,ok\n") << 2ull
            << 1'000'000'000'000ll << "";
        QTest::newRow("going back")
            << QByteArray::fromStdString(kHeader + "5,rx,02,1,ok\n1,rx,02,2,ok\n") << 2ull
            << 5'000'000ll << ":3: time 1.000000 s goes back";
    }
    void hostileTimesLoad() {
        QFETCH(QByteArray, text);
        QFETCH(qulonglong, samples);
        QFETCH(qlonglong, end);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const std::string path = Write(dir, "r.csv", text.toStdString());
        // On a thread of its own, so that a load that never ends fails here
        // (the bound is liveness, far above any real load of these rows).
        auto done = std::make_shared<std::promise<station::review::LoadResult>>();
        std::future<station::review::LoadResult> result = done->get_future();
        std::thread([done, path] {
            LoadControl control;
            done->set_value(LoadRecording(path, control));
        }).detach();
        QVERIFY2(result.wait_for(std::chrono::seconds(20)) == std::future_status::ready,
                 "the load did not end");
        const station::review::LoadResult r = result.get();
        QVERIFY(!r.error);
        QCOMPARE(r.recording->Samples(), std::uint64_t(samples));
        QCOMPARE(r.recording->End(), station::dashboard::Micros(end));
        // Every level the plots may ask for is there and finite in count.
        const station::dashboard::Levels* levels = r.recording->FindLevels("02");
        QVERIFY(levels != nullptr);
        QVERIFY(levels->At(levels->Finest()) != nullptr);
        const auto messages = r.Messages();
        if (warning.isEmpty()) {
            QVERIFY(messages.empty());
        } else {
            QCOMPARE(messages.size(), std::size_t(1));
            QVERIFY2(QString::fromStdString(messages[0])
                         .startsWith(QString::fromStdString(path) + warning),
                     messages[0].c_str());
        }
    }

    // The loader's warnings go through the translation it is given, the
    // values filled into the translated pattern.
    void warningsAreTranslated() {
        QTemporaryDir dir;
        const std::string path = Write(dir, "w.csv",
                                       kHeader + "5,rx,02,1,ok\n1,rx,02,2,ok\n0.5,rx,02,3,ok\n"
                                                 "2000000,rx,02,4,ok\n6,rx,02,5");
        LoadControl control;
        const auto shout = [](const char* context, const char* text) {
            return std::string(context) + "<" + text + ">";
        };
        const auto result = LoadRecording(path, control, nullptr, shout);
        QCOMPARE(result.warnings.size(), std::size_t(3));
        QCOMPARE(result.warnings[0].message,
                 "SessionReader<SessionReader<time 1.000000 s goes back before the 5.000000 s of "
                 "an earlier row; the row is taken at 5.000000 s> (and 1 later row like it)>"s);
        QCOMPARE(result.warnings[1].message,
                 "SessionReader<time 2000000 s is beyond the longest recording taken "
                 "(1000000.000000 s); the row is left out>"s);
        QCOMPARE(result.warnings[2].message,
                 "SessionReader<the last line has no line end (the recording was cut off?); it "
                 "is left out>"s);
    }

    // A recording cut off by a hard kill inside a scan's group: the scan
    // whose raw line was read is shown (the cut line is the threshold that
    // would have closed it).
    void cutRecordingKeepsItsLastScan() {
        QTemporaryDir dir;
        const std::string path = Write(
            dir, "cut.csv",
            kHeader + "0.010000,rx,71,\"1,2,3,\",ok\n0.010000,rx,78,2,ok\n"
                      "0.020000,rx,71,\"4,5,6,7,\",ok\n0.020000,rx,74,2,ok\n0.020000,rx,78,5");
        LoadControl control;
        station::ccd::RecordingHistory ccd;
        const auto result = LoadRecording(path, control, &ccd);
        QVERIFY(!result.error);
        QCOMPARE(result.warnings.size(), std::size_t(1)); // the cut line
        const station::ccd::History& rows = ccd.Rows();
        QCOMPARE(rows.Total(), std::uint64_t(2));
        const station::ccd::HistoryRow* last = rows.At(1);
        QVERIFY(last != nullptr);
        QCOMPARE(last->time, station::dashboard::Micros(20'000));
        QCOMPARE(int(last->rawCount), 4);
        QCOMPARE(int(last->raw[3]), 7);
        QCOMPARE(int(last->rising), 2);
    }

    // Rows near the line cap: a cancel is taken within a few of them, not
    // after thousands, and the bytes read move before the end.
    void cancelAmongLongRows() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("long.csv").toStdString();
        const int total = 64;
        {
            std::ofstream out(path, std::ios::binary);
            out << kHeader;
            const std::string payload(1000 * 1000, 'p');
            for (int i = 0; i < total; ++i)
                out << i << ".000000,tx,," << payload << ",ok\n";
        }
        LoadControl control;
        control.cancel = true;
        const auto result = LoadRecording(path, control);
        QVERIFY(result.cancelled);
        QVERIFY(result.recording->Rows() > 0);
        QVERIFY2(result.recording->Rows() <= 4, std::to_string(result.recording->Rows()).c_str());
        QVERIFY(control.bytesRead.load() > 0);
        QVERIFY(control.bytesRead.load() < control.size.load() / 8);
        // A marker keeps the start of its payload and the whole one's size.
        const auto& marker = result.recording->Markers()[0];
        QCOMPARE(marker.size, std::size_t(1000 * 1000));
        QVERIFY(marker.text.size() <= station::dashboard::MarkerLog::kMaxText);
        QVERIFY(!marker.Whole());
        QCOMPARE(marker.text, std::string(marker.text.size(), 'p'));
    }

    // A step from 0 to 1 at the marker (1 s), 100 samples a second, a 1 s
    // window: the next marker (1.5 s) ends the after-window when it has the
    // same code, otherwise not.
    void measureAtMarker_data() {
        QTest::addColumn<QString>("second"); // the payload of the marker at 1.5 s
        QTest::addColumn<bool>("cut");
        QTest::addColumn<qint64>("afterEnd");
        QTest::newRow("same code") << "B1/60" << true << qint64(1'500'000);
        QTest::newRow("another code") << "A2/14" << false << qint64(1'000'000 + 1'000'000);
        QTest::newRow("no code") << "hello" << false << qint64(1'000'000 + 1'000'000);
    }
    void measureAtMarker() {
        QFETCH(QString, second);
        QFETCH(bool, cut);
        QFETCH(qint64, afterEnd);
        station::dashboard::Series s(std::numeric_limits<qint64>::max() / 2);
        // Samples run from 0 to 6 s. The one at exactly 1 s is already 1.0, so the means of
        // exactly 0 and 1 below also check that the marker's own sample belongs to the
        // after-window and not to the one before.
        for (int i = 0; i <= 600; ++i)
            s.Add(i * 10'000, i >= 100 ? 1.0 : 0.0);
        station::dashboard::MarkerLog markers;
        markers.Add(1'000'000, "B1/40");
        markers.Add(1'500'000, second.toStdString());
        const auto r = station::review::MeasureAtMarker(s, markers, 0, 1'000'000);
        QCOMPARE(r.cut, cut);
        QCOMPARE(r.afterEnd, afterEnd);
        QVERIFY(r.before.mean.Ok() && r.after.mean.Ok());
        QCOMPARE(*r.before.mean.value, 0.0);
        QCOMPARE(*r.after.mean.value, 1.0);
        // The markers have indexes 0 and 1, so index 2 is out of range and must throw.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 station::review::MeasureAtMarker(s, markers, 2, 3'000'000));
    }

    void differencesAtAlignedMarkers() {
        const auto a = Parse(kHeader + "0.0,state,31,25,ok\n0.0,state,32,0.5,ok\n"
                                       "0.0,state,33,1,ok\n1.0,tx,B1,40,ok\n");
        const auto b = Parse(kHeader + "0.0,state,31,25,ok\n0.0,state,32,0.5,ok\n"
                                       "2.0,tx,B1,60,ok\n");
        // Each run is looked at on its own clock, at its own marker, where the frame sent is
        // already in effect. So 31 is 40 against 60; 32 is 0.5 in both and left out; 33 is known
        // in A alone, which counts as a difference with b empty.
        const auto d = station::review::ParamDifferences(*a, 1'000'000, *b, 2'000'000);
        QCOMPARE(d.size(), std::size_t(2));
        QCOMPARE(d[0].key, std::string("31"));
        QCOMPARE(d[0].code, std::string("B1"));
        QCOMPARE(d[0].a->text, std::string("40"));
        QCOMPARE(d[0].b->text, std::string("60"));
        QCOMPARE(d[1].key, std::string("33"));
        QCOMPARE(d[1].a->text, std::string("1"));
        QVERIFY(!d[1].b.has_value());
        // Before B's frame, only 33 differs.
        QCOMPARE(station::review::ParamDifferences(*a, 0, *b, 1'999'999).size(), std::size_t(1));
        // Aligned at the two markers, B's times move onto A's.
        QCOMPARE(station::review::AlignShift(1'000'000, 2'000'000), qint64(-1'000'000));
        // With one marker missing there is nothing to align, and the shift is zero. The sign above
        // matches AnsweringMarker's shift: 2 s in B plus -1 s lands on A's 1 s.
        QCOMPARE(station::review::AlignShift(std::nullopt, 2'000'000), qint64(0));
    }

    // The exports' texts, against what a reader of them expects.
    void comparisonTitle_data() {
        QTest::addColumn<QString>("nameB");
        QTest::addColumn<int>("differences");
        QTest::addColumn<QString>("title");
        QTest::newRow("one run") << QString() << 0 << QString("A: a.csv");
        QTest::newRow("two runs alike") << "b.csv" << 0 << QString("A: a.csv · B: b.csv");
        QTest::newRow("gains apart")
            << "b.csv" << 2 << QString("A: a.csv · B: b.csv — B1 25 / 40, C1 – / 0.15");
        QTest::newRow("more than shown")
            << "b.csv" << 3 << QString("A: a.csv · B: b.csv — B1 25 / 40, C1 – / 0.15, …");
    }
    void comparisonTitle() {
        QFETCH(QString, nameB);
        QFETCH(int, differences);
        QFETCH(QString, title);
        using station::review::ParamDifference;
        using station::review::ParamEvent;
        std::vector<ParamDifference> all = {
            {"31", "B1", "angle P", ParamEvent{0, {}, "25"}, ParamEvent{0, {}, "40"}},
            {"41", "C1", "speed P", std::nullopt, ParamEvent{0, {}, "0.15"}},
            {"42", "C2", "speed I", ParamEvent{0, {}, "1"}, ParamEvent{0, {}, "2"}},
        };
        all.resize(std::size_t(differences));
        QCOMPARE(QString::fromStdString(
                     station::review::ComparisonTitle("a.csv", nameB.toStdString(), all, 2)),
                 title);
    }
    void tableText() {
        using station::review::TableFormat;
        const std::vector<std::vector<std::string>> rows = {
            {"marker", "mean after", "note"},
            {"A at 2.000 s B1/40", "1", "rise, overshoot"},
            {"say \"hi\"", "line\nbreak", "tab\there"},
        };
        QCOMPARE(QString::fromStdString(station::review::TableText(rows, TableFormat::Csv)),
                 QString("marker,mean after,note\n"
                         "A at 2.000 s B1/40,1,\"rise, overshoot\"\n"
                         "\"say \"\"hi\"\"\",\"line\nbreak\",tab\there\n"));
        QCOMPARE(QString::fromStdString(station::review::TableText(rows, TableFormat::Tsv)),
                 QString("marker\tmean after\tnote\n"
                         "A at 2.000 s B1/40\t1\trise, overshoot\n"
                         "say \"hi\"\tline break\ttab here\n"));
    }
};

// No application object is created, so tests added here must not need one. The moc include has to
// follow because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestReviewCore)
#include "tst_review_core.moc"
