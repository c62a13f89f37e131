// The CCD history without a window: its ring of rows, the rows built from
// the tap's CCD values or from a recording's rows, their pixels, the
// decimation for drawing and the image of a time range.
#include "ccd/ccd_history.h"
#include "notice/notice_channel.h"
#include "session/session_tap.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

using namespace station::ccd;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// Offers the values and waits until the feed's worker has read them.
void Feed(HistoryFeed& feed, const Values& values, Micros time = 0) {
    for (const auto& [key, value] : values)
        feed.Offer(key, value, time);
    feed.Sync();
}

// Three short scans written out by hand. The floor is bright (1), the line
// dark (0): in the first the line covers samples 3 to 5, the second sees no
// line (its edges are the last ones seen), the third sees it at 1 to 2.
const Values kFound = {{"71", "4095,2730,0,0,0,1365,5000,-3,"},
                       {"72", "1,1,0,0,0,1,1,1,"},
                       {"73", "1,1,0,0,0,1,1,1,"},
                       {"74", "5"},
                       {"75", "3"},
                       {"76", "4"},
                       {"77", "0"},
                       {"78", "2048"}};
const Values kLost = {{"71", "4095,2730,0,4095,"},
                      {"72", "1,1,0,1,"},
                      {"73", "1,1,1,1,"},
                      {"74", "5"},
                      {"75", "3"},
                      {"76", "4"},
                      {"78", "1000"}};
const Values kEdgeOfView = {{"71", "0,0,4095,"}, {"72", "0,1,1,"}, {"73", "0,0,1,"},
                            {"74", "200"},       {"75", "-7"},     {"78", "99999"}};

using station::session::Direction;
using station::session::RowStatus;
using station::session::SessionRow;

// The values as a recording holds them: rx rows at `time`, between rows
// that must not count (a frame sent with a CCD key, a rejected line, a
// field's text shown).
void Record(std::vector<SessionRow>& rows, const Values& values, Micros time) {
    rows.push_back({time, Direction::Tx, RowStatus::Ok, "71", "9,9,9,"});
    for (const auto& [key, value] : values) {
        rows.push_back({time, Direction::Rx, RowStatus::Ok, key, value});
        rows.push_back({time, Direction::State, RowStatus::Ok, key, "1,"});
    }
    rows.push_back({time, Direction::Rx, RowStatus::Rejected, "", "71/5,5,"});
}

HistoryRow RowWithLevel(std::uint16_t level, bool lost = false) {
    HistoryRow row;
    row.rawCount = 1;
    row.raw[0] = level;
    row.lineLost = lost;
    return row;
}

} // namespace

class TestCcdHistory : public QObject {
    Q_OBJECT

private slots:
    // The ring keeps the newest rows up to its bound, numbered in order.
    void ringWrapsAtItsBound() {
        History h(3);
        for (int i = 0; i < 5; ++i) {
            HistoryRow row;
            row.time = 100 + i;
            h.Push(row);
        }
        QCOMPARE(h.Size(), std::size_t{3});
        QCOMPARE(h.Total(), std::uint64_t{5});
        QCOMPARE(h.First(), std::uint64_t{2});
        QVERIFY(h.At(0) == nullptr);
        QVERIFY(h.At(1) == nullptr);
        QVERIFY(h.At(5) == nullptr);
        for (std::uint64_t n = 2; n < 5; ++n) {
            QVERIFY(h.At(n) != nullptr);
            QCOMPARE(h.At(n)->time, Micros(100 + n));
        }
        h.Clear();
        QCOMPARE(h.Size(), std::size_t{0});
        QVERIFY(h.At(0) == nullptr);
    }

