// What is drawn over one plot row's graphs, from its source: the time the
// link was down (shaded grey), the after-window of the selected marker
// (shaded blue), a thin vertical line for each frame sent (markers on one
// pixel column drawn once) with its payload as a label that never drops
// out (labels stack in lanes, or merge into "N frames"), the cursor line
// and the second cursor's (dashed),
// and the row's captions on a strip above the axis rect, clear of the data,
// each broken into lines that fit the rect's width (the strip grows with
// them: a narrow plot reads a long caption whole);
// and, where the source has notes, a dashed line for each with its text on
// a flag at the row's top.
// The captions are laid out again only when their text changes.
#pragma once

#include "dashboard/marker_labels.h"
#include "dashboard/series.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QStaticText>
#include <QStringList>

#include <qcustomplot.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace station::dashboard {

class MarkerLog;
struct Marker;
class PlotSource;

// A note's bytes as shown: UTF-8 as the station writes notes, and bytes that
// are no UTF-8 as the characters of their codes.
QString NoteText(const std::string& bytes);

// The lines of the markers of `log` in view on `x`, each at its time plus
// `shift`, over `r` in the painter's pen: one line per pixel column. For
// the labels: the box (StackLabels' input) and log index of every marker in
// view; and the times (shift added) of the lines drawn. Many markers in view
// (a joystick drag) merge anyway: past `measured` of them their labels'
// widths are estimated rather than laid out.
struct MarkerLines {
    std::vector<LabelBox> boxes;
    std::vector<std::size_t> index;
    std::vector<Micros> drawn;
};
// A marker's label: the first kMarkerLabelChars bytes of its payload (a
// label wider than that is no more legible, only dearer to draw), with an
// ellipsis when the payload goes on.
inline constexpr std::size_t kMarkerLabelChars = 48;
QString MarkerLabel(const Marker& m);

MarkerLines DrawMarkerLines(QCPPainter* painter, QCPAxis* x, const QRect& r, const MarkerLog& log,
                            Micros shift, const QFontMetrics& metrics, std::size_t measured = 200);

// Vertical lines of `pen`'s colour (1 pixel wide, solid), one at each of
// `columns` (ascending), over the rows [top, top + height): the pixels of a
// drawLine per column, drawn as one image stretched down the rows, since a
// thousand lines of one pixel each cost the raster engine a span per pixel.
// `strip` is reused from one call to the next. On a painter that is no
// raster one (a picture exported as SVG or PDF) they are drawn as lines.
void DrawMarkerColumns(QPainter* painter, const std::vector<int>& columns, int top, int height,
                       const QColor& colour, QImage& strip);

// The markers' lines and labels of one view, laid out once for every row
// that shows that view: the rows of one plot share their time axis' range
// and width, so a redraw lays the labels out once rather than once a row.
// A text's width and its glyphs (QStaticText) are kept while it is shown
// and after, up to a bound, so scrolling and zooming lay out only the
// labels that come into view. Laid out again when the log, the view or the
// rect's width change.
class MarkerLabelLayout {
public:
    struct Label {
        int x;                    // where its box starts (StackLabels')
        int lane;                 // 0 is the lowest
        int width;                // of its text
        std::size_t first, count; // the markers [first, first + count) of the log
        QString text;
        QStaticText glyphs;
    };

    explicit MarkerLabelLayout(const QFont& font);

    // In line with `log` for the view of `x` over `r`, `lanes` lanes.
    void Update(const MarkerLog& log, QCPAxis* x, const QRect& r, int lanes);
    // The lines' pixel columns, one per column, left to right.
    const std::vector<int>& Columns() const { return columns_; }
    const std::vector<Label>& Labels() const { return labels_; }
    // The log's FirstSeq() when it was laid out (Label::first counts from it).
    std::uint64_t FirstSeq() const { return firstSeq_; }
    const QFont& Font() const { return font_; }
    const QFontMetrics& Metrics() const { return metrics_; }
    // The lines' image, for DrawMarkerColumns.
    QImage& Strip() { return strip_; }

private:
    int WidthOf(const QString& text);
    const QStaticText& GlyphsOf(const QString& text);

