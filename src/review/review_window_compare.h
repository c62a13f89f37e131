// The review window's comparison with a second run (run B): B's curves
// drawn beside A's on the same rows (dashboard/plot_rows.h, the companion)
// and B's own markers and outages over them (review_window_run_b_overlay.h),
// all moved by one shift: B's start on A's, or B's chosen marker on A's
// selected one. It answers A's selected marker with a marker of B (for the
// responses side by side) and lists the parameter fields whose values
// differ at the two (the Differences table).
#pragma once

#include "dashboard/field_label.h"
#include "dashboard/series.h"

#include <QCoreApplication>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QTableWidget;
class QToolBar;
class QWidget;

namespace station::dashboard {
class PlotRows;
}

namespace station::review {

class Recording;
class RunBOverlay;

enum class Alignment { Starts, Markers };

class ReviewCompare {
    // The review window's texts, in its one translation context.
    Q_DECLARE_TR_FUNCTIONS(ReviewWindow)

public:
    // The alignment's controls go on `bar`; the Differences table is
    // `tablesParent`'s.
    ReviewCompare(dashboard::PlotRows& plots, QToolBar* bar, QWidget* tablesParent);
    ReviewCompare(const ReviewCompare&) = delete;
    ReviewCompare& operator=(const ReviewCompare&) = delete;
    ~ReviewCompare();

    QTableWidget* DifferencesTable() const { return differences_; }
    const Recording* RunB() const { return b_.get(); }
    // A new run B: its first marker chosen, aligned as set.
    void SetRunB(std::unique_ptr<Recording> b);

    void SetAlignment(Alignment alignment);
    Alignment CurrentAlignment() const { return alignment_; }
    // Chooses B's marker `index` for the alignment at markers; false when B
    // has no such marker.
    bool SetMarkerB(std::size_t index);
    // What is added to B's times to put them on A's axis.
    dashboard::Micros Shift() const;
    // Lays B over A again: after a change of A's selected marker.
    void UpdateShift();

    // B's marker that answers A's selected one at `aTime`: the chosen one
    // when aligned at markers, else the one of the same command code
    // nearest to it on A's axis.
    std::optional<std::size_t> MarkerBFor(dashboard::Micros aTime) const;
    // The parameters that differ between `a` at its selected marker and B
    // at the marker that answers it.
    void ShowDifferences(const Recording* a);
    // The captions of the next ShowDifferences.
    void SetCaptions(dashboard::Captions captions) { captions_ = captions; }

    // B's marks of the last draw (tests read them).
    const RunBOverlay& Overlay() const { return *overlay_; }

    // The alignment or B's marker changed: the tables are due.
    std::function<void()> onChanged;

private:
    void FillMarkerCombo();

    dashboard::PlotRows& plots_;
    std::unique_ptr<Recording> b_;
    RunBOverlay* overlay_; // the plot's
    QComboBox* alignCombo_ = nullptr;
    QComboBox* markerB_ = nullptr;
    QTableWidget* differences_ = nullptr;
    Alignment alignment_ = Alignment::Starts;
    std::optional<std::size_t> markerBIndex_;
    bool filling_ = false;
    dashboard::Captions captions_ = dashboard::Captions::Chinese;
};

} // namespace station::review
