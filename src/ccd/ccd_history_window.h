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

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>

#include <cstdint>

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

    // `feed` must outlive the window.
    CcdHistoryWindow(app::StationContext& context, HistoryFeed& feed, QWidget* parent = nullptr);
    ~CcdHistoryWindow() override;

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
    // none (the profile then shows the newest scan).
    void SetCursorRow(int row);
    // The history row the profile shows, or nullptr; valid while the feed's
    // Lock() is held (or the feed is synced and nothing new offered).
    const HistoryRow* ProfileRow() const;

    // Called by the image view.
    void PaintImage(class QPainter& painter, int width, int height) const;

    QWidget* ImageView() const;
    HistoryFeed& Feed() const noexcept { return feed_; }
    QCustomPlot* Profile() const { return profile_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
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
    HistoryFeed& feed_;
    QImage ring_;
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
