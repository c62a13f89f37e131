// The review window's responses: the Responses table (per plotted field,
// the response measures at the selected marker of run A and, while a run B
// is compared, at B's marker that answers it), the window T they are taken
// over (the tool bar's spin box), and the dashboard's Responses panel on
// run A (every marker's measures, its table and overlay), made anew for
// each run A; while a run B is compared the panel measures B's markers too,
// and its overlay draws either run's responses or both.
#pragma once

#include "app/station_context.h"
#include "dashboard/field_label.h"
#include "dashboard/markers.h"
#include "dashboard/plot_layout.h"
#include "dashboard/series.h"

#include <QCoreApplication>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace station::dashboard {
class PlotRows;
class PlotSource;
class ResponsesPanel;
} // namespace station::dashboard

namespace station::review {

class Recording;
class WholeRun;

class ReviewResponses {
    // The review window's texts, in its one translation context.
    Q_DECLARE_TR_FUNCTIONS(ReviewWindow)

public:
    // The table and the panel go in `tabs`; `source` is run A as the plots
    // read it.
    ReviewResponses(const app::StationContext& station, dashboard::PlotRows& plots,
                    const dashboard::PlotSource& source, QTabWidget* tabs);
    ReviewResponses(const ReviewResponses&) = delete;
    ReviewResponses& operator=(const ReviewResponses&) = delete;
    ~ReviewResponses(); // the panel goes with it: it reads the source

    QTableWidget* Table() const { return table_; }
    // For the tool bar.
    QSpinBox* WindowSpin() const { return windowSpin_; }
    // nullptr before run A; made the first time it is asked for.
    dashboard::ResponsesPanel* Panel();

    // A panel of its own for each run A (its feed follows one source
    // only), measuring the fields of `layout`, as the last tab.
    void MakePanel(const dashboard::PlotLayout& layout);
    void SetKeys(const dashboard::PlotLayout& layout);
    // The captions the fields are named with (the main window's).
    void SetCaptions(dashboard::Captions captions);
    void SelectMarker(std::optional<dashboard::Marker> marker);
    // Shows the window T in the spin box and the panel (the plots keep
    // theirs).
    void SetWindow(dashboard::Micros window);

    // A new run B (nullptr: none), before the recording it replaces goes:
    // the panel measures its markers too, for the overlay of both runs.
    void SetRunB(const Recording* b);

    // The measures at the plots' selected marker: run A's at it, run B's at
    // its marker `markerB`, for each field of `layout`, over the plots'
    // response window.
    void Show(const Recording* a, const Recording* b, std::optional<std::size_t> markerB,
              const dashboard::PlotLayout& layout);

    // The spin box or the panel asks for another window T.
    std::function<void(dashboard::Micros)> onWindow;

private:
    dashboard::Captions captions_ = dashboard::Captions::Chinese;
    const app::StationContext station_;
    dashboard::PlotRows& plots_;
    const dashboard::PlotSource& source_;
    QTabWidget* tabs_;
    QTableWidget* table_ = nullptr;
    QSpinBox* windowSpin_ = nullptr;
    void CreatePanel();

    dashboard::ResponsesPanel* panel_ = nullptr;
    // Its tab until it is made, and the keys it will measure.
    QLabel* waiting_ = nullptr;
    std::vector<std::string> keys_;
    bool watching_ = false;
    // Run B and its marker that answers the selected one, while compared:
    // the panel's spectra add B's.
    const Recording* a_ = nullptr; // run A, as last shown (the overlay's labels)
    const Recording* b_ = nullptr;
    std::optional<std::size_t> markerB_;
    // The run B the panel measures (SetRunB), and it as the panel reads it:
    // each field whole, as the measures of every marker need it.
    const Recording* runB_ = nullptr;
    std::unique_ptr<WholeRun> runBWhole_;
    // Tells the panel about runB_, at the plots' shift.
    void ShowRunB();
};

} // namespace station::review
