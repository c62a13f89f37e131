// The recorder on a real tap and real files: every kind of event becomes its
// row, rows reach the file while recording goes on, chunks of any size keep
// the order, and nothing is lost without being counted: a writer that is
// held up (a pipe nobody reads) or whose writes fail (a pipe closed at the
// far end, a full device).
#include "byte_strings.h"
#include "session/recorder.h"
#include "session/session_file.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

using namespace std::string_literals;
using station::session::Direction;
using station::session::ReadResult;
using station::session::Recorder;
using station::session::RecorderOptions;
using station::session::RowStatus;
using station::session::SessionTap;

namespace {

std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number of each row's value, when they were published as "v<n>".
std::vector<int> Numbers(const ReadResult& r) {
    std::vector<int> n;
    for (const auto& row : r.rows)
        n.push_back(std::stoi(row.value.substr(1)));
    return n;
}

// A named pipe in `dir` with its reading end open (not blocking), so that
// the recorder can open it for writing.
struct Fifo {
    std::string path;
    int readFd = -1;
    explicit Fifo(const QTemporaryDir& dir) : path(dir.filePath("fifo").toStdString()) {
        if (mkfifo(path.c_str(), 0600) == 0)
            readFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Fifo() { CloseReader(); }
    // The writing end, blocking, for the recorder (which refuses a FIFO by
    // name).
    station::files::UniqueFd Writer() const {
        station::files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd)
            fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    void CloseReader() {
        if (readFd >= 0)
            ::close(readFd);
        readFd = -1;
    }
    // Reads until the writer closes; returns everything read.
    std::string Drain() {
        fcntl(readFd, F_SETFL, 0);
        std::string all;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(readFd, buf, sizeof buf)) > 0)
            all.append(buf, std::size_t(n));
        return all;
    }
};

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT

