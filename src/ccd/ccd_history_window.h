// The CCD history window: the line scans over time as an image, newest at
// the top, one image row per scan (or per group of scans when zoomed out),
// grey by level against the CCD window's full scales; the edges and the
// centre as coloured dots, rows without a line tinted; under it the profile
// of the row at the cursor with its edges, centre and threshold.
//
// The image is one QImage used as a ring of rows: each new group of scans
// writes one row of it, and a frame paints the ring in two pieces (newest
// part first), so no pixel of older rows moves. It is redrawn on its own
// timer, at most 30 times a second, only while the window is visible and the
// history has changed, and not while paused.
#pragma once

#include "ccd/ccd_history.h"
#include "session/time_view.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QAction;
class QComboBox;
class QCPGraph;
class QCPItemStraightLine;
class QCustomPlot;
class QLabel;
class QTimer;

namespace station::app {
class StationContext;
}

namespace station::ccd {

class HistoryImageView;

class CcdHistoryWindow : public QMainWindow {
    Q_OBJECT

public:
    // Rows of the image ring: more than any screen is high.
    static constexpr int kRingRows = 2048;
    static constexpr int kRedrawMs = 33;
    // The profile under the image and the status bar, while live.
    static constexpr int kProfileMs = 200;
    // A time range's pixel row without a scan of its own shows the scan in
    // effect when that came at most this long before (RenderTimeRange).
    static constexpr Micros kHoldMicros = 250'000;
    // The time axis' strip left of the image while a range is shown (at
    // most a quarter of the width).
    static constexpr int kAxisWidth = 64;

    // Live: `feed` must outlive the window.
    CcdHistoryWindow(app::StationContext& context, HistoryFeed& feed, QWidget* parent = nullptr);
    // Review: the rows of a recording (times are the recording's), held by
    // the window; it shows them all, and the status bar their skipped rows.
    CcdHistoryWindow(app::StationContext& context, std::unique_ptr<RecordingHistory> recording,
                     QWidget* parent = nullptr);
    ~CcdHistoryWindow() override;
    bool IsReview() const noexcept { return feed_ == nullptr; }

    // Brings the image up to the history (what the timer does) and repaints;
    // false when nothing had changed or the view is paused.
    bool Refresh();

    void SetPaused(bool paused);
    bool Paused() const noexcept { return paused_; }
    void SetLayer(HistoryLayer layer);
    HistoryLayer Layer() const noexcept { return layer_; }
    // Scans per image row: 1 (every scan its own row) or more (decimated).
    void SetScansPerRow(int scans);
    int ScansPerRow() const noexcept { return perRow_; }

    // The cursor on image row `row` (0 = the newest at the top), or -1 for
    // none (the profile then shows the newest scan), as the mouse puts it:
    // its time is told (cursorTimeChanged, and the shared time).
    void SetCursorRow(int row);
    int CursorRow() const;
    // The cursor's time: of its span when a time range is shown, else of
    // the scan it is on; none without a cursor.
    std::optional<Micros> CursorTime() const;

    // The time range shown, when one is (paused with a range, or review).
    bool ShowsTimeRange() const noexcept { return (paused_ || IsReview()) && hi_ > lo_; }
    Micros RangeLo() const noexcept { return lo_; }
    Micros RangeHi() const noexcept { return hi_; }
    // Zooms the shown range by `factor` (< 1 in) about the time of image
    // row `row`, as the wheel does; told as a change of range.
    void ZoomAt(int row, double factor);
    // The time axis over a shown range: a mark every round number of
    // seconds from the axis' 0 (the dashboard's, or the recording's start),
    // labelled in seconds from it (negative: before), about one per 80
    // pixel rows; none while no range is shown.
    struct Tick {
        int row;
        Micros time;
        QString text;
    };
    QList<Tick> Ticks() const;
    // Called by the image view: the range image is made again.
    void ImageResized();
    // The history row the profile shows, or nullptr; valid while the feed's
    // Lock() is held (or the feed is synced and nothing new offered).
    const HistoryRow* ProfileRow() const;

    // Called by the image view.
    void PaintImage(class QPainter& painter, int width, int height) const;

    QWidget* ImageView() const;
    // Live only.
    HistoryFeed& Feed() const noexcept { return *feed_; }
    const History& Rows() const noexcept;
    std::uint64_t Malformed() const noexcept;
    QCustomPlot* Profile() const { return profile_; }

public slots:
    // The cursor at `time` (tap time live, recording time in review), as
    // another window sets it: not told back.
    void SetCursorTime(qint64 time);
    void ClearCursor();
    // Shows the time range (lo, hi] (needs hi > lo), while paused or in
    // review: not told back.
    void SetTimeRange(qint64 lo, qint64 hi);

signals:
    // The operator moved the cursor here (the mouse over the image).
    void cursorTimeChanged(qint64 time);
    // The operator zoomed the shown range (the wheel).
    void timeRangeChanged(qint64 lo, qint64 hi);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Build();
    std::unique_lock<std::recursive_mutex> Lock() const;
    std::uint64_t Changes() const noexcept;
    // The shared time: join while shown, tell own changes, adopt others'.
    void JoinTime();
    void LeaveTime();
    void ShareTime();
    void AdoptTime(const session::TimeView::State& state);
    // The row the time span (lo, hi] shows (TimeSpanScan), or nullptr.
    const HistoryRow* LastRowIn(Micros lo, Micros hi) const;
    void Rebuild();
    void WriteGroup(std::uint64_t group);
    // The newest group the image shows (by the history when live, frozen
    // while paused).
    std::uint64_t NewestGroup() const;
    std::uint64_t GroupOfRow(int row) const;
    void UpdateProfile();
    void FollowProfile();
    void UpdateStatus();
    void PlaceFirstTime();
    void SaveGeometryIfMoved();

    app::StationContext& context_;
    HistoryFeed* feed_ = nullptr;                 // live
    std::unique_ptr<RecordingHistory> recording_; // review
    QImage ring_;
    // The image of the time range shown, at the view's height; remade when
    // the range, the height or the layer changes.
    mutable QImage rangeImage_;
    mutable bool rangeDirty_ = true;
    Micros lo_ = 0, hi_ = 0;
    std::optional<Micros> cursorTime_; // the cursor while a range is shown
    Micros zero_ = 0;                  // the time axis' 0 while a range is shown
    bool adopting_ = false;            // taking the shared time: not told back
    HistoryLayer layer_ = HistoryLayer::Raw;
    int perRow_ = 1;
    bool paused_ = false;
    bool haveImage_ = false;
    std::uint64_t drawnGroup_ = 0;   // the newest group written into the ring
    std::uint64_t drawnChanges_ = 0; // the feed's change count last drawn
    int cursorRow_ = -1;

    HistoryImageView* view_ = nullptr;
    QCustomPlot* profile_ = nullptr;
    QCPGraph* rawGraph_ = nullptr;
    QCPGraph* layerGraph_ = nullptr;
    QCPItemStraightLine* risingLine_ = nullptr;
    QCPItemStraightLine* fallingLine_ = nullptr;
    QCPItemStraightLine* centreLine_ = nullptr;
    QCPItemStraightLine* thresholdLine_ = nullptr;
    QAction* pauseAction_ = nullptr;
    QComboBox* layerBox_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* saveTimer_ = nullptr;
    QElapsedTimer sinceProfile_;
    bool profileDue_ = false; // rows came since the profile last followed
    QByteArray restoredGeometry_;
    QRect placed_;
};

} // namespace station::ccd
