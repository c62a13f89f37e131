#include "dashboard/row_overlay.h"

#include "dashboard/caption_lines.h"
#include "dashboard/marker_labels.h"
#include "dashboard/plot_source.h"
#include "qtext/bytes_text.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace station::dashboard {

namespace {

constexpr int kSwatch = 14, kPad = 4;
// The least width the captions are broken for, swatch included.
constexpr int kLeastCaptionWidth = 160;

// A marker's payload as a tooltip lists it: its kept start, and an
// ellipsis when the payload went on.
QString MarkerText(const Marker& m) {
    QString text = qtext::FromBytes(m.text);
    if (!m.Whole())
        text += QChar(0x2026);
    return text;
}

// A merged label's tooltip lists this many payloads and counts the rest:
// a paint costs the same however many markers a label stands for.
constexpr std::size_t kListedPayloads = 40;

} // namespace

QString NoteText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return utf8.hasError() ? QString::fromLatin1(bytes.data(), qsizetype(bytes.size())) : text;
}

QString MarkerLabel(const Marker& m) {
    if (m.text.size() <= kMarkerLabelChars)
        return MarkerText(m);
    return qtext::FromBytes(std::string_view(m.text).substr(0, kMarkerLabelChars)) + QChar(0x2026);
}

RowOverlay::RowOverlay(QCustomPlot* plot, QCPAxisRect* rect, const PlotSource& source,
                       std::shared_ptr<MarkerLabelLayout> labels)
    : QCPLayerable(plot, QStringLiteral("markers")), rect_(rect), source_(source),
      cursor_(std::numeric_limits<double>::quiet_NaN()),
      cursor2_(std::numeric_limits<double>::quiet_NaN()) {
    font_ = plot->font();
    markerFont_ = font_;
    markerFont_.setPointSizeF(7.5);
    layout_ = labels != nullptr && labels->Font() == markerFont_
                  ? std::move(labels)
                  : std::make_shared<MarkerLabelLayout>(markerFont_);
}

void RowOverlay::SetCaptions(const std::vector<std::pair<QColor, QString>>& captions) {
    bool changed = captions.size() != captions_.size();
    captions_.resize(captions.size());
    for (std::size_t i = 0; i < captions.size(); ++i) {
        Caption& c = captions_[i];
        c.colour = captions[i].first;
        if (c.text == captions[i].second)
            continue;
        c.text = captions[i].second;
        changed = true;
    }
    if (changed) {
        laidOutWidth_ = -1;
        // At the width the rect last had; a draw at another lays out again.
        if (LayOutCaptions(rect_->rect()) && onStripChanged)
            onStripChanged();
    }
}

QStringList RowOverlay::Captions() const {
    QStringList texts;
    for (const Caption& c : captions_)
        texts << c.text;
    return texts;
}

int RowOverlay::CaptionLineCount() const {
    int n = 0;
    for (const Caption& c : captions_)
        n += std::max<int>(1, static_cast<int>(c.lines.size()));
    return n;
}

bool RowOverlay::LayOutCaptions(const QRect& r) {
    // Within what is seen of the plot, but never narrower than a line of a
    // few numbers: a plot seen only in part at the window's least size keeps
    // lines that read (and the strip's tooltip shows them whole).
    const int seen = std::min(r.right(), visibleRight_) - r.left() + 1;
    const int width = std::min(r.width(), std::max(seen, kLeastCaptionWidth));
    if (width == laidOutWidth_)
        return false;
    laidOutWidth_ = width;
    // The text starts after the swatch; a rect not laid out yet (no
    // width) keeps each caption on one line until it is.
    const int room = width > 0 ? std::max(1, width - 2 - 2 * kPad - kSwatch - 2) : 0;
    const auto prepared = [this](const QString& text) {
        QStaticText t(text);
        t.setTextFormat(Qt::PlainText);
        t.prepare(QTransform(), font_);
        return t;
    };
    for (Caption& c : captions_) {
        c.lines.clear();
        // Laid out once where it fits, as is the rule (a redraw while the
        // view moves changes every caption).
        QStaticText whole = prepared(c.text);
        if (room <= 0 || whole.size().width() <= room) {
            c.lines.push_back(std::move(whole));
            continue;
        }
        for (const QString& line : CaptionLines(c.text, QFontMetrics(font_), room))
            c.lines.push_back(prepared(line));
    }
    // Never below the strip the rows were built with (a line per field):
    // a row keeps its place while its captions are short.
    const int top = StripHeight(std::max(CaptionLineCount(), static_cast<int>(captions_.size())));
    QMargins m = rect_->margins();
    if (m.top() == top)
        return false;
    m.setTop(top);
    rect_->setMargins(m);
    return true;
}

