// The CCD history without a window: its ring of rows, the rows built from
// the tap's CCD values, their pixels and the decimation for drawing.
#include "ccd/ccd_history.h"
#include "notice/notice_channel.h"
#include "session/session_tap.h"

#include <QTest>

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
        for (const auto& r : rows)
            QTest::newRow(r.name) << r.scan << r.layer << r.column << r.pixel;
    }
    void knownPixels() {
        QFETCH(int, scan);
        QFETCH(int, layer);
        QFETCH(int, column);
        QFETCH(uint, pixel);
        HistoryFeed feed;
        Feed(feed, kFound, 10);
        Feed(feed, kLost, 20);
        Feed(feed, kEdgeOfView, 30);
        QCOMPARE(feed.Rows().Total(), std::uint64_t{3});
        QCOMPARE(feed.Malformed(), std::uint64_t{0});
        std::array<Rgb, kSampleCount> out{};
        QVERIFY(RenderGroup(feed.Rows(), std::uint64_t(scan), 1, HistoryLayer(layer), out.data()));
        QCOMPARE(uint(out[std::size_t(column)]), pixel);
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
