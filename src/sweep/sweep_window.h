// The frequency-response window: magnitude (dB), phase (degrees) and
// coherence over a log frequency axis, one run or two overlaid (the same
// loop with other gains, the differences named beside them), and the
// margins table; CSV and PNG export. Frequencies whose coherence is below
// kMinCoherence are drawn grey: they are never used for a margin.
//
// It draws what it is given (a live sweep's response as it grows, or a
// recording's): SetRun replaces a run's response, and may be called again
// as often as the caller refreshes.
#pragma once

#include "sweep/frequency_response.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <optional>

class QCustomPlot;
class QCPGraph;
class QLabel;
class QTableWidget;

namespace station::sweep {

class SweepWindow : public QMainWindow {
    Q_OBJECT

public:
    // Run A (0), the sweep in view, and run B (1), the one compared with it.
    static constexpr int kRuns = 2;

    explicit SweepWindow(QWidget* parent = nullptr);

    // `label` names the run ("sweep 1, 14:02:10"); `differences` the
    // parameters where it differs from the other run ("B3 3 -> 2.4").
    void SetRun(int run, const FrequencyResponse& response, const QString& label,
                const QString& differences = {});
    void ClearRun(int run);
    // Puts a panel of settings (the live sweep's) above the margins table;
    // the window owns it.
    void SetControls(QWidget* panel);

    // Writes the shown runs as CSV: frequency_hz, then per run its
    // magnitude_db, phase_deg, coherence and the loop gain's dB and degrees
    // (empty cells where a run has no such frequency or no loop gain); the
    // margins after, as '#' lines. Returns the error, or empty.
    QString ExportCsv(const QString& path) const;
    // The plots as shown, as PNG. Returns the error, or empty.
    QString ExportPng(const QString& path) const;

    QCustomPlot* Plot() const { return plot_; }
    QTableWidget* MarginsTable() const { return margins_; }
    // Per run: the coherent points' graphs (magnitude, phase), the grey
    // ones', and the coherence's.
    QCPGraph* MagnitudeGraph(int run, bool coherent) const;
    QCPGraph* PhaseGraph(int run, bool coherent) const;
    QCPGraph* CoherenceGraph(int run) const;

private:
    struct RunGraphs {
        QCPGraph* magnitude = nullptr;
        QCPGraph* magnitudeGrey = nullptr;
        QCPGraph* phase = nullptr;
        QCPGraph* phaseGrey = nullptr;
        QCPGraph* coherence = nullptr;
    };
    void Redraw();
    void FillMargins();
    void AskCsv();
    void AskPng();

    QCustomPlot* plot_ = nullptr;
    QTableWidget* margins_ = nullptr;
    QLabel* differences_ = nullptr;
    QWidget* lower_ = nullptr;
    std::array<RunGraphs, kRuns> graphs_;
    std::array<std::optional<FrequencyResponse>, kRuns> runs_;
    std::array<QString, kRuns> labels_, differencesText_;
};

} // namespace station::sweep