// The extra 4 pixels include the 2 that DrawCaptions leaves above the first caption: three lines
// of a 15-pixel font need 49.
int RowOverlay::StripHeight(int lines) const {
    return lines * QFontMetrics(font_).height() + 4;
}

void RowOverlay::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

QRect RowOverlay::clipRect() const {
    // The caption strip is the rect's top margin.
    return rect_->outerRect();
}

void RowOverlay::draw(QCPPainter* painter) {
    QCPAxis* x = rect_->axis(QCPAxis::atBottom);
    const QRect r = rect_->rect();
    const QCPRange range = x->range();
    painter->setPen(Qt::NoPen);
    outagesDrawn_ = 0;
    const Outages& outages = source_.LinkOutages();
    for (std::size_t i = 0; i < outages.Size(); ++i) {
        const Outages::Outage& o = outages[i];
        const double from = Seconds(o.from);
        const double to = o.to == Outages::kOpen ? range.upper : Seconds(o.to);
        if (to < range.lower || from > range.upper)
            continue;
        const double a = x->coordToPixel(std::max(from, range.lower));
        const double b = x->coordToPixel(std::min(to, range.upper));
        painter->setBrush(QColor(120, 120, 120, 50));
        painter->drawRect(QRectF(a, r.top(), std::max(1.0, b - a), r.height()));
        ++outagesDrawn_;
    }
    if (selection_ && selection_->second >= range.lower && selection_->first <= range.upper) {
        const double a = x->coordToPixel(std::max(selection_->first, range.lower));
        const double b = x->coordToPixel(std::min(selection_->second, range.upper));
        painter->setBrush(QColor(60, 120, 230, 40));
        painter->drawRect(QRectF(a, r.top(), std::max(1.0, b - a), r.height()));
    }
    painter->setBrush(Qt::NoBrush);
    DrawMarkers(painter, x, r);
    DrawNotes(painter, x, r);
    if (cursor_ >= range.lower && cursor_ <= range.upper) {
        painter->setPen(QPen(QColor(200, 0, 0), 1));
        const double px = x->coordToPixel(cursor_);
        painter->drawLine(QLineF(px, r.top(), px, r.bottom()));
    }
    if (cursor2_ >= range.lower && cursor2_ <= range.upper) {
        painter->setPen(QPen(QColor(120, 0, 0), 1, Qt::DashLine));
        const double px = x->coordToPixel(cursor2_);
        painter->drawLine(QLineF(px, r.top(), px, r.bottom()));
    }
    if (LayOutCaptions(r)) {
        // The strip's new height takes effect at the next layout.
        if (onStripChanged)
            onStripChanged();
        mParentPlot->replot(QCustomPlot::rpQueuedReplot);
    }
    DrawCaptions(painter, r);
}

namespace {

// The markers of `log` in view on `x` (times plus `shift`): the boxes and
// indices of MarkerLines, and the pixel column of each line (one a column).
// `widthOf(m)` is a marker's label width where they are measured.
template <class WidthOf>
MarkerLines LayOutMarkerLines(QCPAxis* x, const MarkerLog& log, Micros shift, int averageChar,
                              std::size_t measured, std::vector<int>& columns, WidthOf widthOf) {
    MarkerLines lines;
    columns.clear();
    const QCPRange range = x->range();
    int lastX = INT_MIN;
    const std::size_t from = log.LowerBound(MicrosOf(range.lower) - shift);
    const bool measure = log.LowerBound(MicrosOf(range.upper) - shift) - from <= measured;
    for (std::size_t i = from; i < log.Size(); ++i) {
        const Marker& m = log[i];
        if (Seconds(m.t + shift) > range.upper)
            break;
        const int px = static_cast<int>(std::lround(x->coordToPixel(Seconds(m.t + shift))));
        const int width = measure
                              ? widthOf(m)
                              : averageChar * int(std::min(m.text.size(), kMarkerLabelChars) + 1);
        lines.boxes.push_back({px + 3, width});
        lines.index.push_back(i);
        if (px == lastX)
            continue;
        lastX = px;
        columns.push_back(px);
        lines.drawn.push_back(m.t + shift);
    }
    return lines;
}

// One call for all the lines: the painter's pen, top to bottom of `r`.
void DrawColumns(QCPPainter* painter, const std::vector<int>& columns, const QRect& r) {
    QVector<QLineF> segments;
    segments.reserve(static_cast<qsizetype>(columns.size()));
    for (const int px : columns)
        segments.append(QLineF(px, r.top(), px, r.bottom()));
    painter->drawLines(segments);
}

// Texts kept beyond this many are forgotten at once (a long recording
// scrolled end to end), and worked out again when they show again.
constexpr qsizetype kKeptTexts = 4096;

} // namespace

