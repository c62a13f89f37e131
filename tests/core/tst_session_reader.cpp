// The streaming session reader: records split across any chunk boundary,
// row offsets that a later Seek resumes at, the byte-order mark, the line
// cap, an unterminated quote, names that are no regular file, times out of
// order or beyond the bound, and a file that grows while it is read.
#include "session/csv_record.h"
#include "session/session_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sys/stat.h>

using namespace std::string_literals;
using station::session::Direction;
using station::session::RecordReader;
using station::session::RowStatus;
using station::session::SessionReader;
using station::session::SessionRow;

namespace {

const std::string kHeader = "time_s,direction,key,value,status\n";

std::string Write(const QTemporaryDir& dir, const QString& name, const std::string& bytes) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

struct Walk {
    std::vector<SessionRow> rows;
    std::vector<std::size_t> lines;
    std::vector<std::uint64_t> offsets;
    SessionReader::Step last = SessionReader::Step::End;
};

Walk WalkAll(SessionReader& reader) {
    Walk w;
    SessionRow row;
    while ((w.last = reader.Next(row)) == SessionReader::Step::Row) {
        w.rows.push_back(row);
        w.lines.push_back(reader.Line());
        w.offsets.push_back(reader.Offset());
    }
    return w;
}

} // namespace

class TestSessionReader : public QObject {
    Q_OBJECT

private slots:
    // Quotes, doubled quotes, quoted line breaks and CR LF cut at every
    // place a chunk can end give the same records.
    void recordsDoNotDependOnChunks() {
        const std::string text = "a,\"b,\"\"c\"\r\n\"x\ny\",z\n,\r\nlast,\"\"\n";
        const std::vector<std::vector<std::string>> expected = {
            {"a", "b,\"c"}, {"x\ny", "z"}, {"", ""}, {"last", ""}};
        for (std::size_t chunk = 4; chunk <= text.size(); ++chunk) {
            station::session::TextSource source(text);
            RecordReader reader(source, chunk);
            std::vector<std::vector<std::string>> got;
            std::vector<std::string> fields;
            while (reader.Next(fields) == RecordReader::Step::Record)
                got.push_back(fields);
            QVERIFY2(got == expected, qPrintable(QString("chunk %1").arg(chunk)));
            QCOMPARE(reader.Next(fields), RecordReader::Step::End);
        }
    }

    // Offset() and Line() of each row are where its text starts in the file,
    // and Seek() there reads on from that row.
    void offsetsResumeAtTheirRow() {
        QTemporaryDir dir;
        const std::vector<std::string> lines = {
            "0.000000,link,,127.0.0.1:8090,connected\n", "0.000000,state,A2,30,ok\n",
            "0.001000,rx,71,\"3000,3037\",ok\n", "0.002000,rx,,\"a\nb\",rejected\n",
            "0.003000,tx,A0,0,ok\n"};
        std::string text = "\xEF\xBB\xBF" + kHeader;
        for (const std::string& l : lines)
            text += l;
        const std::string path = Write(dir, "s.csv", text);

        SessionReader reader(path);
        const Walk w = WalkAll(reader);
        QCOMPARE(w.last, SessionReader::Step::End);
        QCOMPARE(w.rows.size(), lines.size());
        // Lines and offsets by hand: the header is line 1, the quoted line
        // break makes the last row start on line 7.
        QCOMPARE(w.lines, (std::vector<std::size_t>{2, 3, 4, 5, 7}));
        for (std::size_t i = 0; i < lines.size(); ++i)
            QCOMPARE(w.offsets[i], std::uint64_t(text.find(lines[i])));
        QCOMPARE(w.rows[1].direction, Direction::State);
        QCOMPARE(w.rows[1].key, "A2"s);
        QCOMPARE(w.rows[1].value, "30"s);
        QCOMPARE(reader.Size(), std::uint64_t(text.size()));
        QCOMPARE(reader.BytesRead(), std::uint64_t(text.size()));

        for (const std::size_t at : {std::size_t(4), std::size_t(2), std::size_t(0)}) {
            reader.Seek(w.offsets[at], w.lines[at]);
            SessionRow row;
            QCOMPARE(reader.Next(row), SessionReader::Step::Row);
            QCOMPARE(row, w.rows[at]);
            QCOMPARE(reader.Line(), w.lines[at]);
            QCOMPARE(reader.Offset(), w.offsets[at]);
        }
    }

    void flawsNameTheirLine_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        const std::string good = "0.1,rx,01,5,ok\n";
        const std::string huge(station::session::kMaxRecordBytes + 1, 'x');
        QTest::newRow("line over the cap")
            << kHeader + good + "0.2,rx,,"s + huge + ",rejected\n" + good << 3
            << "longer than 1 MiB";
        QTest::newRow("header over the cap") << huge + "\n" << 1 << "longer than 1 MiB";
        QTest::newRow("unterminated quote")
            << kHeader + good + "0.2,rx,,\"abc\n" + good + good << 3 << "unterminated quote";
        std::string lines;
        for (int i = 0; i < 600'000; ++i)
            lines += "y\n";
        QTest::newRow("unterminated quote over the cap")
            << kHeader + "0.2,rx,,\"" + lines << 2 << "unterminated quote";
    }
    void flawsNameTheirLine() {
        QFETCH(std::string, text);
        QFETCH(int, line);
        QFETCH(QString, message);
        QTemporaryDir dir;
        SessionReader reader(Write(dir, "f.csv", text));
        const Walk w = WalkAll(reader);
        QCOMPARE(w.last, SessionReader::Step::Error);
        QCOMPARE(reader.Error().line, std::size_t(line));
        QVERIFY2(QString::fromStdString(reader.Error().message).contains(message),
                 reader.Error().message.c_str());
        // The rows before the flaw were read.
        QCOMPARE(w.rows.size(), std::size_t(std::max(line - 2, 0)));
    }

