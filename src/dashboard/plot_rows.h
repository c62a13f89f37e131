// The plot rows: one row per entry of a PlotLayout, stacked on one time
// axis and drawn with QCustomPlot, fed from a PlotSource (the live feed or
// a recording). Each field of a row has its own y axis, scaled to its
// finite values, and keeps its colour while it stays plotted, however the
// rows regroup. A line breaks at a close of the link and at a silence
// (dashboard/gaps.h), and the time the link was down is shaded. Rows keep a
// minimum height; more rows than fit scroll.
//
// Each row holds one decimated point set per pixel column
// (dashboard/decimation.h), handed to QCustomPlot as it is (its own
// adaptive sampling off), so a draw costs about the same for a thousand
// samples in view as for a million.
//
// Interactive (a paused or reviewed view): a drag pans, the wheel zooms
// (both told by viewMoved), the mouse puts the cursor line. A click on a
// marker selects it, live too: the marker under the pointer at the press,
// though the view scrolled on before the release. Shift+click puts a second
// cursor (a dashed line that keeps its time; Shift+click on it removes it):
// each field's caption then reads the time between the two, the change of
// its value and the mean, minimum and maximum of its samples between them.
// With a companion (a run B) the caption at the cursor reads A's value, B's
// and B − A. The selected marker's after-window (ResponseWindow) is shaded
// on every row and told by markerSelected.
#pragma once

#include "dashboard/decimation.h"
#include "dashboard/field_label.h"
#include "dashboard/markers.h"
#include "dashboard/plot_layout.h"
#include "dashboard/series.h"

#include <QColor>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class QCPAxis;
class QCPAxisRect;
class QCPGraph;
class QCPGraphData;
class QCPMarginGroup;
class QCustomPlot;
class QScrollArea;

namespace station::dashboard {

class MarkerLabelLayout;
class PlotSource;
class RowOverlay;
class SecondsTicker;

class PlotRows : public QWidget {
    Q_OBJECT

public:
    // Below this a row's ticks crowd: the rows scroll instead.
    static constexpr int kMinRowHeight = 90;
    // About what the time axis' ticks, labels and caption take.
    static constexpr int kTimeAxisHeight = 40;
    static constexpr Micros kDefaultResponseWindow = 3 * kMicrosPerSecond;
    // Significant digits of every number in a caption.
    static constexpr int kCaptionDigits = 4;
    // The widest line of the captions' tooltip, in pixels.
    static constexpr int kTooltipWidth = 480;

    explicit PlotRows(PlotSource& source, QWidget* parent = nullptr);
    ~PlotRows() override;

    // Builds the rows of `layout` (the field colours stay where they can).
    void SetLayout(const PlotLayout& layout);
    int RowCount() const { return static_cast<int>(rows_.size()); }

    // Brings every row in line with the source for the view [lo, hi],
    // labelled from `reference` (the axis' 0); `captions`: lay out the
    // captions' texts again. Replots (queued).
    void Draw(Micros lo, Micros hi, Micros reference, bool captions);
    // The same without the replot: the rows' points, axes and captions, for
    // a caller that replots at once after it (one paint, not two; a resize
    // of the plot the captions' strips make meanwhile is drawn by that
    // replot, not by one of its own).
    void Update(Micros lo, Micros hi, Micros reference, bool captions);
    // The most samples one Draw decimates over all its rows (unbounded
    // unless set): a new width over a long live history is then taken in
    // over several draws, each short, rather than in one. CaughtUp() says
    // whether the last Draw took in all it was to; until it does, the rows
    // show what was taken so far and the caller draws again.
    void SetDecimationBudget(std::size_t samplesPerDraw) { budget_ = samplesPerDraw; }
    bool CaughtUp() const noexcept { return caughtUp_; }
    // The width in pixels the rows draw into (the decimation's columns).
    int DrawWidth() const;

    // Pan, zoom, cursor and marker clicks by the mouse.
    void SetInteractive(bool on);
    // Moves the x axes to [lo, hi] (a pan); a cursor keeps its place in the
    // view, so that its readout follows.
    void SetViewRange(Micros lo, Micros hi);
    void SetCursorTime(std::optional<Micros> t);
    std::optional<Micros> CursorTime() const { return cursor_; }
    // The second cursor; it stays at its time while the view moves, and
    // goes when the rows stop being interactive.
    void SetSecondCursorTime(std::optional<Micros> t);
    std::optional<Micros> SecondCursorTime() const { return cursor2_; }
    void SetMarkersShown(bool shown);
    // The captions the rows name their fields with (the main window's).
    void SetCaptions(Captions captions) {
        captions_ = captions;
        emit changed();
    }
    // A second source drawn beside the first (a run compared with it): each
    // plotted field's history in `other`, with `shift` added to its times,
    // as a dashed line in a darker shade on the field's own axis. nullptr
    // removes it. The markers, outages and selection stay the first's.
    void SetCompanion(const PlotSource* other, Micros shift);
    Micros CompanionShift() const { return companionShift_; }
    // Points handed to QCustomPlot for the companion's traces of `row`.
    int CompanionPoints(int row) const;
    QColor CompanionColour(const std::string& key) const;

    // --- Marker selection ---------------------------------------------------
    // Selects the marker at index `i` of the source's markers.
    void SelectMarker(std::size_t i);
    // The next (direction > 0) or previous marker from the selected one (or
    // from the view's edge); false when there is none.
    bool StepMarker(int direction);
    void ClearSelection();
    std::optional<Marker> SelectedMarker() const;
    void SetResponseWindow(Micros window);
    Micros ResponseWindow() const { return responseWindow_; }