    // The pixels of the three scans: grey per column, the dots, the tint of
    // the row without a line, samples the list did not hold.
    void knownPixels_data() {
        QTest::addColumn<int>("scan");
        QTest::addColumn<int>("layer");
        QTest::addColumn<int>("column");
        QTest::addColumn<uint>("pixel");
        QTest::addColumn<bool>("recorded");
        const int raw = int(HistoryLayer::Raw), bin = int(HistoryLayer::Binary),
                  deg = int(HistoryLayer::Deglitched);
        const struct {
            const char* name;
            int scan, layer, column;
            uint pixel;
        } rows[] = {
            {"found, 4095 is white", 0, raw, 0, 0xffffffffu},
            {"found, 2730 is grey 170", 0, raw, 1, 0xffaaaaaau},
            {"found, falling edge dot at 3", 0, raw, 2, 0xff00c000u},
            {"found, centre dot at 4", 0, raw, 3, 0xffff0000u},
            {"found, rising edge dot at 5", 0, raw, 4, 0xff0060ffu},
            {"found, 1365 is grey 85", 0, raw, 5, 0xff555555u},
            {"found, 5000 clamps to white", 0, raw, 6, 0xffffffffu},
            {"found, -3 clamps to black", 0, raw, 7, 0xff000000u},
            {"found, no ninth sample", 0, raw, 8, 0xff283040u},
            {"found, no last sample", 0, raw, 127, 0xff283040u},
            {"found, binarised 1 is white", 0, bin, 1, 0xffffffffu},
            {"found, binarised 1 at the end is white", 0, bin, 7, 0xffffffffu},
            {"found, dots on the binarised too", 0, bin, 3, 0xffff0000u},
            {"lost, white tinted", 1, raw, 0, 0xffffff7fu},
            {"lost, grey 170 tinted", 1, raw, 1, 0xffd5d555u},
            {"lost, the kept falling edge", 1, raw, 2, 0xff00c000u},
            {"lost, the kept centre beyond the list", 1, raw, 3, 0xffff0000u},
            {"lost, the kept rising edge beyond the list", 1, raw, 4, 0xff0060ffu},
            {"lost, no sample stays untinted", 1, raw, 5, 0xff283040u},
            {"lost, deglitched white tinted", 1, deg, 0, 0xffffff7fu},
            {"edge, rising 200 clamps to 128", 2, raw, 127, 0xff0060ffu},
            {"edge, falling -7 clamps to 1", 2, raw, 0, 0xff00c000u},
            {"edge, 4095 white", 2, raw, 2, 0xffffffffu},
            {"edge, deglitched 0 black", 2, deg, 1, 0xff000000u},
            {"edge, binarised 1 white", 2, bin, 1, 0xffffffffu},
        };
        // The same scans live (through the tap's feed) and from a recording.
        for (const bool recorded : {false, true})
            for (const auto& r : rows)
                QTest::addRow("%s, %s", r.name, recorded ? "recorded" : "live")
                    << r.scan << r.layer << r.column << r.pixel << recorded;
    }
    void knownPixels() {
        QFETCH(int, scan);
        QFETCH(int, layer);
        QFETCH(int, column);
        QFETCH(uint, pixel);
        QFETCH(bool, recorded);
        HistoryFeed feed;
        RecordingHistory recording;
        if (recorded) {
            std::vector<SessionRow> rows;
            Record(rows, kFound, 10);
            Record(rows, kLost, 20);
            Record(rows, kEdgeOfView, 30);
            for (const SessionRow& row : rows)
                recording.Add(row);
            recording.Finish();
        } else {
            Feed(feed, kFound, 10);
            Feed(feed, kLost, 20);
            Feed(feed, kEdgeOfView, 30);
        }
        const History& h = recorded ? recording.Rows() : feed.Rows();
        QCOMPARE(h.Total(), std::uint64_t{3});
        QCOMPARE(recorded ? recording.Malformed() : feed.Malformed(), std::uint64_t{0});
        QCOMPARE(h.At(std::uint64_t(scan))->time, Micros(10 * (scan + 1)));
        std::array<Rgb, kSampleCount> out{};
        QVERIFY(RenderGroup(h, std::uint64_t(scan), 1, HistoryLayer(layer), out.data()));
        QCOMPARE(uint(out[std::size_t(column)]), pixel);
    }

