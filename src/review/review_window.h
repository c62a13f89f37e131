// The review window: a recording opened in the dashboard's plots
// (dashboard/plot_rows.h), a window of its own beside the live station.
//
// Every numbered field of the file can be plotted (the list on the left);
// the time axis reads seconds of the recording; the frames the station sent
// are the markers, and the time the link was down is shaded. The view is
// paused from the start: the wheel zooms, a drag pans, the mouse puts the
// cursor, a click or Page Up / Page Down selects a marker. Beside the plots:
// - Responses: per plotted field, the response measures at the selected
//   marker (and, when a second run is compared, that run's beside them);
// - In effect: every parameter field's value at the cursor (or at the
//   selected marker), and where it came from (state, sent, reported);
// - Differences: the parameter fields whose values differ between the two
//   runs at their aligned markers.
// A second recording (Compare) is drawn dashed in a darker shade, its own
// markers dashed in brown and its outages hatched, aligned at the starts or
// at a chosen marker of each run.
//
// Loading runs on a worker thread (review/recording_loader.h) with a
// progress bar and Cancel; the window and the station answer meanwhile. A
// recording is read through its index (LoadIndexed: built on the first
// opening, read on the next), so that the window holds what it shows, not
// the file. A file that breaks off or has a malformed line shows what was
// read, and the warning or error names the line (status bar, messages line,
// log notice).
//
// The window owns its parts and wires them: the loading
// (review_window_loading.h), the compare with run B
// (review_window_compare.h), the responses (review_window_responses.h) and
// the "in effect" table (review_window_in_effect.h).
//
// CCD history: the load of run A also builds its CCD history (the scans as
// an image, ccd/ccd_history_window.h; bounded by its own scan count, read
// in a pass of its own where the recording has scans, for the index holds
// none), opened by the tool bar's action; its cursor and the review's
// follow each other, and so do their time ranges.
#pragma once

#include "app/station_context.h"
#include "dashboard/field_label.h"
#include "dashboard/plot_layout.h"
#include "dashboard/series.h"
#include "placement/remembered_geometry.h"
#include "review/review_window_compare.h"
#include "review/review_window_loading.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;
class QTableWidget;
class QTabWidget;
class QTimer;
class QToolBar;

namespace station::sweep {
class SweepWindow;
}
namespace station::ccd {
class CcdHistoryWindow;
class RecordingHistory;
} // namespace station::ccd
namespace station::dashboard {
class PlotRows;
class ResponsesPanel;
} // namespace station::dashboard
namespace station::review {
class Recording;
class ReviewExport;
class ReviewMcapExport;
class ReviewNotes;
class ReviewInEffect;
class ReviewResponses;
class ReviewSource;
class WholeSource;
} // namespace station::review

class ReviewWindow : public QMainWindow {
    Q_OBJECT

public:
    using Micros = station::dashboard::Micros;
    using Run = station::review::Run;
    using Alignment = station::review::Alignment;

    ReviewWindow(const station::app::StationContext& station, QWidget* parent = nullptr);
    ~ReviewWindow() override; // cancels a load under way and waits for it

    // Starts loading `path` as run A (replacing what is shown) or B (the
    // comparison); while a load runs, the file waits its turn.
    void Open(const QString& path, Run run = Run::A);
    // The file dialog for run A (Open recording…) or B (Compare with…); it
    // opens without a nested event loop and loads the file chosen.
    void ChooseFile(Run run);
    bool IsLoading() const;
    // Asks the load under way to stop (and forgets the files waiting);
    // what was read is shown.
    void CancelLoad();
    // The progress bar's value (0-100) and whether it shows.
    int ProgressValue() const;
    bool ProgressShown() const;
    // The warnings and errors of the last loads ("PATH:LINE: MESSAGE").
    QStringList Messages() const;

    const station::review::Recording* RecordingOf(Run run) const;
    // The file run `run` was read from (empty before one).
    QString PathOf(Run run) const { return run == Run::A ? pathA_ : pathB_; }
    // "Export as MCAP…" of run A.
    station::review::ReviewMcapExport& McapExport() { return *mcap_; }
    // Run A's notes: the Notes tab and Ctrl+N, a note into run A's file.
    station::review::ReviewNotes& Notes() { return *notes_; }

    // --- Plotted fields -------------------------------------------------------
    bool PlotField(const QString& key, bool plot);
    QStringList PlottedKeys() const;
    QStringList PlottableKeys() const;

    // --- View ------------------------------------------------------------------
    void SetViewRange(Micros lo, Micros hi);
    void ZoomAll();
    Micros ViewLo() const { return lo_; }
    Micros ViewHi() const { return hi_; }
    void SetCursorTime(Micros t);
    bool SelectMarker(std::size_t index);
    bool StepMarker(int direction);
    void SetResponseWindow(Micros window);

    // --- Compare ------------------------------------------------------------------
    // Starts: B's start on A's; Markers: B's chosen marker (SetMarkerB) on
    // A's selected one.
    void SetAlignment(Alignment alignment);
    bool SetMarkerB(std::size_t index);
    Micros Shift() const;

