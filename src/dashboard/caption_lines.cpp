#include "dashboard/caption_lines.h"

#include <QStringView>

namespace station::dashboard {

namespace {

// `text` cut after each of its separators (the last piece without one).
QStringList Pieces(const QString& text, const QStringList& separators) {
    QStringList pieces;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype cut = -1;
        for (const QString& s : separators) {
            const qsizetype at = text.indexOf(s, from);
            if (at >= 0 && (cut < 0 || at + s.size() < cut))
                cut = at + s.size();
        }
        if (cut < 0)
            cut = text.size();
        pieces << text.mid(from, cut - from);
        from = cut;
    }
    return pieces;
}

QString TrimmedRight(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' '))
        --n;
    return s.left(n);
}

QString TrimmedLeft(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    return s.mid(i);
}

// Greedy: each piece on the line it starts if it fits there, else on the
// next; what does not fit on a line of its own is broken by `finer`.
void Pack(const QStringList& pieces, const QFontMetrics& metrics, int width, QStringList& lines,
          QString& line, const QStringList& finer) {
    for (const QString& piece : pieces) {
        const QString joined = line.isEmpty() ? TrimmedLeft(piece) : line + piece;
        if (metrics.horizontalAdvance(TrimmedRight(joined)) <= width) {
            line = joined;
            continue;
        }
        if (!line.isEmpty())
            lines << TrimmedRight(line);
        line = TrimmedLeft(piece);
        if (metrics.horizontalAdvance(TrimmedRight(line)) > width && !finer.isEmpty()) {
            const QStringList smaller = Pieces(line, finer.mid(0, 1));
            line.clear();
            Pack(smaller, metrics, width, lines, line, finer.mid(1));
        }
    }
}

} // namespace

QStringList CaptionLines(const QString& text, const QFontMetrics& metrics, int width) {
    if (width <= 0 || metrics.horizontalAdvance(text) <= width)
        return {text};
    QStringList lines;
    QString line;
    Pack(Pieces(text, {QStringLiteral("   "), QStringLiteral("; ")}), metrics, width, lines, line,
         {QStringLiteral(", "), QStringLiteral(" ")});
    if (!line.isEmpty())
        lines << TrimmedRight(line);
    return lines;
}

} // namespace station::dashboard