private slots:
    void everyKindBecomesItsRow() {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.csv");
        SessionTap tap;
        tap.Sent("before"); // not recorded: no subscriber yet
        Recorder recorder;
        recorder.WriteState({{"A0", "not recording yet"}});
        recorder.WriteNote("not recording yet", tap.Now());
        recorder.Start(tap, path.toStdString());
        QVERIFY(recorder.Recording());
        tap.Connected("127.0.0.1:8090");
        recorder.WriteState({{"A2", "30"}, {"B3", "1,\"5\""}, {"C1", ""}});
        tap.Received("01", "12.5");
        tap.Received("71", "3000,\"3037\"");
        tap.Rejected("01/1\x00\n\xF4"s);
        tap.Sent("A0/0");
        tap.Sent("reset");
        recorder.WriteNote("Kp 30, \"oscillates\"\n\xE9", tap.Now());
        tap.Closed("connection closed by the robot");
        const auto stats = recorder.Stop();
        QCOMPARE(stats.rowsOffered, std::uint64_t(11));
        QCOMPARE(stats.rowsWritten, std::uint64_t(11));
        QCOMPARE(stats.rowsLost, std::uint64_t(0));
        QVERIFY(stats.writeError.empty());

        const ReadResult r = station::session::ReadSession(ReadFile(path));
        QVERIFY(r.Ok() && r.warnings.empty());
        const std::vector<std::tuple<Direction, std::string, std::string, RowStatus>> expected = {
            {Direction::Link, "", "127.0.0.1:8090", RowStatus::Connected},
            {Direction::State, "A2", "30", RowStatus::Ok},
            {Direction::State, "B3", "1,\"5\"", RowStatus::Ok},
            {Direction::State, "C1", "", RowStatus::Ok},
            {Direction::Rx, "01", "12.5", RowStatus::Ok},
            {Direction::Rx, "71", "3000,\"3037\"", RowStatus::Ok},
            {Direction::Rx, "", "01/1\x00\n\xF4"s, RowStatus::Rejected},
            {Direction::Tx, "A0", "0", RowStatus::Ok},
            {Direction::Tx, "", "reset", RowStatus::Ok},
            {Direction::Note, "", "Kp 30, \"oscillates\"\n\xE9", RowStatus::Ok},
            {Direction::Link, "", "connection closed by the robot", RowStatus::Closed},
        };
        QCOMPARE(r.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& [d, key, value, status] = expected[i];
            QCOMPARE(r.rows[i].direction, d);
            QCOMPARE(Bytes(r.rows[i].key), Bytes(key));
            QCOMPARE(Bytes(r.rows[i].value), Bytes(value));
            QCOMPARE(r.rows[i].status, status);
            if (i > 0)
                QVERIFY(r.rows[i].time >= r.rows[i - 1].time);
        }
        // Times count from the start of the recording, not of the tap.
        QVERIFY(r.rows.back().time < 10'000'000);
    }

    // One pair per numbered field, in the field table's order, each with
    // the text the station shows for it.
    void numberedFieldTexts() {
        const auto fields = station::session::NumberedFieldTexts(
            [](std::string_view key) { return "t" + std::string(key); });
        QCOMPARE(fields.size(), std::size_t(67));
        QCOMPARE(fields.front(), (std::pair<std::string, std::string>("00", "t00")));
        QCOMPARE(fields[27], (std::pair<std::string, std::string>("31", "t31")));
        QCOMPARE(fields.back(), (std::pair<std::string, std::string>("29", "t29")));
        for (const auto& [key, text] : fields)
            QCOMPARE(text, "t" + key);
    }

    void timesCountFromTheStart() {
        QTemporaryDir dir;
        SessionTap tap;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Recorder recorder;
        recorder.Start(tap, dir.filePath("s.csv").toStdString());
        tap.Sent("A0/0");
        recorder.Stop();
        const ReadResult r = station::session::ReadSessionFile(dir.filePath("s.csv").toStdString());
        QCOMPARE(r.rows.size(), std::size_t(1));
        // Generous: the tap had run 300 ms before the recording began.
        QVERIFY2(r.rows[0].time < 200'000, QByteArray::number(qint64(r.rows[0].time)));
    }

    // The rows reach the file while the recording goes on, with no further
    // events to push them.
    void rowsReachTheFileWhileRecording() {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.csv");
        SessionTap tap;
        Recorder recorder;
        recorder.Start(tap, path.toStdString());
        QCOMPARE(ReadFile(path), "time_s,direction,key,value,status\n"s);
        tap.Received("01", "1");
        tap.Received("02", "2");
        QTRY_COMPARE_WITH_TIMEOUT(station::session::ReadSession(ReadFile(path)).rows.size(),
                                  std::size_t(2), 10000);
        QVERIFY(recorder.Recording());
        QCOMPARE(recorder.Stats().rowsWritten, std::uint64_t(2));
    }

    // While recording, a row reaches the file within 0.3 s: a station
    // killed hard loses no more. Once a row has shown, the writer has just
    // handed its text over and sleeps anew, so the next row waits a whole
    // interval: that wait is measured. The best of five is taken, so that
    // one late wake-up on a loaded machine does not count.
    void eachRowIsInTheFileWithinThreeTenths() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("s.csv").toStdString();
        SessionTap tap;
        Recorder recorder;
        recorder.Start(tap, path);
        const auto inFile = [&](const std::string& value) {
            std::ifstream in(path, std::ios::binary);
            const std::string all((std::istreambuf_iterator<char>(in)), {});
            return all.find(",rx,01," + value + ",ok\n") != std::string::npos;
        };
        // Waits for the row; its latency, or nothing after 5 s.
        const auto latency = [&](const std::string& value) {
            const auto start = std::chrono::steady_clock::now();
            tap.Received("01", value);
            while (!inFile(value)) {
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
                    return std::chrono::steady_clock::duration::max();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return std::chrono::steady_clock::now() - start;
        };
        QVERIFY(latency("first") != std::chrono::steady_clock::duration::max());
        auto best = std::chrono::steady_clock::duration::max();
        for (int i = 0; i < 5; ++i)
            best = std::min(best, latency("v" + std::to_string(i)));
        QVERIFY2(
            best <= std::chrono::milliseconds(300),
            qPrintable(
                QString("best %1 ms")
                    .arg(std::chrono::duration_cast<std::chrono::milliseconds>(best).count())));
        recorder.Stop();
    }

    void chunksOfAnySizeKeepTheOrder_data() {
        QTest::addColumn<int>("chunkBytes");
        QTest::newRow("tiny chunks") << 64;
        QTest::newRow("default chunks") << int(RecorderOptions().chunkBytes);
    }
    void chunksOfAnySizeKeepTheOrder() {
        QFETCH(int, chunkBytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("s.csv");
        SessionTap tap;
        RecorderOptions options;
        options.chunkBytes = std::size_t(chunkBytes);
        options.maxPendingBytes = std::size_t(1) << 30; // nothing is dropped here
        Recorder recorder(options);
        recorder.Start(tap, path.toStdString());
        constexpr int kRows = 20000;
        for (int i = 0; i < kRows; ++i) {
            // Every 1000th value is larger than a tiny chunk.
            std::string value = "v" + std::to_string(i);
            if (i % 1000 == 0)
                value += std::string(200, 'x');
            tap.Received("01", value);
        }
        const auto stats = recorder.Stop();
        QCOMPARE(stats.rowsWritten, std::uint64_t(kRows));
        const ReadResult r = station::session::ReadSession(ReadFile(path));
        QVERIFY(r.Ok() && r.warnings.empty());
        QCOMPARE(r.rows.size(), std::size_t(kRows));
        for (int i = 0; i < kRows; ++i)
            QCOMPARE(std::stoi(r.rows[i].value.substr(1)), i);
        QCOMPARE(r.rows[0].value.size(), std::size_t(202));
    }

    // A burst of rows of every kind, long payloads and bytes that need
    // escapes or quotes among them, is in the file byte for byte as the
    // format's rules write each row: the fields encoded here by those rules,
    // and each line also as the row writer writes the row at its time.
    void burstIsWrittenAsTheRowWriterWritesIt_data() {
        QTest::addColumn<int>("chunkBytes");
        QTest::newRow("tiny chunks") << 256;
        QTest::newRow("default chunks") << int(RecorderOptions().chunkBytes);
    }
    void burstIsWrittenAsTheRowWriterWritesIt() {
        QFETCH(int, chunkBytes);
        // The rules: bytes below 0x20, 0x7F and the backslash as \xHH;
        // 0x80-0xFF as the Latin-1 character in UTF-8 (robot bytes only);
        // a field with a comma or a quote between quotes, its quotes doubled.
        const auto field = [](std::string_view bytes, bool note) {
            std::string text;
            bool quote = false;
            for (const char ch : bytes) {
                const auto b = static_cast<unsigned char>(ch);
                char hex[8];
                if (b < 0x20 || b == 0x7F || b == '\\') {
                    std::snprintf(hex, sizeof hex, "\\x%02X", b);
                    text += hex;
                } else if (b >= 0x80 && !note) {
                    text += char(0xC0 | (b >> 6));
                    text += char(0x80 | (b & 0x3F));
                } else if (ch == '"') {
                    text += "\"\"";
                    quote = true;
                } else {
                    quote |= ch == ',';
                    text += ch;
                }
            }
            return quote ? "\"" + text + "\"" : text;
        };
        std::string ccd;
        for (int i = 1; i <= 128; ++i)
            ccd += std::to_string(i >= 54 && i <= 74 ? 600 + i % 7 : 3000 + (i * 37) % 90) + ",";
        const std::string escapes = "1\x00\\\x7F\xE9\xFF\n\r\t"s;
        // direction, key, value, status of each event below, in order.
        std::vector<std::array<std::string, 4>> expected;
        QTemporaryDir dir;
        const QString path = dir.filePath("s.csv");
        SessionTap tap;
        RecorderOptions options;
        options.chunkBytes = std::size_t(chunkBytes);
        options.maxPendingBytes = std::size_t(1) << 30; // nothing is dropped here
        Recorder recorder(options);
        recorder.Start(tap, path.toStdString());
        constexpr int kCycles = 300;
        for (int c = 0; c < kCycles; ++c) {
            const std::string n = std::to_string(c);
            tap.Connected("127.0.0.1:" + n);
            expected.push_back({"link", "", "127.0.0.1:" + n, "connected"});
            recorder.WriteState({{"A2", "1,\"5\""}, {"C1", ""}, {"B3", n}});
            expected.push_back({"state", "A2", "1,\"5\"", "ok"});
            expected.push_back({"state", "C1", "", "ok"});
            expected.push_back({"state", "B3", n, "ok"});
            for (int i = 0; i < 20; ++i) {
                tap.Received("01", n + "." + std::to_string(i));
                expected.push_back({"rx", "01", n + "." + std::to_string(i), "ok"});
            }
            tap.Received("71", ccd + n);
            expected.push_back({"rx", "71", ccd + n, "ok"});
            tap.Received("72", std::string(2000, 'x') + n);
            expected.push_back({"rx", "72", std::string(2000, 'x') + n, "ok"});
            tap.Received("7\"", "say \"" + n + "\"");
            expected.push_back({"rx", "7\"", "say \"" + n + "\"", "ok"});
            tap.Received("0,", escapes + n);
            expected.push_back({"rx", "0,", escapes + n, "ok"});
            tap.Rejected("01/1,\"2\"\x01" + n);
            expected.push_back({"rx", "", "01/1,\"2\"\x01" + n, "rejected"});
            tap.Sent("A0/" + n);
            expected.push_back({"tx", "A0", n, "ok"});
            tap.Sent("reset,\"" + n + "\"");
            expected.push_back({"tx", "", "reset,\"" + n + "\"", "ok"});
            recorder.WriteNote("Kp 30, \"oscillates\" \xE4\xB8\xAD\\" + n, tap.Now());
            expected.push_back({"note", "", "Kp 30, \"oscillates\" \xE4\xB8\xAD\\" + n, "ok"});
            tap.Closed("closed, by \"the robot\"\n" + n);
            expected.push_back({"link", "", "closed, by \"the robot\"\n" + n, "closed"});
        }
        const auto stats = recorder.Stop();
        QCOMPARE(stats.rowsWritten, std::uint64_t(expected.size()));
        QCOMPARE(stats.rowsLost, std::uint64_t(0));

        const std::string file = ReadFile(path);
        const std::string header = std::string(station::session::kSessionHeader) + "\n";
        QVERIFY(file.starts_with(header));
        std::size_t at = header.size();
        const QRegularExpression time("^([0-9]+)\\.([0-9]{6})$");
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::size_t end = file.find('\n', at);
            QVERIFY2(end != std::string::npos, qPrintable(QString("row %1 missing").arg(i)));
            const std::string line = file.substr(at, end - at);
            at = end + 1;
            const std::size_t comma = line.find(',');
            const auto m = time.match(QString::fromStdString(line.substr(0, comma)));
            QVERIFY2(m.hasMatch(), line.c_str());
            const auto& [d, key, value, status] = expected[i];
            const bool note = d == "note";
            const std::string fields =
                "," + d + "," + field(key, false) + "," + field(value, note) + "," + status;
            QCOMPARE(Bytes(line.substr(comma)), Bytes(fields));
            const station::session::Micros micros =
                m.captured(1).toLongLong() * 1'000'000 + m.captured(2).toLongLong();
            std::string written;
            const auto direction = d == "rx"      ? Direction::Rx
                                   : d == "tx"    ? Direction::Tx
                                   : d == "link"  ? Direction::Link
                                   : d == "state" ? Direction::State
                                                  : Direction::Note;
            const auto rowStatus = status == "ok"          ? RowStatus::Ok
                                   : status == "rejected"  ? RowStatus::Rejected
                                   : status == "connected" ? RowStatus::Connected
                                                           : RowStatus::Closed;
            station::session::AppendRow(written, micros, direction, key, value, rowStatus);
            QCOMPARE(Bytes(line + "\n"), Bytes(written));
        }
        QCOMPARE(at, file.size());
    }

    void stopIsIdempotentAndRestartStartsAfresh() {
        QTemporaryDir dir;
        SessionTap tap;
        Recorder recorder;
        QCOMPARE(recorder.Stop().rowsOffered, std::uint64_t(0)); // never started
        recorder.Start(tap, dir.filePath("a.csv").toStdString());
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 recorder.Start(tap, dir.filePath("b.csv").toStdString()));
        tap.Sent("A0/0");
        QCOMPARE(recorder.Stop().rowsWritten, std::uint64_t(1));
        QVERIFY(!recorder.Recording());
        QVERIFY(!tap.Active());
        tap.Sent("A0/0"); // after the stop: not counted, not written
        QCOMPARE(recorder.Stop().rowsWritten, std::uint64_t(1));
        QCOMPARE(recorder.Stats().rowsOffered, std::uint64_t(1));

        recorder.Start(tap, dir.filePath("b.csv").toStdString());
        tap.Sent("A2/1");
        tap.Sent("A2/2");
        QCOMPARE(recorder.Stop().rowsWritten, std::uint64_t(2));
        QCOMPARE(station::session::ReadSessionFile(dir.filePath("a.csv").toStdString()).rows.size(),
                 std::size_t(1));
        QCOMPARE(station::session::ReadSessionFile(dir.filePath("b.csv").toStdString()).rows.size(),
                 std::size_t(2));
    }

    // By name only a regular file is recorded to (a FIFO's open would wait
    // for a reader, a device would be written); a descriptor the caller
    // opened is taken as it is, and its write errors are named too.
    void unwritablePathIsAnErrorNamingIt_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("descriptor"); // opened by the caller
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing directory")
            << "no/such/dir/s.csv" << false << "No such file or directory";
        QTest::newRow("a directory") << "." << false << "not a regular file";
        QTest::newRow("full device") << "/dev/full" << false << "not a regular file";
        QTest::newRow("fifo without a reader") << "fifo" << false << "not a regular file";
        QTest::newRow("full device, opened by the caller")
            << "/dev/full" << true << "No space left on device";
    }
    void unwritablePathIsAnErrorNamingIt() {
        QFETCH(QString, path);
        QFETCH(bool, descriptor);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const std::string where =
            path.startsWith('/') ? path.toStdString() : dir.filePath(path).toStdString();
        if (path == "fifo")
            QCOMPARE(mkfifo(where.c_str(), 0600), 0);
        SessionTap tap;
        Recorder recorder;
        try {
            if (descriptor) {
                station::files::UniqueFd fd(::open(where.c_str(), O_WRONLY | O_CLOEXEC));
                QVERIFY(fd);
                recorder.Start(tap, std::move(fd), where);
            } else {
                recorder.Start(tap, where);
            }
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            const QString message = e.what();
            QVERIFY2(message.contains(QString::fromStdString("'" + where + "'")), e.what());
            QVERIFY2(message.contains(reason), e.what());
        }
        QVERIFY(!recorder.Recording());
        QVERIFY(!tap.Active());
    }

    // A writer held up by a pipe that nobody reads: rows beyond the pending
    // limit are dropped and counted, and once the pipe is read again the
    // recording goes on and every row is either in the file or counted lost.
    void writerBehindCountsWhatItDrops() {
        QTemporaryDir dir;
        Fifo fifo(dir);
        QVERIFY(fifo.readFd >= 0);
        SessionTap tap;
        RecorderOptions options;
        options.chunkBytes = 4096;
        options.maxPendingBytes = 64 * 1024;
        Recorder recorder(options);
        recorder.Start(tap, fifo.Writer(), fifo.path);
        const std::string pad(100, 'p');
        int published = 0;
        // The pipe holds 64 KiB (more where the system is set so), the
        // recorder as much again: rows are offered until it says it drops
        // them, far more than both can hold, or the test fails.
        for (; published < 200000 && !recorder.Stats().behind; ++published)
            tap.Received("01", "v" + std::to_string(published) + pad);
        auto stats = recorder.Stats();
        QVERIFY(stats.behind);
        QVERIFY(stats.rowsLost > 0);

        std::string file;
        std::thread reader([&] { file = fifo.Drain(); });
        // Once the writer catches up, new rows are taken again.
        QTRY_VERIFY_WITH_TIMEOUT(
            (tap.Received("01", "v" + std::to_string(published++) + pad), !recorder.Stats().behind),
            10000);
        stats = recorder.Stop();
        reader.join();
        QCOMPARE(stats.rowsOffered, std::uint64_t(published));
        QCOMPARE(stats.rowsWritten + stats.rowsLost, stats.rowsOffered);
        QVERIFY(stats.writeError.empty());
        const ReadResult r = station::session::ReadSession(file);
        QVERIFY(r.Ok() && r.warnings.empty());
        QCOMPARE(r.rows.size(), std::size_t(stats.rowsWritten));
        // What was kept is in order, first rows first, and the last row
        // offered is there.
        const std::vector<int> n = Numbers(r);
        QVERIFY(std::is_sorted(n.begin(), n.end()));
        QCOMPARE(n.front(), 0);
        QCOMPARE(n.back(), published - 1);
    }

    // A write that fails mid-recording: the rows before it are in the file,
    // that row and all later ones are counted lost, the error is kept.
    void failedWriteCountsEveryLaterRow() {
        QTemporaryDir dir;
        Fifo fifo(dir);
        QVERIFY(fifo.readFd >= 0);
        SessionTap tap;
        Recorder recorder;
        recorder.Start(tap, fifo.Writer(), fifo.path);
        fifo.CloseReader(); // the next write fails: broken pipe
        for (int i = 0; i < 100; ++i)
            tap.Received("01", "v" + std::to_string(i));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.Stats().writeError.empty(), 10000);
        tap.Received("01", "after");
        const auto stats = recorder.Stop();
        QVERIFY2(QString::fromStdString(stats.writeError).contains("Broken pipe"),
                 stats.writeError.c_str());
        QCOMPARE(stats.rowsOffered, std::uint64_t(101));
        QCOMPARE(stats.rowsWritten, std::uint64_t(0));
        QCOMPARE(stats.rowsLost, std::uint64_t(101));
    }

    // One text per state, so that the notice channel tells each change once.
    void noticesFollowTheState_data() {
        QTest::addColumn<quint64>("lost");
        QTest::addColumn<bool>("behind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("stopped");
        QTest::newRow("all well") << quint64(0) << false << ""
                                  << ""
                                  << "recording stopped: s.csv holds 10 rows";
        QTest::newRow("behind") << quint64(3) << true << ""
                                << "recording to s.csv falls behind: rows are being lost"
                                << "recording stopped: s.csv holds 10 rows, 3 rows lost";
        QTest::newRow("caught up") << quint64(3) << false << ""
                                   << "recording to s.csv caught up; 3 rows lost so far"
                                   << "recording stopped: s.csv holds 10 rows, 3 rows lost";
        QTest::newRow("write failed")
            << quint64(5) << false << "No space left on device"
            << "recording to s.csv failed: No space left on device; every further row is lost"
            << "recording stopped: s.csv holds 10 rows, 5 rows lost (No space left on device)";
    }
    void noticesFollowTheState() {
        QFETCH(quint64, lost);
        QFETCH(bool, behind);
        QFETCH(QString, error);
        QFETCH(QString, running);
        QFETCH(QString, stopped);
        station::session::RecorderStats stats;
        stats.rowsWritten = 10;
        stats.rowsLost = lost;
        stats.behind = behind;
        stats.writeError = error.toStdString();
        QCOMPARE(QString::fromStdString(station::session::RecordingStateNotice(stats, "s.csv")),
                 running);
        stats.behind = false;
        QCOMPARE(QString::fromStdString(station::session::RecordingStoppedNotice(stats, "s.csv")),
                 stopped);
        // The figures that change while the state stays do not change the text.
        stats.behind = behind;
        stats.rowsWritten += 100;
        if (behind || !error.isEmpty())
            stats.rowsLost += 7;
        QCOMPARE(QString::fromStdString(station::session::RecordingStateNotice(stats, "s.csv")),
                 running);
    }
};

QTEST_APPLESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
