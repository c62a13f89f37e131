// The Responses panel: what each command did to each plotted field,
// measured at its marker (tuning/measures.h). Fed from a PlotSource (the
// live feed, or a recording under review) and told the selected marker, it
// shows
// - for the selected marker, per field, every measure: before / after and
//   their ratios, the step, the tracking error where the marker's command
//   sets the setpoint the field follows; a measure not taken says why;
// - the Responses table: one line per measured marker (time, payload and,
//   per field, the measures the operator picks), sortable, exported as CSV;
// - the overlay of responses, a window of its own (dashboard/response_overlay_window.h).
//
// Measuring never runs on the window thread: a timer of the panel copies
// what the source gained into the response feed at the source's pace, the
// engine's worker measures each marker when its window closes, and the
// results are posted back here. The panel measures while it is visible.
//
// To reuse it (a review window): make it with the review's source, tell it
// the plotted keys (SetKeys) and the selected marker (SelectMarker), and
// keep the window T it reports (windowChanged) where that window keeps its
// settings.
#pragma once

#include "dashboard/field_label.h"
#include "dashboard/markers.h"
#include "dashboard/plot_source.h"
#include "dashboard/spectrum_view.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace station::tuning {
struct MarkerResult;
}

namespace station::dashboard {

class ResponseFeed;
class ResponseOverlayWindow;

class ResponsesPanel : public QWidget {
    Q_OBJECT

public:
    // How often the panel copies new samples into the feed: well within the
    // tenth of a second in which a closed window's measures must show.
    static constexpr int kStepIntervalMs = 20;
    // The table shows the newest markers only (a joystick drag sends a frame
    // per mouse move); its tab says how many of how many, and the CSV export
    // holds them all.
    static constexpr int kMaxTableRows = 5000;

    explicit ResponsesPanel(const PlotSource& source, QWidget* parent = nullptr);
    ~ResponsesPanel() override;

    // The fields measured, in row order. A change measures again every
    // marker the source still holds.
    void SetKeys(std::vector<std::string> keys);
    // The captions it names the fields with (the main window's).
    void SetCaptions(Captions captions);
    const std::vector<std::string>& Keys() const { return keys_; }
    // The window T (clamped to 0.5-30 s); a change measures again.
    void SetWindow(Micros window);
    Micros Window() const { return window_; }
    void SelectMarker(std::optional<Marker> marker);

    // One step of the timer: copy, collect, show. Returns the samples copied.
    std::size_t Step();
    // Waits until the engine has `count` markers to collect, then collects
    // them (tests and benchmarks; the timer does this by itself).
    bool WaitAndCollect(std::size_t count, int timeoutMs);
    // The measured markers, in time order.
    const std::vector<tuning::MarkerResult>& Results() const;
    // The longest time, on the source's clock, from a marker's window
    // closing to its measures being shown here (benchmarks read it).
    Micros WorstLateness() const { return worstLateness_; }