    // --- What is shown (tests read it) ---------------------------------------
    station::dashboard::PlotRows* Plots() const { return plots_; }
    QTableWidget* InEffectTable() const;
    QTableWidget* ResponsesTable() const;
    QTableWidget* DifferencesTable() const;
    // Run B's marker lines and outages drawn over plot row `row` at the
    // last replot, on A's axis (B's times plus the shift); the outages as
    // far as they lie in view.
    std::vector<Micros> RunBMarkersDrawn(int row) const;
    std::vector<std::pair<Micros, Micros>> RunBOutagesDrawn(int row) const;
    // The CCD history of run A: shows its window (made the first time),
    // following this window's cursor and time range, and returns it; with
    // no run A, while it loads, or when it holds no CCD scan, says so in the
    // status bar and returns nullptr.
    station::ccd::CcdHistoryWindow* OpenCcdHistory();
    // The frequency response of run A's first sweep (and run B's beside it)
    // in the sweep window, read from the recordings' files; the window, or
    // nullptr with the reason in the status bar when run A has no sweep.
    station::sweep::SweepWindow* OpenFrequencyResponse();
    // The exports: pictures, the shown range, the tables.
    station::review::ReviewExport& Export() const { return *export_; }
    // The window OpenCcdHistory() made for the run A shown, or nullptr.
    station::ccd::CcdHistoryWindow* CcdHistory() const;
    // The status bar's text.
    QString StatusText() const;
    // The dashboard's Responses panel on run A: every marker's measures, the
    // table and the overlay (nullptr before run A is loaded).
    station::dashboard::ResponsesPanel* RunPanel() const;
    // Draws now what is due (the window's timer does it otherwise).
    void Redraw();
    // Times a redraw of the plots, replot included (the benchmark's).
    void ReplotNow();
    // The whole payload of the selected marker of run A, read again from
    // the file when the recording keeps only its start; nullopt without a
    // selection, or when the file no longer holds it (the status bar says
    // why).
    std::optional<std::string> SelectedPayload();
    // It, on the clipboard (as its bytes, Latin-1).
    void CopySelectedPayload();

signals:
    // A load ended (completely, cut off, or cancelled).
    void loaded(bool ok);
    // The cursor moved to `t` (microseconds of run A), for windows that
    // follow it.
    void cursorMoved(qint64 t);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The constructor's parts: the plot rows and what their changes do; the
    // tool bar (files, navigation, the CCD history), returned for the
    // responses' and the comparison's tools; the fields' dock; the tables'
    // dock; the status bar and the redraw timer; the geometry, remembered
    // or placed the first time.
    void CreatePlots();
    QToolBar* CreateToolBar();
    void CreateFieldsDock();
    void CreateTablesDock(QToolBar* bar);
    void CreateStatusBar();
    void RestorePlacement();
    void Finish(station::review::LoadedRun done);
    void ApplyLayout();
    void ScheduleRedraw();
    void UpdateTables();
    void UpdateInEffect();
    void ShowNotes();
    void UpdateResponses();
    void FillFieldList();
    // Where the window goes when the settings hold no geometry for it.
    void PlaceFirstTime();
    // Names the fields as the main window does.
    void ShowCaptions(bool english);
    // The CCD history window follows the view range.
    void FollowRange();
    // Unmaps what the last draw read of the runs' stores.
    void ReleaseStorePages();

    const station::app::StationContext station_;
    station::dashboard::Captions captions_ = station::dashboard::Captions::Chinese;
    std::unique_ptr<station::review::ReviewSource> source_;
    // Run A whole, for the measures of every marker.
    std::unique_ptr<station::review::WholeSource> wholeSource_;
    std::unique_ptr<station::review::Recording> a_;
    // Run A's CCD history until its window takes it.
    std::unique_ptr<station::ccd::RecordingHistory> ccdA_;
    QPointer<station::ccd::CcdHistoryWindow> ccdWindow_;
    QPointer<station::sweep::SweepWindow> sweepWindow_;
    station::dashboard::PlotLayout layout_;

    station::dashboard::PlotRows* plots_ = nullptr;
    QListWidget* fieldList_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* redraw_ = nullptr;
    // The parts; their widgets are this window's.
    std::unique_ptr<station::review::ReviewLoading> loading_;
    std::unique_ptr<station::review::ReviewResponses> responses_;
    std::unique_ptr<station::review::ReviewCompare> compare_;
    std::unique_ptr<station::review::ReviewInEffect> inEffect_;
    std::unique_ptr<station::review::ReviewMcapExport> mcap_;
    std::unique_ptr<station::review::ReviewNotes> notes_; // the Notes tab and Ctrl+N
    std::unique_ptr<station::review::ReviewExport> export_;

    QString pathA_, pathB_;
    QByteArray restored_; // what the settings held and the window took
    station::placement::RememberedGeometry geometry_;
    Micros lo_ = 0, hi_ = 0;
    bool filling_ = false;
    int drawnWidth_ = 0;
    Micros lastCursor_ = -1;
};
