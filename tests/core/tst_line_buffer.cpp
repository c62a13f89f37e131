// Line splitting: the same lines come out however the stream is chunked,
// and a line past the cap (1 MiB, or the one a reader asks for) comes out as
// one empty line marked as cut. The peek at the next byte that no line has
// taken yet.
#include "protocol/line_buffer.h"

#include <QTest>

using station::protocol::LineBuffer;
using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

// The longest line the link keeps, as the station promises it: 1 MiB.
constexpr std::size_t kCap = 1'048'576;

// The lines of `stream` fed in `chunk`-byte pieces; a cut line as
// "(cut)", which no line of the tables below is.
std::vector<std::string> Split(const std::string& stream, std::size_t cap, std::size_t chunk,
                               std::size_t* peak) {
    LineBuffer buffer(cap);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        buffer.Append(std::string_view(stream).substr(at, chunk));
        *peak = std::max(*peak, buffer.Held());
        std::string_view line;
        while (buffer.NextLine(line)) {
            if (buffer.LastLineCut() && !line.empty())
                return {"a cut line with bytes"};
            lines.emplace_back(buffer.LastLineCut() ? "(cut)" : std::string(line));
        }
    }
    return lines;
}

} // namespace

class TestLineBuffer : public QObject {
    Q_OBJECT

private slots:
    void chunkingDoesNotChangeTheLines_data() {
        QTest::addColumn<std::size_t>("cap");
        QTest::addColumn<std::string>("stream");
        QTest::addColumn<QStringList>("lines"); // short lines as text, long ones by length
        const std::size_t kSmall = 20;
        QTest::newRow("short lines") << kCap
                                     << "a\r\n\nb\x00"s
                                        "c\n"s
                                     << QStringList{"a\r", "", QString("b") + QChar(0) + "c"};
        QTest::newRow("exactly at the cap") << kCap << std::string(kCap, 'x') + "\nnext\n"
                                            << QStringList{QString("%1 bytes").arg(kCap), "next"};
        QTest::newRow("one past the cap") << kCap << std::string(kCap + 1, 'x') + "\nnext\n"
                                          << QStringList{"(cut)", "next"};
        QTest::newRow("far past the cap")
            << kCap << "first\n" + std::string(3 * kCap, 'y') + "\n\nlast\n"
            << QStringList{"first", "(cut)", "", "last"};
        QTest::newRow("no end yet") << kCap << std::string(2 * kCap, 'z') << QStringList{};
        QTest::newRow("small cap: at it") << kSmall << std::string(kSmall, 'x') + "\n\n"
                                          << QStringList{QString("%1 bytes").arg(kSmall), ""};
        QTest::newRow("small cap: past it") << kSmall
                                            << "ok\n" + std::string(kSmall + 1, 'x') + "\n" +
                                                   std::string(5 * kSmall, 'y') + "\nA2/1\n"
                                            << QStringList{"ok", "(cut)", "(cut)", "A2/1"};
    }
    void chunkingDoesNotChangeTheLines() {
        QFETCH(std::size_t, cap);
        QFETCH(std::string, stream);
        QFETCH(QStringList, lines);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                  std::size_t{32768}, stream.size() + 1}) {
            if (chunk == 1 && stream.size() > 4096)
                continue;
            std::size_t peak = 0;
            QStringList got;
            for (const std::string& l : Split(stream, cap, chunk, &peak))
                got << (l.size() > 16 ? QString("%1 bytes").arg(l.size())
                                      : QString::fromLatin1(l.data(), qsizetype(l.size())));
            QCOMPARE(got, lines);
            // What is held while an over-long line's end is awaited stays bounded.
            if (chunk < stream.size())
                QVERIFY2(peak <= cap + chunk, qPrintable(QString::number(peak)));
        }
    }

    // What the link reads after a rejected line to tell a cut frame: whether
    // the next line is the empty one. The rest of an over-long line never is,
    // though it comes out as an empty line.
    void peekShowsTheNextByteNoLineHasTaken() {
        using Peek = LineBuffer::Peek;
        LineBuffer buffer;
        std::string_view line;
        QCOMPARE(buffer.PeekByte(), Peek::Nothing);
        buffer.Append("ab\n\ncd");
        QCOMPARE(buffer.PeekByte(), Peek::Other);
        QVERIFY(buffer.NextLine(line));
        QCOMPARE(buffer.PeekByte(), Peek::LineFeed);
        QVERIFY(buffer.NextLine(line) && line.empty());
        QVERIFY(!buffer.LastLineCut());
        QCOMPARE(buffer.PeekByte(), Peek::Other);
        QVERIFY(!buffer.NextLine(line));
        QCOMPARE(buffer.PeekByte(), Peek::Other); // the partial line "cd"
        buffer.Append("\n");
        QVERIFY(buffer.NextLine(line) && line == "cd");
        QCOMPARE(buffer.PeekByte(), Peek::Nothing);

        buffer.Append(std::string(kCap + 1, '\n' + 1));
        QCOMPARE(buffer.PeekByte(), Peek::Other); // being dropped
        buffer.Append("\n\n");
        QCOMPARE(buffer.PeekByte(), Peek::Other); // its empty stand-in is due
        QVERIFY(buffer.NextLine(line) && line.empty());
        QVERIFY(buffer.LastLineCut());
        QCOMPARE(buffer.PeekByte(), Peek::LineFeed);
        QVERIFY(buffer.NextLine(line) && line.empty());
        QVERIFY(!buffer.LastLineCut()); // the empty line that followed it
    }
};

QTEST_APPLESS_MAIN(TestLineBuffer)
#include "tst_line_buffer.moc"