    // --- What is shown (tests read it) --------------------------------------
    QString Heading() const;
    // For the selected marker: the field's lines, "measure: value" or
    // "measure: not measurable: why".
    QStringList MeasureLines(const std::string& key) const;
    QTableWidget* Table() const { return table_; }
    // The Spectrum tab: the selected marker's before / after spectra of the
    // field chosen there (the first plotted one until one is chosen).
    SpectrumView* Spectra() const { return spectra_; }
    void SetSpectrumField(const std::string& key);
    std::string SpectrumField() const;
    // More curves for the Spectrum tab at the selected marker (the review:
    // run B's), drawn after the panel's own; `key` the field, `window` T.
    std::function<std::vector<SpectrumView::Curve>(const Marker& marker, const std::string& key,
                                                   Micros window)>
        moreSpectra;
    // The parameters in effect at a time, which the overlay labels its
    // curves with (ResponseOverlayWindow::paramsAt); unset: their payloads.
    std::function<std::vector<std::pair<std::string, std::string>>(Micros t)> paramsAt;
    // The run the panel's own curves are of, put before their names ("A
    // before", and in the overlay "A: B1 25"); empty: none.
    QString spectrumRun;
    // A second run compared with the panel's source (the review's run B):
    // its markers are measured as the source's are, off the window thread,
    // and the overlay offers its responses beside the source's. `shift` is
    // added to its times to put them on the source's axis (a pick of the
    // table's lines takes B's marker of the same command nearest on that
    // axis); `paramsAt` its parameters in effect at its own times; `name`
    // its name in the overlay. A new `other` (or nullptr, none) measures
    // again; the caller keeps it alive until it is replaced.
    void SetCompanion(
        const PlotSource* other, Micros shift, const QString& name,
        std::function<std::vector<std::pair<std::string, std::string>>(Micros t)> paramsAt);
    // Only the shift changed (another alignment): nothing is measured again.
    void SetCompanionShift(Micros shift);
    // The companion's measured markers, in time order (empty without one).
    const std::vector<tuning::MarkerResult>& CompanionResults() const;
    // The table's chosen measures (indices into tuning::MeasureColumns()).
    const std::vector<std::size_t>& TableColumns() const { return columns_; }
    void SetTableColumns(std::vector<std::size_t> columns);

    // The table's results as CSV, all its lines (throws std::runtime_error
    // naming the file when it cannot be written).
    void ExportCsv(const QString& path);
    // Shows the overlay (made on first use) and draws the current pick.
    ResponseOverlayWindow* OpenOverlay();
    ResponseOverlayWindow* Overlay() const { return overlay_; }

    // Runs an operator's action whose errors are to be shown (the station's
    // guard); without one they go to a message box.
    std::function<void(const std::function<void()>&)> guard;
    // Called with a window it makes (the overlay), before it is first shown:
    // the owner's shortcuts and its first place.
    std::function<void(QWidget*)> onWindow;
    // Where the file dialog starts; updated with each export.
    QString folder;

signals:
    // The operator changed the window T.
    void windowChanged(qint64 window);
    // New results arrived (or all were measured again).
    void resultsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The panel's parts, made once by the constructor: the bar (window T,
    // columns, export, overlay) and the tabs (the selected marker's
    // measures, the table).
    QHBoxLayout* MakeBar();
    QDoubleSpinBox* MakeWindowSpin();
    QToolButton* MakeColumnsButton();
    QToolButton* BarButton(const QString& name, const QString& text, const QString& toolTip);
    QTabWidget* MakeTabs();

    Captions captions_ = Captions::Chinese;
    void Rebuild();
    void Collected();
    void ShowSelected();
    void ShowSpectra();
    void FillTable();
    void AppendRow(const tuning::MarkerResult& result);
    // Removes the lines of markers before `oldest`, then the oldest ones
    // beyond kMaxTableRows.
    void DropRows(Micros oldest);
    void UpdateTableTitle();
    void DrawOverlay();
    // The command codes the overlay offers: the source's and the companion's.
    QStringList OverlayCodes() const;
    void ChooseExport();
    QString TimeText(Micros t) const;

    const PlotSource& source_;
    std::vector<std::string> keys_;
    Micros window_;
    std::vector<std::size_t> columns_;
    std::optional<Marker> selected_;
    std::unique_ptr<ResponseFeed> feed_;
    // The companion run's, while there is one.
    const PlotSource* companion_ = nullptr;
    Micros companionShift_ = 0;
    QString companionName_;
    std::function<std::vector<std::pair<std::string, std::string>>(Micros t)> companionParams_;
    std::unique_ptr<ResponseFeed> companionFeed_;
    std::size_t tableRows_ = 0;
    Micros worstLateness_ = 0;

    QDoubleSpinBox* windowSpin_ = nullptr;
    QLabel* heading_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTableWidget* table_ = nullptr;
    QComboBox* spectrumField_ = nullptr;
    SpectrumView* spectra_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QToolButton* columnsButton_ = nullptr;
    QTimer* timer_ = nullptr;
    ResponseOverlayWindow* overlay_ = nullptr;
};

} // namespace station::dashboard
