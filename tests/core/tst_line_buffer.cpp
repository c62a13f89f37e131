// Line splitting: the same lines come out however the stream is chunked,
// and a line past the cap (1 MiB) comes out as one empty line. The peek at
// the next byte that no line has taken yet.
#include "link/line_buffer.h"

#include <QTest>

using station::LineBuffer;
using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

// The longest line the link keeps, as the station promises it: 1 MiB.
constexpr std::size_t kCap = 1'048'576;

std::vector<std::string> Split(const std::string& stream, std::size_t chunk, std::size_t* peak) {
    LineBuffer buffer;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        buffer.Append(std::string_view(stream).substr(at, chunk));
        *peak = std::max(*peak, buffer.Held());
        std::string_view line;
        while (buffer.NextLine(line))
            lines.emplace_back(line);
    }
    return lines;
}

} // namespace

class TestLineBuffer : public QObject {
    Q_OBJECT

private slots:
    void chunkingDoesNotChangeTheLines_data() {
        QTest::addColumn<std::string>("stream");
        QTest::addColumn<QStringList>("lines"); // short lines as text, long ones by length
        QTest::newRow("short lines") << "a\r\n\nb\x00"s
                                        "c\n"s
                                     << QStringList{"a\r", "", QString("b") + QChar(0) + "c"};
        QTest::newRow("exactly at the cap") << std::string(kCap, 'x') + "\nnext\n"
                                            << QStringList{QString("%1 bytes").arg(kCap), "next"};
        QTest::newRow("one past the cap") << std::string(kCap + 1, 'x') + "\nnext\n"
                                          << QStringList{"", "next"};
        QTest::newRow("far past the cap") << "first\n" + std::string(3 * kCap, 'y') + "\n\nlast\n"
                                          << QStringList{"first", "", "", "last"};
        QTest::newRow("no end yet") << std::string(2 * kCap, 'z') << QStringList{};
    }
    void chunkingDoesNotChangeTheLines() {
        QFETCH(std::string, stream);
        QFETCH(QStringList, lines);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                  std::size_t{32768}, stream.size() + 1}) {
            if (chunk == 1 && stream.size() > 4096)
                continue;
            std::size_t peak = 0;
            QStringList got;
            for (const std::string& l : Split(stream, chunk, &peak))
                got << (l.size() > 16 ? QString("%1 bytes").arg(l.size())
                                      : QString::fromLatin1(l.data(), qsizetype(l.size())));
            QCOMPARE(got, lines);
            // What is held while an over-long line's end is awaited stays bounded.
            if (chunk < stream.size())
                QVERIFY2(peak <= kCap + chunk, qPrintable(QString::number(peak)));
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
        QCOMPARE(buffer.PeekByte(), Peek::LineFeed);
    }
};

QTEST_APPLESS_MAIN(TestLineBuffer)
#include "tst_line_buffer.moc"