    // A field just under the cap is a row like any other.
    void longFieldUnderTheCapReads() {
        QTemporaryDir dir;
        const std::string value(station::session::kMaxRecordBytes - 64, 'v');
        SessionReader reader(Write(dir, "f.csv", kHeader + "0.2,rx,,"s + value + ",rejected\n"));
        const Walk w = WalkAll(reader);
        QCOMPARE(w.last, SessionReader::Step::End);
        QCOMPARE(w.rows.size(), std::size_t(1));
        QCOMPARE(w.rows[0].value.size(), value.size());
    }

    // Times of any size and order come out in order and within the bound:
    // a row going back is taken at the time before it, a row past the bound
    // is left out; each kind is one warning at its first line, counting the
    // others, however many there are.
    void timesOutOfOrderOrBeyondTheBound_data() {
        QTest::addColumn<std::string>("body");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("in order") << "1,rx,01,5,ok\n2.5,rx,01,6,ok\n"s
                                  << QList<qint64>{1000000, 2500000} << QStringList{};
        QTest::newRow("one row back")
            << "5,rx,01,5,ok\n3,tx,A2,14,ok\n6,rx,01,6,ok\n"s
            << QList<qint64>{5000000, 5000000, 6000000}
            << QStringList{"3: time 3.000000 s goes back before the 5.000000 s of an earlier row; "
                           "the row is taken at 5.000000 s"};
        QTest::newRow("three back, counted")
            << "5,rx,01,5,ok\n3,rx,01,5,ok\n4,rx,01,5,ok\n2,rx,01,5,ok\n"s
            << QList<qint64>{5000000, 5000000, 5000000, 5000000}
            << QStringList{"3: time 3.000000 s goes back before the 5.000000 s of an earlier row; "
                           "the row is taken at 5.000000 s (and 2 later rows like it)"};
        // The 90-byte file that once hung the review, and the largest time
        // the format can spell.
        QTest::newRow("beyond the bound")
            << "0,rx,01,1,ok\n200000000000.0,rx,01,2,ok\n999999999999.999999,tx,A0,0,ok\n"
               "7,rx,01,3,ok\n"s
            << QList<qint64>{0, 7000000}
            << QStringList{"3: time 200000000000.0 s is beyond the longest recording taken "
                           "(1000000.000000 s); the row is left out (and 1 later row like it)"};
        QTest::newRow("at the bound")
            << "1000000,rx,01,1,ok\n1000000.000001,rx,01,2,ok\n"s << QList<qint64>{1000000000000}
            << QStringList{"3: time 1000000.000001 s is beyond the longest recording taken "
                           "(1000000.000000 s); the row is left out"};
    }
    void timesOutOfOrderOrBeyondTheBound() {
        QFETCH(std::string, body);
        QFETCH(QList<qint64>, times);
        QFETCH(QStringList, warnings);
        QTemporaryDir dir;
        SessionReader reader(Write(dir, "f.csv", kHeader + body));
        const Walk w = WalkAll(reader);
        QCOMPARE(w.last, SessionReader::Step::End);
        QList<qint64> got;
        for (const SessionRow& r : w.rows)
            got << r.time;
        QCOMPARE(got, times);
        QStringList told;
        for (const auto& issue : reader.Warnings())
            told << QString::fromStdString(station::session::FormatIssue("", issue)).mid(1);
        QCOMPARE(told, warnings);
    }

    // A file being written is read up to the size it had when it was
    // opened: the reader ends there and tells that it grew.
    void growingFileEndsAtItsSizeWhenOpened() {
        QTemporaryDir dir;
        const std::string path = Write(dir, "f.csv", kHeader + "1,rx,01,5,ok\n");
        SessionReader reader(path);
        {
            std::ofstream more(path, std::ios::binary | std::ios::app);
            for (int i = 0; i < 1000; ++i)
                more << "2,rx,01,6,ok\n";
        }
        const Walk w = WalkAll(reader);
        QCOMPARE(w.last, SessionReader::Step::End);
        QCOMPARE(w.rows.size(), std::size_t(1));
        QCOMPARE(reader.BytesRead(), reader.Size());
        QVERIFY(reader.Grown());
        SessionReader again(path);
        QVERIFY(!again.Grown());
    }

    // A FIFO, a device and a directory are refused at once, naming the file.
    void nonRegularFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("device") << "device";
        QTest::newRow("directory") << "directory";
    }
    void nonRegularFilesAreRefused() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        std::string path = "/dev/zero";
        if (kind == "fifo") {
            path = dir.filePath("f.csv").toStdString();
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "directory") {
            path = dir.path().toStdString();
        }
        SessionReader reader(path);
        SessionRow row;
        QCOMPARE(reader.Next(row), SessionReader::Step::Error);
        QCOMPARE(reader.Error().line, std::size_t(0));
        QVERIFY2(reader.Error().message.find("'" + path + "'") != std::string::npos,
                 reader.Error().message.c_str());
        QCOMPARE(reader.Next(row), SessionReader::Step::Error);
    }
};

QTEST_APPLESS_MAIN(TestSessionReader)
#include "tst_session_reader.moc"