    // A recording: a malformed value skips its row and is counted; a scan
    // the recording ends in (no threshold yet) is kept; a recording without
    // CCD rows makes no rows.
    void recordingRows_data() {
        QTest::addColumn<QStringList>("sequence"); // "key=value", one rx row each
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("malformed");
        QTest::addColumn<int>("lastCount"); // samples of the last row
        QTest::newRow("a malformed raw line between two scans")
            << QStringList{"71=1,2,", "78=5", "71=1,x,", "78=5", "71=3,", "78=5"} << 2 << 1 << 1;
        QTest::newRow("a malformed edge")
            << QStringList{"71=1,2,", "74=left", "78=5", "71=3,"} << 1 << 1 << 1;
        QTest::newRow("ends inside a scan")
            << QStringList{"71=1,2,", "78=5", "71=1,2,3,", "74=2"} << 2 << 0 << 3;
        QTest::newRow("no CCD keys") << QStringList{"10=1,2,", "70=5,", "79=1,"} << 0 << 0 << 0;
    }
    void recordingRows() {
        QFETCH(QStringList, sequence);
        QFETCH(int, rows);
        QFETCH(int, malformed);
        QFETCH(int, lastCount);
        RecordingHistory recording(8);
        Micros t = 1000;
        for (const QString& kv : sequence) {
            const qsizetype eq = kv.indexOf('=');
            recording.Add({t += 10, Direction::Rx, RowStatus::Ok, kv.left(eq).toStdString(),
                           kv.mid(eq + 1).toStdString()});
        }
        recording.Finish();
        const History& h = recording.Rows();
        QCOMPARE(h.Total(), std::uint64_t(rows));
        QCOMPARE(recording.Malformed(), std::uint64_t(malformed));
        if (rows > 0)
            QCOMPARE(int(h.At(h.Total() - 1)->rawCount), lastCount);
    }