void DrawMarkerColumns(QPainter* painter, const std::vector<int>& columns, int top, int height,
                       const QColor& colour, QImage& strip) {
    if (columns.empty() || height <= 0)
        return;
    // An export as a vector picture (SVG, PDF) keeps them lines.
    if (painter->paintEngine() == nullptr ||
        painter->paintEngine()->type() != QPaintEngine::Raster) {
        painter->setPen(QPen(colour, 1));
        QVector<QLineF> lines;
        for (const int px : columns)
            lines.append(QLineF(px, top, px, top + height - 1));
        painter->drawLines(lines);
        return;
    }
    const int from = columns.front(), width = columns.back() - from + 1;
    if (strip.width() != width || strip.height() != 1)
        strip = QImage(width, 1, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    auto* pixels = reinterpret_cast<QRgb*>(strip.scanLine(0));
    const QRgb ink = qPremultiply(colour.rgba());
    for (const int px : columns)
        pixels[px - from] = ink;
    painter->drawImage(QRect(from, top, width, height), strip);
}

MarkerLines DrawMarkerLines(QCPPainter* painter, QCPAxis* x, const QRect& r, const MarkerLog& log,
                            Micros shift, const QFontMetrics& metrics, std::size_t measured) {
    std::vector<int> columns;
    MarkerLines lines = LayOutMarkerLines(
        x, log, shift, metrics.averageCharWidth(), measured, columns,
        [&metrics](const Marker& m) { return metrics.horizontalAdvance(MarkerLabel(m)); });
    DrawColumns(painter, columns, r);
    return lines;
}

MarkerLabelLayout::MarkerLabelLayout(const QFont& font) : font_(font), metrics_(font) {
    merged_ = metrics_.horizontalAdvance(
        QCoreApplication::translate("RowOverlay", "%1 frames").arg(QStringLiteral("0000")));
}

int MarkerLabelLayout::WidthOf(const QString& text) {
    if (const auto it = widths_.constFind(text); it != widths_.constEnd())
        return *it;
    if (widths_.size() >= kKeptTexts)
        widths_.clear();
    const int width = metrics_.horizontalAdvance(text);
    widths_.insert(text, width);
    return width;
}

const QStaticText& MarkerLabelLayout::GlyphsOf(const QString& text) {
    if (const auto it = glyphs_.constFind(text); it != glyphs_.constEnd())
        return *it;
    if (glyphs_.size() >= kKeptTexts)
        glyphs_.clear();
    QStaticText glyphs(text);
    glyphs.setTextFormat(Qt::PlainText);
    glyphs.prepare(QTransform(), font_);
    return *glyphs_.insert(text, glyphs);
}

void MarkerLabelLayout::Update(const MarkerLog& log, QCPAxis* x, const QRect& r, int lanes) {
    const QCPRange range = x->range();
    if (&log == log_ && log.EndSeq() == endSeq_ && log.FirstSeq() == firstSeq_ &&
        range.lower == lower_ && range.upper == upper_ && r.left() == left_ &&
        r.width() == width_ && lanes == lanes_)
        return;
    log_ = &log;
    endSeq_ = log.EndSeq();
    firstSeq_ = log.FirstSeq();
    lower_ = range.lower;
    upper_ = range.upper;
    left_ = r.left();
    width_ = r.width();
    lanes_ = lanes;
    const MarkerLines lines =
        LayOutMarkerLines(x, log, 0, metrics_.averageCharWidth(), 200, columns_,
                          [this](const Marker& m) { return WidthOf(MarkerLabel(m)); });
    labels_.clear();
    const QString merged = QCoreApplication::translate("RowOverlay", "%1 frames");
    for (const PlacedLabel& p : StackLabels(lines.boxes, lanes, 4, merged_)) {
        Label label;
        label.x = p.x;
        label.lane = p.lane;
        label.first = lines.index[p.first];
        label.count = p.count;
        label.text = p.count == 1 ? MarkerLabel(log[label.first]) : merged.arg(p.count);
        label.width = WidthOf(label.text);
        label.glyphs = GlyphsOf(label.text);
        labels_.push_back(std::move(label));
    }
}

QStringList LabelPayloads(const MarkerLog& log, std::uint64_t firstSeq, std::size_t count) {
    QStringList payloads;
    const std::uint64_t end = std::min<std::uint64_t>(firstSeq + count, log.EndSeq());
    const std::uint64_t listedEnd = std::min<std::uint64_t>(end, firstSeq + kListedPayloads);
    for (std::uint64_t seq = std::max(firstSeq, log.FirstSeq()); seq < listedEnd; ++seq)
        payloads << MarkerText(log[static_cast<std::size_t>(seq - log.FirstSeq())]);
    if (count > kListedPayloads)
        payloads << QCoreApplication::translate("RowOverlay", "… and %1 more")
                        .arg(count - kListedPayloads);
    return payloads;
}

void RowOverlay::DrawMarkers(QCPPainter* painter, QCPAxis* x, const QRect& r) {
    drawn_ = 0;
    labels_.clear();
    if (!shown_)
        return;
    const MarkerLog& log = source_.Markers();
    layout_->Update(log, x, r, kLabelLanes);
    // The labels in the lines' colour.
    const QColor colour(110, 110, 110, 170);
    painter->setFont(markerFont_);
    DrawMarkerColumns(painter, layout_->Columns(), r.top(), r.height(), colour, layout_->Strip());
    painter->setPen(QPen(colour, 1));
    drawn_ = static_cast<int>(layout_->Columns().size());
    const QFontMetrics& metrics = layout_->Metrics();
    const int line = metrics.height();
    for (const MarkerLabelLayout::Label& l : layout_->Labels()) {
        const int baseline = r.bottom() - 3 - l.lane * line;
        // A label of a marker at the right edge (now) turns inward.
        const int left = std::max(r.left(), std::min(l.x, r.right() - 2 - l.width));
        const int top = baseline - metrics.ascent();
        painter->drawStaticText(QPointF(left, top), l.glyphs);
        labels_.push_back(
            {QRect(left, top, l.width, line), l.text, layout_->FirstSeq() + l.first, l.count});
    }
}

void RowOverlay::DrawNotes(QCPPainter* painter, QCPAxis* x, const QRect& r) {
    noteFlags_.clear();
    const std::vector<Note>* notes = source_.NoteFlags();
    if (notes == nullptr || notes->empty())
        return;
    const QCPRange range = x->range();
    const auto first = std::lower_bound(notes->begin(), notes->end(), MicrosOf(range.lower),
                                        [](const Note& n, Micros t) { return n.t < t; });
    const QFontMetrics metrics(markerFont_);
    painter->setFont(markerFont_);
    const QColor colour(210, 120, 0);
    int freeFrom = INT_MIN; // flags never overlap: a later one that would is a line only
    for (auto it = first; it != notes->end() && Seconds(it->t) <= range.upper; ++it) {
        const int px = static_cast<int>(std::lround(x->coordToPixel(Seconds(it->t))));
        painter->setPen(QPen(colour, 1, Qt::DashLine));
        painter->drawLine(QLineF(px, r.top(), px, r.bottom()));
        if (px < freeFrom)
            continue;
        const QString text = metrics.elidedText(NoteText(it->text), Qt::ElideRight, 160);
        const int width = metrics.horizontalAdvance(text) + 6;
        const int left = std::max(r.left(), std::min(px, r.right() - width));
        const QRect flag(left, r.top() + 1, width, metrics.height() + 2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 236, 200, 230));
        painter->drawRect(flag);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(colour.darker(150));
        painter->drawText(flag.adjusted(3, 1, -3, -1), Qt::AlignLeft | Qt::AlignVCenter, text);
        freeFrom = flag.right() + 4;
        noteFlags_ << text;
    }
}

void RowOverlay::DrawCaptions(QCPPainter* painter, const QRect& r) {
    captionsDrawn_.clear();
    if (captions_.empty())
        return;
    // On the strip above the rect (its top margin), on white.
    const QRect outer = rect_->outerRect();
    // Only above the data area: the y axes' top tick labels reach into the
    // margin beside it.
    const QRectF strip(r.left(), outer.top(), r.width(), r.top() - outer.top());
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(255, 255, 255, 230));
    painter->drawRect(strip);
    painter->setFont(font_); // the font the texts were laid out in
    double y = strip.top() + 2;
    const double left = r.left() + 2;
    const double textLeft = left + 2 * kPad + kSwatch;
    const double h = QFontMetrics(font_).height();
    for (const Caption& c : captions_) {
        painter->setPen(QPen(c.colour, 2));
        painter->drawLine(QLineF(left + kPad, y + h / 2, left + kPad + kSwatch, y + h / 2));
        painter->setPen(Qt::black);
        for (const QStaticText& line : c.lines) {
            painter->drawStaticText(QPointF(textLeft, y), line);
            captionsDrawn_.push_back({QRectF(QPointF(textLeft, y), line.size()), line.text()});
            y += line.size().height();
        }
    }
}

} // namespace station::dashboard
