// The dashboard: a window of its own with live plots of any numbered field,
// the link's status and the fall alarm.
//
// The plots are the rows widget (dashboard/plot_rows.h) fed from the live
// Feed: one row per field (or several fields overlaid in one row, each on
// its own y axis), stacked on one time axis in seconds before now. The view
// scrolls over the last ViewSeconds(); Pause (Space) freezes it while data
// keeps arriving, and then the wheel zooms, a drag pans and a cursor line
// shows each row's value under the mouse. Every frame sent is a marker on
// every row; clicking one, or Page Down / Page Up, selects it and shades its
// after-window (MarkerSelected tells it).
//
// The window owns its parts and wires them: the tool bar and the field list
// (dashboard/dashboard_window_tools.h), the view's time, the markers and
// the station's shared time (dashboard/dashboard_window_time.h), the export
// (dashboard/dashboard_window_export.h), the rows and the Responses panel.
// It holds the plotted fields' layout, the settings, the status bar and the
// fall alarm, and decides when to draw: on its own timer, at most 30 times
// a second and within a tenth of the window thread's time, only while
// visible and only when something changed.
//
// While shown it takes part in the station's shared time (pause, the view's
// range, the cursor), so that other open windows of the session, the CCD
// history among them, move with it and it with them.
#pragma once

#include "app/station_context.h"
#include "dashboard/dashboard_window_time.h"
#include "dashboard/dashboard_window_tools.h"
#include "dashboard/plot_layout.h"
#include "dashboard/series.h"
#include "placement/remembered_geometry.h"

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QCustomPlot;
class QLabel;
class QTimer;

namespace station::dashboard {
class DashboardExport;
class Feed;
class PlotRows;
class ResponsesPanel;
} // namespace station::dashboard

class DashboardWindow : public QMainWindow {
    Q_OBJECT

public:
    using Micros = station::dashboard::Micros;

    static constexpr int kRedrawIntervalMs = 33; // at most 30 redraws a second
    // The timer skips a redraw until kBudgetShare times the last one's cost
    // has passed since it began.
    static constexpr int kBudgetShare = 10;
    // The most samples one redraw decimates (about a millisecond's work): a
    // new view length or window width over a long history under a flood
    // (millions of samples) is taken in over the redraws that follow, so
    // that none holds the window thread, and a Stop, for long.
    static constexpr std::size_t kSamplesPerRedraw = std::size_t{1} << 18;
    static constexpr int kDefaultViewSeconds =
        station::dashboard::DashboardTools::kDefaultViewSeconds;
    static constexpr int kDefaultHistoryMinutes =
        station::dashboard::DashboardTools::kDefaultHistoryMinutes;

    // Restores geometry, plotted fields, view and history from the settings.
    DashboardWindow(const station::app::StationContext& station, station::dashboard::Feed& feed,
                    QWidget* parent = nullptr);
    ~DashboardWindow() override;

    // --- Plotted fields (numbered fields' keys) ----------------------------
    // Each returns whether it changed anything; a change is remembered.
    bool AddField(const QString& key);
    bool RemoveField(const QString& key);
    bool IsPlotted(const QString& key) const;
    // Plots exactly these keys, one row each, for this run (--plot): the
    // remembered fields stay as they are.
    void SetPlotted(const QStringList& keys);
    // Overlays the plotted ones among `keys` in one row; splits a row.
    bool OverlayFields(const QStringList& keys);
    bool SeparateField(const QString& key);
    // Keys in row order; a row's keys joined by '+'.
    QStringList Rows() const;

    // --- View ---------------------------------------------------------------
    void SetPaused(bool paused);
    bool IsPaused() const { return time_->IsPaused(); }
    void SetViewSeconds(int seconds);
    int ViewSeconds() const;
    void SetHistoryMinutes(int minutes);
    int HistoryMinutes() const;
    void SetMarkersShown(bool shown);
    bool MarkersShown() const;
    // The time range in view (tap time), as last drawn.
    Micros ViewLo() const { return time_->ViewLo(); }
    Micros ViewHi() const { return time_->ViewHi(); }
    // While paused: moves the view (as a drag or the wheel would).
    void SetViewRange(Micros lo, Micros hi);
    // While paused: the cursor line at `t` (as the mouse puts it); each
    // row's text then shows the value at that time. Resume hides it.
    void SetCursorTime(Micros t);

