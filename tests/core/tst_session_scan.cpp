// The parallel scan of a session file against the streaming reader
// (SessionReader, the independent path): on recordings like the robot's
// with every kind of row and every oddity the format allows, the same rows
// with the same times, keys and values, the same warnings and the same
// error, whatever the blocks' size and the number of workers (blocks of
// 64 bytes put a block boundary inside almost every kind of row).
#include "session/session_file.h"
#include "session/session_scan.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>

using station::session::Micros;
using station::session::ReadIssue;
using station::session::ReadResult;
using station::session::RowRef;
using station::session::ScanOptions;
using station::session::ScanPart;
using station::session::ScanResult;
using station::session::ScanSink;
using station::session::SessionRow;

Q_DECLARE_METATYPE(std::string)

namespace {

// Every row of the parts, in the order they were merged.
class Collect final : public ScanSink {
public:
    struct Part final : ScanPart {
        void Row(const RowRef& r) override {
            rows.push_back(
                {r.time, r.direction, r.status, std::string(r.key), std::string(r.value)});
        }
        std::vector<SessionRow> rows;
    };
    std::unique_ptr<ScanPart> NewPart() override { return std::make_unique<Part>(); }
    bool Merge(ScanPart& part) override {
        for (SessionRow& r : static_cast<Part&>(part).rows)
            rows.push_back(std::move(r));
        return true;
    }
    std::vector<SessionRow> rows;
};

std::string Time(Micros t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%lld.%06lld", (long long)(t / 1'000'000),
                  (long long)(t % 1'000'000));
    return buf;
}

// A run as the station records it: three fields at `rate` samples a second
// (a noisy slow swing, a decaying transient, a growing swing), a tuning
// frame and a state row each second, the link lost and back, a note.
std::string Run(int rate, double seconds, std::uint32_t seed = 7) {
    std::string out = "time_s,direction,key,value,status\n";
    std::mt19937 noise(seed);
    std::normal_distribution<double> gauss(0, 0.05);
    char value[64];
    out += "0.000000,link,,127.0.0.1:8090,connected\n";
    const Micros step = 1'000'000 / rate;
    for (Micros t = 0; t < Micros(seconds * 1e6); t += step) {
        const double s = double(t) / 1e6;
        std::snprintf(value, sizeof value, "%.4f", 3 * std::sin(s / 7) + gauss(noise));
        out += Time(t) + ",rx,01," + value + ",ok\n";
        const double since = std::fmod(s, 2.0);
        std::snprintf(value, sizeof value, "%.3f",
                      since < 1 ? 10 * std::exp(-5 * since) * std::cos(20 * since) : gauss(noise));
        out += Time(t + 1) + ",rx,02," + value + ",ok\n";
        std::snprintf(value, sizeof value, "%g", s * std::sin(3 * s));
        out += Time(t + 2) + ",rx,24," + value + ",ok\n";
        if (t % 1'000'000 == 0) {
            out += Time(t + 3) + ",tx,B1," + std::to_string(20 + t / 1'000'000 % 3) + ",ok\n";
            out += Time(t + 4) + ",state,31," + std::to_string(20 + t / 1'000'000 % 3) + ",ok\n";
        }
    }
    out += Time(Micros(seconds * 1e6 / 2)) + ",note,,halfway,ok\n";
    out += Time(Micros(seconds * 1e6)) + ",link,,closed by the robot,closed\n";
    return out;
}

// The header and a run, then `tail`.
std::string With(const std::string& tail, int rate = 20, double seconds = 3) {
    return Run(rate, seconds) + tail;
}

void Compare(const ScanResult& scan, const std::vector<SessionRow>& rows, const ReadResult& truth) {
    QCOMPARE(rows.size(), truth.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!(rows[i] == truth.rows[i]))
            QFAIL(qPrintable(QString("row %1: %2 us %3 \"%4\" \"%5\" against %6 us \"%7\" \"%8\"")
                                 .arg(i)
                                 .arg(rows[i].time)
                                 .arg(int(rows[i].direction))
                                 .arg(QString::fromStdString(rows[i].key))
                                 .arg(QString::fromStdString(rows[i].value))
                                 .arg(truth.rows[i].time)
                                 .arg(QString::fromStdString(truth.rows[i].key))
                                 .arg(QString::fromStdString(truth.rows[i].value))));
    }
    QCOMPARE(scan.warnings.size(), truth.warnings.size());
    for (std::size_t i = 0; i < scan.warnings.size(); ++i) {
        QCOMPARE(scan.warnings[i].line, truth.warnings[i].line);
        QCOMPARE(scan.warnings[i].message, truth.warnings[i].message);
    }
    QCOMPARE(scan.error.has_value(), truth.error.has_value());
    if (scan.error) {
        QCOMPARE(scan.error->line, truth.error->line);
        QCOMPARE(scan.error->message, truth.error->message);
    }
    QVERIFY(!scan.cancelled);
    QVERIFY(!scan.stopped);
}

} // namespace