    QFont font_;
    QFontMetrics metrics_;
    int merged_ = 0; // a "N frames" label's width, for StackLabels
    std::vector<int> columns_;
    std::vector<Label> labels_;
    std::uint64_t firstSeq_ = 0;
    // What the layout is of.
    const MarkerLog* log_ = nullptr;
    std::uint64_t endSeq_ = 0;
    double lower_ = 0, upper_ = 0;
    int left_ = 0, width_ = -1, lanes_ = 0;
    QHash<QString, int> widths_;
    QHash<QString, QStaticText> glyphs_;
    QImage strip_;
};

// The payloads a drawn label stands for, as its tooltip lists them: the
// markers numbered [firstSeq, firstSeq + count) (MarkerLog::FirstSeq()),
// those still in `log`.
QStringList LabelPayloads(const MarkerLog& log, std::uint64_t firstSeq, std::size_t count);

class RowOverlay : public QCPLayerable {
public:
    // Lanes of marker labels above the row's bottom edge.
    static constexpr int kLabelLanes = 3;

    // `labels`: the layout shared with the other rows of the plot (one of
    // its own when null).
    RowOverlay(QCustomPlot* plot, QCPAxisRect* rect, const PlotSource& source,
               std::shared_ptr<MarkerLabelLayout> labels = nullptr);

    const std::shared_ptr<MarkerLabelLayout>& LabelLayout() const { return layout_; }

    void SetMarkersShown(bool shown) { shown_ = shown; }
    // NaN hides it.
    void SetCursor(double seconds) { cursor_ = seconds; }
    // The second cursor, dashed; NaN hides it.
    void SetSecondCursor(double seconds) { cursor2_ = seconds; }
    // The selected marker's after-window [from, to], in seconds; none hides it.
    void SetSelection(std::optional<std::pair<double, double>> window) { selection_ = window; }

    // The captions, one per trace, each beside a swatch of its colour.
    void SetCaptions(const std::vector<std::pair<QColor, QString>>& captions);
    QStringList Captions() const;
    // The height of the caption strip for `lines` lines of captions.
    int StripHeight(int lines) const;
    // The lines the captions take at the rect's width, as last laid out.
    int CaptionLineCount() const;
    // The rightmost plot column that is seen (the plot may be wider than
    // the scroll area that shows it); the captions break within it.
    void SetVisibleRight(int x) { visibleRight_ = x; }
    // Called when the captions came to need another number of lines (the
    // rect's top margin is set to hold them already): the owner's least
    // height follows.
    std::function<void()> onStripChanged;
    // The caption lines the last draw showed, each with its box.
    struct DrawnCaption {
        QRectF box;
        QString text;
    };
    const std::vector<DrawnCaption>& CaptionsDrawn() const { return captionsDrawn_; }

    // What the last draw showed.
    int MarkersDrawn() const { return drawn_; }
    int OutagesDrawn() const { return outagesDrawn_; }
    // The marker labels' texts, left to right, and the markers each
    // stands for (LabelPayloads lists them).
    struct DrawnLabel {
        QRect box;
        QString text;
        std::uint64_t firstSeq = 0;
        std::size_t count = 0;
    };
    const std::vector<DrawnLabel>& Labels() const { return labels_; }
    // The notes' flags the last draw showed, left to right.
    const QStringList& NoteFlagTexts() const { return noteFlags_; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    QRect clipRect() const override;
    void draw(QCPPainter* painter) override;

private:
    void DrawMarkers(QCPPainter* painter, QCPAxis* x, const QRect& r);
    void DrawCaptions(QCPPainter* painter, const QRect& r);
    void DrawNotes(QCPPainter* painter, QCPAxis* x, const QRect& r);

    // Breaks the captions for the width of `r` that is seen and sets the
    // strip's height for them; whether that changed.
    bool LayOutCaptions(const QRect& r);

    struct Caption {
        QColor colour;
        QString text;                   // the whole caption
        std::vector<QStaticText> lines; // as broken for laidOutWidth_
    };
    QCPAxisRect* rect_;
    const PlotSource& source_;
    QFont font_, markerFont_;
    std::shared_ptr<MarkerLabelLayout> layout_;
    std::vector<Caption> captions_;
    std::vector<DrawnLabel> labels_;
    std::vector<DrawnCaption> captionsDrawn_;
    int laidOutWidth_ = -1;
    int visibleRight_ = INT_MAX;
    QStringList noteFlags_;
    bool shown_ = true;
    double cursor_;
    double cursor2_;
    std::optional<std::pair<double, double>> selection_;
    int drawn_ = 0;
    int outagesDrawn_ = 0;
};

} // namespace station::dashboard