    // Rows by time: the first held at or after a time.
    void firstRowFrom_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<qint64>("row");
        // Rows 0 to 4 at 100, 200, 200, 250, 900.
        QTest::newRow("before all") << 10 << qint64(0) << qint64(0);
        QTest::newRow("at the first") << 10 << qint64(100) << qint64(0);
        QTest::newRow("between") << 10 << qint64(101) << qint64(1);
        QTest::newRow("the first of equal times") << 10 << qint64(200) << qint64(1);
        QTest::newRow("at the last") << 10 << qint64(900) << qint64(4);
        QTest::newRow("after all") << 10 << qint64(901) << qint64(5);
        QTest::newRow("evicted rows are not held") << 3 << qint64(0) << qint64(2);
    }
    void firstRowFrom() {
        QFETCH(int, capacity);
        QFETCH(qint64, time);
        QFETCH(qint64, row);
        History h(static_cast<std::size_t>(capacity));
        for (const Micros t : {100, 200, 200, 250, 900}) {
            HistoryRow r;
            r.time = t;
            h.Push(r);
        }
        QCOMPARE(qint64(FirstRowFrom(h, time)), row);
    }

    // The pixel row of a time: row y covers (hi - span * (y + 1) / height,
    // hi - span * y / height], the quotients rounded down.
    void timeRangeRow_data() {
        QTest::addColumn<qint64>("lo");
        QTest::addColumn<qint64>("hi");
        QTest::addColumn<int>("height");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<int>("row");
        QTest::newRow("the top holds hi") << qint64(0) << qint64(1000) << 10 << qint64(1000) << 0;
        QTest::newRow("above hi") << qint64(0) << qint64(1000) << 10 << qint64(1001) << -1;
        QTest::newRow("lo is outside") << qint64(0) << qint64(1000) << 10 << qint64(0) << -1;
        QTest::newRow("just above lo") << qint64(0) << qint64(1000) << 10 << qint64(1) << 9;
        QTest::newRow("an edge belongs below")
            << qint64(0) << qint64(1000) << 10 << qint64(900) << 1;
        QTest::newRow("just above an edge") << qint64(0) << qint64(1000) << 10 << qint64(901) << 0;
        // Edges 10, 7, 4, 0 (10 - 3, 10 - 6, 10 - 10).
        QTest::newRow("uneven: 8") << qint64(0) << qint64(10) << 3 << qint64(8) << 0;
        QTest::newRow("uneven: 7") << qint64(0) << qint64(10) << 3 << qint64(7) << 1;
        QTest::newRow("uneven: 5") << qint64(0) << qint64(10) << 3 << qint64(5) << 1;
        QTest::newRow("uneven: 4") << qint64(0) << qint64(10) << 3 << qint64(4) << 2;
        QTest::newRow("negative times (before a station's start)")
            << qint64(-2000) << qint64(-1000) << 4 << qint64(-1400) << 1;
        QTest::newRow("empty range") << qint64(5) << qint64(5) << 4 << qint64(5) << -1;
    }
    void timeRangeRow() {
        QFETCH(qint64, lo);
        QFETCH(qint64, hi);
        QFETCH(int, height);
        QFETCH(qint64, time);
        QFETCH(int, row);
        QCOMPARE(TimeRangeRow(lo, hi, height, time), row);
    }

    // The image of a time range: each pixel row shows the last scan of its
    // span, tinted when any of them lost the line; a span without a scan
    // shows the one in effect if it came within the hold, else none.
    void timeRangeImage_data() {
        QTest::addColumn<qint64>("lo");
        QTest::addColumn<qint64>("hi");
        QTest::addColumn<int>("height");
        QTest::addColumn<qint64>("hold");
        QTest::addColumn<QList<uint>>("pixels"); // column 0, top to bottom
        QTest::addColumn<int>("drawn");
        // Rows at 100 (level 0, lost), 200 (1365), 250 (2730), 900 (4095).
        const uint none = 0xff101418u, white = 0xffffffffu, g170 = 0xffaaaaaau, g85 = 0xff555555u;
        const uint g170lost = 0xffd5d555u; // 170 / 2 + 128, 170 / 2
        const uint blackLost = 0xff808000u;
        const qint64 noHold = 0;
        QTest::newRow("ten rows of 100")
            << qint64(0) << qint64(1000) << 10 << noHold
            << QList<uint>{none, white, none, none, none, none, none, g170, g85, blackLost} << 4;
        QTest::newRow("four rows: three scans share the last, tinted by the first")
            << qint64(0) << qint64(1000) << 4 << noHold << QList<uint>{white, none, none, g170lost}
            << 2;
        QTest::newRow("zoomed in on 200 to 250")
            << qint64(150) << qint64(250) << 2 << noHold << QList<uint>{g170, g85} << 2;
        QTest::newRow("before the first scan") << qint64(-500) << qint64(100) << 3 << noHold
                                               << QList<uint>{blackLost, none, none} << 1;
        QTest::newRow("after the last scan")
            << qint64(900) << qint64(2000) << 2 << noHold << QList<uint>{none, none} << 0;
        // Held for 150: a span ending at most 150 after a scan shows it.
        QTest::newRow("ten rows, held")
            << qint64(0) << qint64(1000) << 10 << qint64(150)
            << QList<uint>{white, white, none, none, none, none, g170, g170, g85, blackLost} << 6;
        // The held scan's own tint; a scan before the span does not tint it.
        QTest::newRow("a held scan that lost the line")
            << qint64(0) << qint64(200) << 4 << qint64(100)
            << QList<uint>{g85, blackLost, blackLost, none} << 3;
    }
    void timeRangeImage() {
        QFETCH(qint64, lo);
        QFETCH(qint64, hi);
        QFETCH(int, height);
        QFETCH(qint64, hold);
        QFETCH(QList<uint>, pixels);
        QFETCH(int, drawn);
        History h;
        const std::pair<Micros, std::uint16_t> scans[] = {
            {100, 0}, {200, 1365}, {250, 2730}, {900, 4095}};
        for (const auto& [t, level] : scans) {
            HistoryRow r = RowWithLevel(level, t == 100);
            r.time = t;
            h.Push(r);
        }
        std::vector<Rgb> image(std::size_t(height) * kSampleCount, 0);
        QCOMPARE(RenderTimeRange(h, lo, hi, height, HistoryLayer::Raw, hold, image.data()), drawn);
        QCOMPARE(int(pixels.size()), height);
        for (int y = 0; y < height; ++y)
            QCOMPARE(uint(image[std::size_t(y) * kSampleCount]), pixels[y]);
    }

    // What a row holds besides its pixels: its time, threshold, and whether
    // the robot found the line.
    void rowFields() {
        HistoryFeed feed;
        Feed(feed, kFound, 10);
        Feed(feed, kLost, 20);
        Feed(feed, kEdgeOfView, 30);
        const History& h = feed.Rows();
        QCOMPARE(h.At(0)->time, Micros(10));
        QCOMPARE(h.At(0)->threshold, std::int16_t(2048));
        QCOMPARE(h.At(2)->threshold, std::int16_t(4095));
        QCOMPARE(h.At(2)->centre, std::int16_t(0)); // not reported in that scan
        QCOMPARE(h.At(0)->rawCount, std::uint8_t(8));
        QCOMPARE(h.At(1)->lineLost, true);
        QCOMPARE(h.At(0)->lineLost, false);
        QCOMPARE(h.At(2)->lineLost, false);
    }

    // A burst of scans offered with no wait between them reaches the rows
    // whole and in order: many hand-overs, refreshes at odd points, values
    // of every length (not a multiple of any word size, empty, and one
    // longer than a whole hand-over), each row against the numbers it was
    // made from.
    void burstKeepsEveryScanInOrder() {
        struct Scan {
            std::vector<int> levels; // as sent, some past full scale
            std::string bits;        // '0'/'1' per sample of 72 and 73
            int rising, threshold;
        };
        std::uint32_t seed = 12345;
        auto next = [&seed](std::uint32_t bound) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % bound;
        };
        constexpr int kScans = 3000;
        std::vector<Scan> scans;
        HistoryFeed feed;
        for (int n = 0; n < kScans; ++n) {
            Scan scan;
            const int count = n == 0 ? 0 : 1 + int(next(128));
            std::string raw, bits;
            for (int i = 0; i < count; ++i) {
                scan.levels.push_back(int(next(4200)));
                raw += std::to_string(scan.levels.back()) + ",";
                scan.bits += next(2) != 0 ? '1' : '0';
                bits += std::string(1, scan.bits.back()) + ",";
            }
            if (n == kScans / 2) // past a whole hand-over; samples past 128 are not kept
                for (std::size_t i = 0; raw.size() < HistoryFeed::kHandBytes * 2; ++i)
                    raw += std::to_string(i % 10) + ",";
            scan.rising = 1 + int(next(128));
            scan.threshold = int(next(4095));
            feed.Offer("71", raw, Micros{n} * 1000);
            feed.Offer("72", bits, Micros{n} * 1000 + 1);
            feed.Offer("73", bits, Micros{n} * 1000 + 2);
            feed.Offer("74", std::to_string(scan.rising), Micros{n} * 1000 + 3);
            feed.Offer("78", std::to_string(scan.threshold), Micros{n} * 1000 + 4);
            if (n % 97 == 0)
                feed.Flush(); // the window's refresh, mid-stream
            scans.push_back(std::move(scan));
        }
        feed.Sync();
        const auto lock = feed.Lock();
        const History& h = feed.Rows();
        QCOMPARE(h.Total(), std::uint64_t{kScans});
        QCOMPARE(feed.Malformed(), std::uint64_t{0});
        for (int n = 0; n < kScans; ++n) {
            const HistoryRow& row = *h.At(std::uint64_t(n));
            const Scan& scan = scans[std::size_t(n)];
            QCOMPARE(row.time, Micros{n} * 1000);
            const int count = n == kScans / 2 ? 128 : int(scan.levels.size());
            QCOMPARE(int(row.rawCount), count);
            QCOMPARE(int(row.binaryCount), int(scan.levels.size()));
            QCOMPARE(int(row.deglitchedCount), int(scan.levels.size()));
            const int sent = int(scan.levels.size());
            for (int i = 0; i < count; ++i) {
                // The long line goes on with the digits it was made of.
                const int level =
                    i < sent ? std::min(scan.levels[std::size_t(i)], 4095) : (i - sent) % 10;
                QCOMPARE(int(row.raw[std::size_t(i)]), level);
            }
            for (int i = 0; i < sent; ++i) {
                QCOMPARE(row.binary[std::size_t(i)], scan.bits[std::size_t(i)] == '1');
                QCOMPARE(row.deglitched[std::size_t(i)], scan.bits[std::size_t(i)] == '1');
            }
            QCOMPARE(int(row.rising), scan.rising);
            QCOMPARE(int(row.threshold), scan.threshold);
        }
    }

    // No line: the deglitched line (or, without one, the binarised) holds a
    // single value from end to end.
    void lostLine_data() {
        QTest::addColumn<QString>("binary");
        QTest::addColumn<QString>("deglitched");
        QTest::addColumn<bool>("lost");
        QTest::newRow("all floor") << "1,1,1,"
                                   << "1,1,1," << true;
        QTest::newRow("all line") << "0,0,0,"
                                  << "0,0,0," << true;
        QTest::newRow("a line") << "1,0,1,"
                                << "1,0,1," << false;
        QTest::newRow("a glitch removed") << "1,0,1,"
                                          << "1,1,1," << true;
        QTest::newRow("binarised only, uniform") << "1,1,1,"
                                                 << "" << true;
        QTest::newRow("binarised only, a line") << "1,0,1,"
                                                << "" << false;
        QTest::newRow("neither") << ""
                                 << "" << false;
    }
    void lostLine() {
        QFETCH(QString, binary);
        QFETCH(QString, deglitched);
        QFETCH(bool, lost);
        HistoryFeed feed;
        Feed(feed, {{"71", "1,2,3,"},
                    {"72", binary.toStdString()},
                    {"73", deglitched.toStdString()},
                    {"78", "5"}});
        QCOMPARE(feed.Rows().Total(), std::uint64_t{1});
        QCOMPARE(feed.Rows().At(0)->lineLost, lost);
    }

    // How values make rows: 78 closes a row, a raw line closes the open one,
    // values without an open row are ignored, other keys change nothing.
    void rowsFromValues_data() {
        QTest::addColumn<QStringList>("sequence"); // "key=value"
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("firstCount"); // samples of the first row
        QTest::newRow("one group") << QStringList{"71=1,2,", "72=1,0,", "78=7"} << 1 << 2;
        QTest::newRow("raw lines without 78")
            << QStringList{"71=1,2,3,", "74=2", "71=4,"} << 1 << 3;
        QTest::newRow("then 78 closes the second")
            << QStringList{"71=1,2,3,", "71=4,", "78=1"} << 2 << 3;
        QTest::newRow("values before any raw line")
            << QStringList{"72=1,", "74=3", "78=9"} << 0 << 0;
        QTest::newRow("other keys") << QStringList{"70=1,", "79=1,", "95=4", "01=2"} << 0 << 0;
        QTest::newRow("surplus and a trailing piece")
            << QStringList{QStringLiteral("71=") + QString("1,").repeated(130), "78=1"} << 1 << 128;
        QTest::newRow("no comma, no sample") << QStringList{"71=100", "78=1"} << 1 << 0;
        QTest::newRow("empty threshold still closes") << QStringList{"71=1,", "78="} << 1 << 1;
    }
    void rowsFromValues() {
        QFETCH(QStringList, sequence);
        QFETCH(int, rows);
        QFETCH(int, firstCount);
        HistoryFeed feed;
        for (const QString& kv : sequence) {
            const qsizetype eq = kv.indexOf('=');
            feed.Offer(kv.left(eq).toStdString(), kv.mid(eq + 1).toStdString(), 0);
        }
        feed.Sync();
        QCOMPARE(feed.Rows().Total(), std::uint64_t(rows));
        QCOMPARE(feed.Malformed(), std::uint64_t{0});
        if (rows > 0)
            QCOMPARE(int(feed.Rows().At(0)->rawCount), firstCount);
    }

    // A malformed value skips its row and is counted; the rows around it
    // are kept; the first one is told by one notice.
    void malformedValueSkipsItsRow_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("71 item abc") << "71"
                                     << "12,abc,7,";
        QTest::newRow("71 empty item") << "71"
                                       << "12,,7,";
        QTest::newRow("71 leading comma") << "71"
                                          << ",12,";
        QTest::newRow("71 beyond 32 bits") << "71"
                                           << "12,9999999999,";
        QTest::newRow("71 digits then text") << "71"
                                             << "12,34x,";
        QTest::newRow("73 item x") << "73"
                                   << "1,x,";
        QTest::newRow("74 text") << "74"
                                 << "left";
        QTest::newRow("76 blanks") << "76"
                                   << "  ";
        QTest::newRow("78 beyond 32 bits") << "78"
                                           << "4294967296";
    }
    void malformedValueSkipsItsRow() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        station::notice::NoticeChannel notices;
        int told = 0;
        notices.AddSink([&](std::string_view topic, std::string_view) {
            QCOMPARE(topic, kHistoryNoticeTopic);
            ++told;
        });
        HistoryFeed feed;
        feed.SetNotices(&notices);
        for (int round = 0; round < 2; ++round) {
            Feed(feed, kFound, 1);
            Values bad = {{"71", "1,2,3,"}, {"73", "1,0,1,"}, {"78", "9"}};
            if (key == "71")
                bad[0].second = value.toStdString();
            else if (key == "73")
                bad[1].second = value.toStdString();
            else if (key == "78")
                bad[2].second = value.toStdString();
            else
                bad.insert(bad.begin() + 2, {key.toStdString(), value.toStdString()});
            Feed(feed, bad, 2);
        }
        Feed(feed, kFound, 3);
        QCOMPARE(feed.Malformed(), std::uint64_t{2});
        QCOMPARE(feed.Rows().Total(), std::uint64_t{3});
        for (std::uint64_t n = 0; n < 3; ++n)
            QCOMPARE(feed.Rows().At(n)->rawCount, std::uint8_t(8)); // only the good scans
        QCOMPARE(told, 1);
    }

    // Sample items convert as the CCD window converts them: hexadecimal,
    // signs, leading blanks and zeros; out-of-range levels are clamped.
    void itemsConvertAsTheCcdWindowDoes() {
        HistoryFeed feed;
        Feed(feed, {{"71", "$10,0x1F,-5, +7,0123,4096,000000004095,2147483647,12"}, {"78", "1"}});
        const HistoryRow& row = *feed.Rows().At(0);
        QCOMPARE(int(row.rawCount), 8);
        const int want[] = {16, 31, 0, 7, 123, 4095, 4095, 4095};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(int(row.raw[std::size_t(i)]), want[i]);
        // Binarised levels above 1 count as 1, below 0 as 0.
        Feed(feed, {{"71", "1,"}, {"72", "1,0,2,-1,0x1,10, 0,1"}, {"78", "1"}});
        const HistoryRow& bits = *feed.Rows().At(1);
        QCOMPARE(int(bits.binaryCount), 7);
        QCOMPARE(QString::fromStdString(bits.binary.to_string().substr(128 - 7)),
                 QString("0110101")); // sample 1 is the lowest bit
        QCOMPARE(feed.Malformed(), std::uint64_t{0});
    }

    // Through the real tap: Received events build rows at the tap's time;
    // other events change nothing.
    void fedByTheTap() {
        station::session::SessionTap tap;
        HistoryFeed feed;
        feed.Attach(tap);
        feed.Attach(tap); // once only: a second subscription would double rows
        tap.Sent("71,2,");
        for (const auto& [key, value] : kFound)
            tap.Received(key, value);
        feed.Sync();
        QCOMPARE(feed.Rows().Total(), std::uint64_t{1});
        QVERIFY(feed.Rows().At(0)->time >= 0);
        QVERIFY(feed.Rows().At(0)->time <= tap.Now());
        QVERIFY(feed.Changes() > 0);
    }

    // Decimation: each image row shows the newest row of its group, tinted
    // when any row of the group lost the line; groups no longer (or not
    // yet) held show no scan.
    void decimation_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("perRow");
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("held");
        QTest::addColumn<uint>("pixel");
        // Ten rows; row n has level n * 455 (grey round(n * 455 * 255 /
        // 4095) = round(n * 28.33)), and row 1 lost the line.
        QTest::newRow("group 0 of 4: row 3, tinted by row 1")
            << 100 << 4 << 0 << true << 0xffaaaa2au; // grey 85 tinted: 170, 170, 42
        QTest::newRow("group 1 of 4: row 7, not tinted") << 100 << 4 << 1 << true << 0xffc6c6c6u;
        QTest::newRow("group 2 of 4: rows 8 and 9 so far: row 9")
            << 100 << 4 << 2 << true << 0xffffffffu;
        QTest::newRow("group 3 of 4: not yet") << 100 << 4 << 3 << false << 0xff101418u;
        QTest::newRow("one per row: row 1 alone, tinted") << 100 << 1 << 1 << true << 0xff8e8e0eu;
        QTest::newRow("one per row: row 2") << 100 << 1 << 2 << true << 0xff393939u;
        QTest::newRow("evicted: group 0 gone") << 6 << 4 << 0 << false << 0xff101418u;
        QTest::newRow("evicted: group 1 whole") << 6 << 4 << 1 << true << 0xffc6c6c6u;
        QTest::newRow("all in one") << 100 << 16 << 0 << true << 0xffffff7fu;
    }
    void decimation() {
        QFETCH(int, capacity);
        QFETCH(int, perRow);
        QFETCH(int, group);
        QFETCH(bool, held);
        QFETCH(uint, pixel);
        History h(static_cast<std::size_t>(capacity));
        for (int n = 0; n < 10; ++n)
            h.Push(RowWithLevel(static_cast<std::uint16_t>(n * 455), n == 1));
        std::array<Rgb, kSampleCount> out{};
        QCOMPARE(RenderGroup(h, std::uint64_t(group), perRow, HistoryLayer::Raw, out.data()), held);
        QCOMPARE(uint(out[0]), pixel);
    }
};

QTEST_APPLESS_MAIN(TestCcdHistory)
#include "tst_ccd_history.moc"