class TestSessionScan : public QObject {
    Q_OBJECT

private slots:
    void sameAsTheReader_data();
    void sameAsTheReader();
    void stopsWhenTheSinkSaysSo();
};

void TestSessionScan::sameAsTheReader_data() {
    QTest::addColumn<std::string>("text");
    const std::string header = "time_s,direction,key,value,status\n";
    QTest::newRow("robot run, 200 Hz") << Run(200, 10);
    QTest::newRow("robot run, 20 Hz") << Run(20, 30, 11);
    QTest::newRow("quoted values with commas and quotes")
        << With("3.100000,tx,,\"A1/0.5,B1/2\",ok\n"
                "3.200000,note,,\"he said \"\"stop\"\", then left\",ok\n"
                "3.300000,rx,01,\"1,5\",ok\n"
                "3.400000,\"rx\",\"02\",\"2.5\",\"ok\"\n"
                "3.500000,rx,01,\"\",ok\n");
    QTest::newRow("escapes and Latin-1 bytes") << With("3.100000,rx,,\\x01\\x5CAB\\x0A,rejected\n"
                                                       "3.200000,note,,caf\xC3\xA9 \xC2\xB0,ok\n"
                                                       "3.300000,rx,01,\xC3\xBF,ok\n"
                                                       "3.400000,tx,B1,\\x7F,ok\n");
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + Run(20, 3);
    std::string crlf = Run(200, 2);
    for (std::size_t i = crlf.find('\n'); i != std::string::npos; i = crlf.find('\n', i + 2))
        crlf.insert(i, "\r");
    QTest::newRow("CR LF line ends") << crlf;
    QTest::newRow("CR inside a value, CR on a quoted last field")
        << With("3.100000,rx,01,1\r5,ok\n3.200000,rx,02,\"x\",\"ok\"\r\n3.300000,rx,01,7,ok\r\r\n");
    QTest::newRow("times going back, notes keeping theirs")
        << With("2.000000,rx,01,1.0,ok\n"
                "1.500000,rx,02,2.0,ok\n"
                "0.500000,note,,earlier,ok\n"
                "9.000000,note,,later,ok\n"
                "2.500000,rx,01,3.0,ok\n"
                "2.900000,rx,01,4.0,ok\n"
                "1.000000,link,,lost,closed\n") +
               Run(200, 2).substr(header.size());
    QTest::newRow("once back") << With("1.000000,rx,01,1,ok\n");
    QTest::newRow("rows past the bound") << With("1000000.000001,rx,01,1.0,ok\n"
                                                 "3.100000,rx,01,2.0,ok\n"
                                                 "99999999999.999999,note,,far,ok\n"
                                                 "3.200000,rx,01,3.0,ok\n"
                                                 "1000000.000000,rx,01,4.0,ok\n");
    QTest::newRow("time spellings")
        << With("3.1,rx,01,1,ok\n4,rx,01,2,ok\n4.1234567,rx,01,3,ok\n000005.000000,rx,01,4,ok\n");
    QTest::newRow("cut last line") << With("3.100000,rx,01,1.5,ok\n3.200000,rx,0");
    QTest::newRow("cut last line, CR") << With("3.100000,rx,01,1.5,ok\r");
    QTest::newRow("cut inside a quote") << With("3.100000,note,,\"open");
    QTest::newRow("a 1 MiB line") << With("3.100000,note,,\"" + std::string((1 << 20) - 40, 'n') +
                                          ",\",ok\n3.200000,rx,01,2,ok\n");
    QTest::newRow("a line beyond 1 MiB")
        << With("3.100000,note,," + std::string((1 << 20) + 10, 'n') + ",ok\n");
    // No line end within a block and the line cap: read on record by record.
    QTest::newRow("a line beyond 2 MiB")
        << With("3.100000,note,," + std::string(std::size_t(2) << 20, 'n') + ",ok\n");
    QTest::newRow("a quoted field beyond 1 MiB")
        << With("3.100000,note,,\"" + std::string((1 << 20) + 10, 'n') + "\",ok\n");
    QTest::newRow("rejected rows")
        << With("3.100000,rx,,garbage line,rejected\n3.200000,rx,,,rejected\n");
    QTest::newRow("a malformed row ends the walk")
        << With("3.100000,rx,01,1,ok\n3.200000,sideways,01,2,ok\n3.300000,rx,01,3,ok\n");
    QTest::newRow("rows of the wrong shape, first") << header + "0.1,rx,01,1\n";
    for (const char* bad :
         {"0.1,rx,1,1,ok", "0.1,rx,01,1,rejected", "0.1,tx,B,1,ok", "0.1,rx,01,1,fine",
          "-0.1,rx,01,1,ok", "0.1.2,rx,01,1,ok", "0.,rx,01,1,ok", "0.1,rx,01,a\\b,ok",
          "0.1,rx,01,\xE4\xB8\xAD,ok", "0.1,rx,01,\xFF,ok", "0.1,rx,01,a\"b,ok",
          "0.1,rx,01,\"a\"b,ok", "0.1,note,x,hi,ok", "0.1,rx,01,1,ok,", "",
          "1234567890123.000000,rx,01,1,ok"})
        QTest::newRow(qPrintable(QString("malformed: ") + bad)) << With(std::string(bad) + "\n");
    QTest::newRow("a quoted field across line ends")
        << With("3.100000,note,,\"two\nlines, and \"\"more\"\"\n\",ok\n") +
               Run(20, 2).substr(header.size());
    QTest::newRow("an unterminated quote") << With("3.100000,note,,\"never\nclosed,ok\n");
    QTest::newRow("empty file") << std::string();
    QTest::newRow("a header only, no line end") << std::string("time_s,direction,key,value,status");
    QTest::newRow("a header only") << header;
    QTest::newRow("a CR LF header")
        << std::string("time_s,direction,key,value,status\r\n0.1,rx,01,1,ok\n");
    QTest::newRow("a wrong header") << std::string("time,direction,key,value\n0.1,rx,01,1,ok\n");
    QTest::newRow("a quoted header")
        << std::string("\"time_s\",direction,key,value,status\n0.100000,rx,01,1,ok\n");
}

