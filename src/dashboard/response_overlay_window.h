// The overlay of responses: the samples of each plotted field after each of
// a set of markers, aligned at the marker (t = 0), one curve per marker in
// one colour on every row, labelled with its payload, so that B1/40, B1/60
// and B1/80 compare at a glance. Normalised, a step runs from 0 at its
// baseline to 1 at its final value (where the step is significant) and a
// transient from 0 at its baseline to 1 at its peak excursion; any other
// shape cannot be normalised, is left out of that row and said so.
//
// The window holds its own pick: every marker of one command code, or the
// markers selected in the Responses table; it asks its owner for them
// (picked) and draws what it is handed. Compared with a second run (the
// review's run B), it draws the responses of either run or both, each
// curve named by its run ("A: B1 25", "B: B1 40"), B's dashed.
#pragma once

#include "dashboard/field_label.h"
#include "dashboard/plot_source.h"
#include "tuning/response_engine.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QCPLegend;
class QLabel;

namespace station::dashboard {

class ResponseOverlayWindow : public QWidget {
    Q_OBJECT

public:
    // What it asks for when first placed: room for a few rows of curves,
    // and no less than a readable two.
    static constexpr QSize kPreferredSize{900, 640};
    static constexpr QSize kLeastSize{560, 400};

    explicit ResponseOverlayWindow(const PlotSource& source, QWidget* parent = nullptr);

    // The command codes the pick offers (each "all changes of CODE").
    void SetCodes(const QStringList& codes);
    // "" (the table's selection) or a command code.
    QString Pick() const;
    void SetPick(const QString& pick);
    bool Normalised() const;
    void SetNormalised(bool on);

    // The parameters in effect at a time (code and value text, e.g. "B1",
    // "25"), where the owner knows them: each curve is then labelled with
    // those that differ between the curves drawn ("B1 25"), its payload
    // where none differ or none are known.
    using Params = std::vector<std::pair<std::string, std::string>>;
    using ParamsAt = std::function<Params(Micros t)>;
    ParamsAt paramsAt;

    // Draws one row per key and one curve per result on each, over
    // [0, the result's after-window]. Samples come from the source, the
    // labels' parameters from paramsAt.
    void Draw(const std::vector<tuning::MarkerResult>& results,
              const std::vector<std::string>& keys, Captions captions = Captions::Chinese);

    // The responses of one run: its name ("A", "B"; empty for a run alone),
    // the source its samples come from, the results picked there (their
    // times the source's own) and its parameters in effect at its times.
    struct Run {
        QString name;
        const PlotSource* source = nullptr;
        std::vector<tuning::MarkerResult> results;
        ParamsAt paramsAt;
    };
    // The same for several runs: their curves on the same rows, each named
    // by its run, the parameters that differ taken over all curves drawn.
    void Draw(const std::vector<Run>& runs, const std::vector<std::string>& keys,
              Captions captions = Captions::Chinese);

    // Which runs are drawn, where there are two: the choice shows only
    // once offered.
    enum class Runs { Both, First, Second };
    void OfferRuns(bool two);
    Runs ShownRuns() const;
    void SetShownRuns(Runs runs);

    // --- What is shown (tests read it) ------------------------------------
    int RowCount() const;
    int Curves(int row) const;
    // The legend's labels, in its order.
    QStringList Labels() const;
    // The y values of curve `curve` of row `row`, and its x values (s).
    std::vector<double> CurveValues(int row, int curve) const;
    std::vector<double> CurveTimes(int row, int curve) const;
    QString Notes() const;
    QCustomPlot* Plot() const { return plot_; }

signals:
    // The pick or the normalisation changed: the owner hands new results.
    void picked();

private:
    const PlotSource& source_;
    QComboBox* pick_ = nullptr;
    QLabel* runsLabel_ = nullptr;
    QComboBox* runs_ = nullptr;
    QCheckBox* normalise_ = nullptr;
    QCustomPlot* plot_ = nullptr;
    QLabel* notes_ = nullptr;
    QCPLegend* legend_ = nullptr; // the top row's, with one item per curve
};

} // namespace station::dashboard