    // --- What is shown (tests and benchmarks read it) -----------------------
    QStringList RowTexts(int row) const;
    // The captions of the row whose caption strip holds `pos` (plot
    // coordinates), broken into lines, as the tooltip over the strip shows
    // them whole; empty elsewhere.
    QString CaptionsAt(const QPoint& pos) const;
    // The caption lines row `row` showed at its last draw, each with its
    // box (plot coordinates), in order.
    std::vector<std::pair<QRectF, QString>> CaptionLinesDrawn(int row) const;
    int MarkerLinesDrawn(int row) const;
    // The marker labels of the last draw (a merged one reads "N frames").
    QStringList MarkerLabels(int row) const;
    // The notes' flags row `row` showed at its last draw.
    QStringList NoteFlags(int row) const;
    // The payloads a label at `pos` (plot coordinates) stands for.
    QStringList LabelPayloadsAt(const QPoint& pos) const;
    int OutagesDrawn(int row) const;
    // Points handed to QCustomPlot, and the breaks among them.
    int PlottedPoints(int row) const;
    int LineBreaks(int row) const;
    QColor FieldColour(const std::string& key) const;
    // The y axis of `key` (nullptr when not plotted).
    QCPAxis* FieldAxis(const std::string& key) const;
    QCustomPlot* Plot() const { return plot_; }

    // Called once when a field's values that are no numbers first show.
    std::function<void(const std::string& key)> onNonNumbers;

signals:
    void viewMoved(qint64 lo, qint64 hi);
    // The cursor, selection or markers changed: a redraw is due.
    void changed();
    void markerSelected(qint64 time, const QString& payload);

protected:
    // The part of the plot that is seen changed: the captions break anew.
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Trace {
        std::string key;
        QCPGraph* graph = nullptr;
        QCPAxis* axis = nullptr;
        Decimation decimation;
        RangeStats stats; // of the view, as the last Draw found them
        double scale = 1;
        int breaks = 0;
        std::uint64_t nonNumbersSeen = 0;
        // The companion's history of the same field.
        QCPGraph* other = nullptr;
        Decimation otherDecimation;
    };
    struct Row {
        QCPAxisRect* rect = nullptr;
        RowOverlay* overlay = nullptr;
        std::vector<Trace> traces;
    };

    void AssignColours(const PlotLayout& layout);
    // The plot's least height and the rows' shares of it, from the rows'
    // caption strips as they now are.
    void FitLeastHeight();
    // A row's time axis (the last row's labelled), dragged and zoomed.
    QCPAxis* SetUpTimeAxis(QCPAxisRect* rect, bool last);
    // The `k`th field of a row: its value axis (coloured as its line where
    // the row holds `several`) and its graph against `x`.
    Trace AddTrace(QCPAxisRect* rect, QCPAxis* x, const std::string& key, std::size_t k,
                   bool several);
    void SetPoints(Trace& trace, const Series& series);
    void SetCompanionPoints(Trace& trace, const Series& series);
    void AddCompanionGraph(Trace& trace, QCPAxis* x, const QColor& colour);
    QString TraceText(const Trace& trace) const;
    QString CursorText(const std::string& key) const;
    QString TwoCursorText(const std::string& key) const;
    // A Shift+click: puts the second cursor there, or removes it there.
    void ShiftClicked(const QPoint& pos);
    void UpdateSelection();
    // A click: selects the marker nearest to where the press was, within
    // reach, on the image as it was at the press.
    void Clicked();

    PlotSource& source_;
    const PlotSource* companion_ = nullptr;
    Micros companionShift_ = 0;
    std::vector<Row> rows_;
    // The rows' marker labels, laid out once a view for all of them.
    std::shared_ptr<MarkerLabelLayout> markerLabels_;
    std::map<std::string, std::size_t> colours_;
    QScrollArea* scroll_ = nullptr;
    QCustomPlot* plot_ = nullptr;
    QCPMarginGroup* margins_ = nullptr;
    QSharedPointer<SecondsTicker> ticker_;
    bool interactive_ = false;
    bool settingRange_ = false;
    // While an Update sets every row's captions, a row whose caption strip
    // grew or shrank only marks it: the least height is fitted once, after
    // the last row (each fit resizes the plot and lays it out again).
    bool fitDeferred_ = false;
    bool fitPending_ = false;
    bool markersShown_ = true;
    Captions captions_ = Captions::Chinese;
    Micros lo_ = 0, hi_ = 0, reference_ = 0;
    std::size_t budget_ = std::numeric_limits<std::size_t>::max();
    bool caughtUp_ = true;
    std::optional<Micros> cursor_;
    std::optional<Micros> cursor2_;
    std::optional<Micros> selectedTime_;
    std::string selectedText_;
    Micros responseWindow_ = kDefaultResponseWindow;
    QPoint pressedAt_;
    // At the press: the times kPickPixels left of the pointer, under it, and
    // right of it.
    std::optional<std::tuple<Micros, Micros, Micros>> pressedReach_;
    // The points handed to QCustomPlot last, kept for their capacity.
    QVector<QCPGraphData> points_;
    // The buckets a store's source handed last, kept for their capacity.
    std::vector<Bucket> stored_;
};

} // namespace station::dashboard