void TestSessionScan::sameAsTheReader() {
    QFETCH(std::string, text);
    QTemporaryDir dir;
    const std::string path = dir.filePath("run.csv").toStdString();
    std::ofstream(path, std::ios::binary) << text;
    const ReadResult truth = station::session::ReadSessionFile(path);
    QCOMPARE(station::session::ReadSession(text).rows.size(), truth.rows.size());
    struct Shape {
        std::size_t threads, block;
    };
    for (const Shape shape :
         {Shape{0, 0}, Shape{3, 64}, Shape{2, 1000}, Shape{1, 64}, Shape{4, 100'000}}) {
        ScanOptions options;
        options.threads = shape.threads;
        if (shape.block != 0)
            options.blockBytes = shape.block;
        Collect fromFile, fromText;
        const ScanResult a = station::session::ScanSessionFile(path, fromFile, options);
        Compare(a, fromFile.rows, truth);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(
                QString("file, %1 threads, blocks of %2").arg(shape.threads).arg(shape.block)));
        const ScanResult b = station::session::ScanSessionText(text, fromText, options);
        Compare(b, fromText.rows, station::session::ReadSession(text));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(
                QString("text, %1 threads, blocks of %2").arg(shape.threads).arg(shape.block)));
    }
}

// A sink that cannot take more (the index could not be written) ends the
// walk at once.
void TestSessionScan::stopsWhenTheSinkSaysSo() {
    class Refuse final : public ScanSink {
    public:
        struct Part final : ScanPart {
            void Row(const RowRef&) override {}
        };
        std::unique_ptr<ScanPart> NewPart() override { return std::make_unique<Part>(); }
        bool Merge(ScanPart&) override { return ++merges < 3; }
        int merges = 0;
    } sink;
    ScanOptions options;
    options.threads = 2;
    options.blockBytes = 4096;
    std::atomic<std::uint64_t> size{0}, read{0};
    options.size = &size;
    options.bytesRead = &read;
    const std::string text = Run(200, 20);
    const ScanResult r = station::session::ScanSessionText(text, sink, options);
    QVERIFY(r.stopped);
    QCOMPARE(sink.merges, 3);
    QCOMPARE(size.load(), std::uint64_t(text.size()));
    QVERIFY(read.load() < 3 * 4096 + 4096);
}

QTEST_APPLESS_MAIN(TestSessionScan)
#include "tst_session_scan.moc"
