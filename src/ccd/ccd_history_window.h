// The CCD history window: the line scans over time as an image, newest at
// the top, one image row per scan (or per group of scans when zoomed out),
// grey by level against the CCD window's full scales; the edges and the
// centre as coloured dots, rows without a line tinted; under it the profile
// of the row at the cursor with its edges, centre and threshold.
//
// The window owns its parts and keeps them in step: the image
// (ccd/ccd_history_window_image_view.h), the time it shows with the cursor and its
// share of the station's time (ccd/ccd_history_window_time.h), and the profile
// (ccd/ccd_history_window_profile.h); itself it holds the tool bar, the status bar and
// its place on the screen. The image is redrawn on the window's timer, at
// most 30 times a second, only while the window is visible and the history
// has changed, and not while paused.
#pragma once

#include "app/station_context.h"
#include "ccd/ccd_history.h"
#include "ccd/ccd_history_window_time.h"
#include "placement/remembered_geometry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QAction;
class QComboBox;
class QCustomPlot;
class QLabel;
class QTimer;

namespace station::ccd {

class HistoryImageView;
class HistoryProfile;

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
    CcdHistoryWindow(const app::StationContext& context, HistoryFeed& feed,
                     QWidget* parent = nullptr);
    // Review: the rows of a recording (times are the recording's), held by
    // the window; it shows them all, and the status bar their skipped rows.
    CcdHistoryWindow(const app::StationContext& context,
                     std::unique_ptr<RecordingHistory> recording, QWidget* parent = nullptr);
    ~CcdHistoryWindow() override;
    bool IsReview() const noexcept { return feed_ == nullptr; }

    // Brings the image up to the history (what the timer does) and repaints;
    // false when nothing had changed or the view is paused.
    bool Refresh();

    void SetPaused(bool paused);
    bool Paused() const noexcept { return time_.Paused(); }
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
    bool ShowsTimeRange() const noexcept { return time_.ShowsRange(); }
    Micros RangeLo() const noexcept { return time_.Lo(); }
    Micros RangeHi() const noexcept { return time_.Hi(); }
    // Zooms the shown range by `factor` (< 1 in) about the time of image
    // row `row`, as the wheel does; told as a change of range.
    void ZoomAt(int row, double factor);
    // The time axis over a shown range (HistoryTime::Ticks), at the image's
    // height.
    using Tick = HistoryTime::Tick;
    QList<Tick> Ticks() const;
    // The history row the profile shows, or nullptr; valid while the feed's
    // Lock() is held (or the feed is synced and nothing new offered).
    const HistoryRow* ProfileRow() const;

    QWidget* ImageView() const;
    // Live only.
    HistoryFeed& Feed() const noexcept { return *feed_; }
    const History& Rows() const noexcept;
    std::uint64_t Malformed() const noexcept;
    // Holds the rows still while they are read (live: the feed's lock; a
    // recording's rows are the window thread's alone).
    std::unique_lock<std::recursive_mutex> LockRows() const;
    // The feed's count of changes (live), 0 for a recording.
    std::uint64_t Changes() const noexcept;
    QCustomPlot* Profile() const;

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
    void BuildTools();
    // The row the time span (lo, hi] shows (TimeSpanScan), or nullptr.
    const HistoryRow* LastRowIn(Micros lo, Micros hi) const;
    // The image's height in pixel rows, at least 1.
    int ImageHeight() const;
    // The cursor moved: the image, the profile and the status bar show it.
    void ShowCursor();
    void UpdateProfile();
    void FollowProfile();
    void UpdateStatus();
    void PlaceFirstTime();
    void SaveGeometryIfMoved();

    const app::StationContext station_;
    HistoryFeed* feed_ = nullptr;                 // live
    std::unique_ptr<RecordingHistory> recording_; // review
    HistoryTime time_;
    HistoryLayer layer_ = HistoryLayer::Raw;
    int perRow_ = 1;

    HistoryImageView* view_ = nullptr;
    HistoryProfile* profile_ = nullptr;
    QAction* pauseAction_ = nullptr;
    QComboBox* layerBox_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* saveTimer_ = nullptr;
    QElapsedTimer sinceProfile_;
    bool profileDue_ = false; // rows came since the profile last followed
    placement::RememberedGeometry geometry_;
};

} // namespace station::ccd