    // --- What is shown (tests and benchmarks read it) -----------------------
    // One timer step: status, alarm, and the plots when something changed.
    // Returns whether it replotted.
    bool Redraw();
    QString LinkStatusText() const;
    bool AlarmShown() const;
    QString AlarmText() const;
    // The text of each trace of row `row` (caption, key, latest value or the
    // value at the cursor, the numbers skipped).
    QStringList RowTexts(int row) const;
    int RowCount() const;
    // Marker lines drawn on row `row` by the last replot, and the payloads
    // of the markers in view.
    int MarkerLinesDrawn(int row) const;
    QStringList MarkersInView() const;
    // The points handed to QCustomPlot for the traces of row `row`.
    int PlottedPoints(int row) const;
    QCustomPlot* Plot() const;
    // The rows widget, for what the above does not tell (line breaks, axes,
    // colours, marker labels and selection).
    station::dashboard::PlotRows* Plots() const { return plots_; }
    // The Responses panel (a dock of this window): the measures at the
    // selected marker, the table of every marker, the overlay.
    station::dashboard::ResponsesPanel* Responses() const { return responses_; }
    // Replots so far.
    std::uint64_t RedrawCount() const { return redraws_; }

    // --- Export (throw std::runtime_error naming the file) ------------------
    void ExportPng(const QString& path);
    // The data in view, one line per sample time, a column per field; laid
    // out as the Export CSV menu's check items say (fill, caption line).
    void ExportCsv(const QString& path);
    QAction* CsvFillAction() const;
    QAction* CsvCaptionsAction() const;

    // --- Marker selection -----------------------------------------------------
    // The window T of the responses: the after-window shaded for a selected
    // marker and the span measured before and after it.
    void SetResponseWindow(Micros window);
    // The next (direction > 0) or previous marker; false when there is none.
    bool StepMarker(int direction);

signals:
    // A marker was selected: its time (tap time) and payload.
    void MarkerSelected(qint64 time, const QString& payload);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The constructor's parts: the fall banner, the hint and the plot rows;
    // the status bar; the redraw timer under its budget; the tool bar with
    // the time view and the export, and what its tools do.
    void CreateCentral();
    void CreateStatusBar();
    void CreateRedrawTimer();
    void CreateTools();
    void WireTools();
    void CreateResponses();
    void ShowCaptions(bool english);
    void RestoreSettings();
    void SaveLayout();
    // `remember`: an operator's change, kept in the settings.
    void LayoutChanged(bool remember);
    void SaveGeometryIfMoved();
    // Where a first opened window goes: fully on the main window's screen.
    void PlaceFirstTime();
    void UpdateStatus(Micros now, bool force);
    void UpdateAlarm();

    const station::app::StationContext station_;
    station::dashboard::Feed& feed_;
    station::dashboard::PlotLayout layout_;

    station::dashboard::Captions captions_ = station::dashboard::Captions::Chinese;
    station::dashboard::PlotRows* plots_ = nullptr;
    station::dashboard::ResponsesPanel* responses_ = nullptr;
    std::unique_ptr<station::dashboard::DashboardTools> tools_;
    std::unique_ptr<station::dashboard::DashboardTime> time_;
    std::unique_ptr<station::dashboard::DashboardExport> export_;
    QLabel* alarm_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* viewState_ = nullptr;
    QTimer* timer_ = nullptr;

    bool viewDirty_ = true;
    Micros lastDraw_ = 0;
    Micros lastTexts_ = 0;
    Micros redrawCost_ = 0; // of the last replot, with its decimation
    std::uint64_t redraws_ = 0;
    Micros lastStatus_ = -1;
    std::uint64_t drawnChanges_ = ~std::uint64_t{0};
    int drawnWidth_ = 0;
    std::string shownLink_;
    station::placement::RememberedGeometry geometry_;
};
