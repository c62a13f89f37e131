#include "dashboard/dashboard_window_time.h"

#include "app/station_context.h"
#include "dashboard/dashboard_feed.h"
#include "dashboard/dashboard_window_settings.h"
#include "dashboard/plot_rows.h"
#include "qtext/bytes_text.h"
#include "session/session_tap.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QToolBar>

namespace station::dashboard {

DashboardTime::DashboardTime(QMainWindow& window, const station::app::StationContext& station,
                             Feed& feed, PlotRows& plots, QToolBar& bar, QAction* before)
    : window_(window), station_(station), feed_(feed), plots_(plots) {
    markersAction_ = new QAction(tr("Markers"), &bar);
    markersAction_->setObjectName(QStringLiteral("ActionMarkers"));
    markersAction_->setCheckable(true);
    markersAction_->setChecked(true);
    markersAction_->setToolTip(tr("Show a marker for every frame sent"));
    bar.insertAction(before, markersAction_);
    QObject::connect(markersAction_, &QAction::toggled, &window, [this](bool on) {
        SetMarkersShown(on);
        SaveDashboardValue(kMarkersKey, on);
    });

    auto* previous = new QAction(tr("◀ Marker"), &bar);
    previous->setObjectName(QStringLiteral("ActionPreviousMarker"));
    previous->setShortcut(QKeySequence(Qt::Key_PageUp));
    previous->setToolTip(tr("Select the previous marker (Page Up)"));
    bar.insertAction(before, previous);
    QObject::connect(previous, &QAction::triggered, &window, [this] { StepMarker(-1); });
    auto* next = new QAction(tr("Marker ▶"), &bar);
    next->setObjectName(QStringLiteral("ActionNextMarker"));
    next->setShortcut(QKeySequence(Qt::Key_PageDown));
    next->setToolTip(tr("Select the next marker (Page Down); a click on a marker "
                        "selects it too"));
    bar.insertAction(before, next);
    QObject::connect(next, &QAction::triggered, &window, [this] { StepMarker(1); });
}

DashboardTime::~DashboardTime() {
    station_.time.Leave(&window_);
}

void DashboardTime::Changed() const {
    if (onChanged)
        onChanged();
}

// --- The view -----------------------------------------------------------------

void DashboardTime::SetPaused(bool paused) {
    if (paused == paused_)
        return;
    paused_ = paused;
    plots_.SetInteractive(paused);
    if (paused && viewHi_ <= viewLo_) {
        // Paused before a first draw: the view it would have shown.
        viewHi_ = station_.tap.Now();
        viewLo_ = viewHi_ - (liveSpan ? liveSpan() : 0);
    }
    if (paused)
        pausedAt_ = viewHi_;
    if (onPaused)
        onPaused(paused);
    Share();
}

void DashboardTime::SetLive(Micros lo, Micros hi) {
    viewLo_ = lo;
    viewHi_ = hi;
}

// Refused while live, and for an empty or reversed range: lo 5 with hi 5 leaves the view as it
// was.
void DashboardTime::SetViewRange(Micros lo, Micros hi) {
    if (!paused_ || hi <= lo)
        return;
    viewLo_ = lo;
    viewHi_ = hi;
    plots_.SetViewRange(lo, hi);
    Changed();
    Share();
}

void DashboardTime::SetCursorTime(Micros t) {
    if (!paused_)
        return;
    plots_.SetCursorTime(t);
    Changed();
}

// --- Markers --------------------------------------------------------------------

void DashboardTime::SetMarkersShown(bool shown) {
    // With the button on, SetMarkersShown(false) only unchecks it. The toggled handler then calls
    // again with false, the two agree, the rows are updated and the handler saves the value. A
    // call that already matches the button updates the rows but saves nothing.
    if (markersAction_->isChecked() != shown) {
        markersAction_->setChecked(shown); // comes back here through toggled
        return;
    }
    plots_.SetMarkersShown(shown);
    Changed();
}

bool DashboardTime::MarkersShown() const {
    return markersAction_->isChecked();
}

void DashboardTime::RestoreMarkersShown(bool shown) {
    // Quietly, so that the setting is not written back; the rows follow the
    // button all the same.
    const QSignalBlocker block(markersAction_);
    markersAction_->setChecked(shown);
    plots_.SetMarkersShown(shown);
}

bool DashboardTime::StepMarker(int direction) {
    return plots_.StepMarker(direction);
}

QStringList DashboardTime::MarkersInView() const {
    QStringList texts;
    const MarkerLog& log = feed_.Markers();
    for (std::size_t i = log.LowerBound(viewLo_); i < log.Size() && log[i].t <= viewHi_; ++i)
        texts << qtext::FromBytes(log[i].text);
    return texts;
}

// --- The shared time --------------------------------------------------------------

void DashboardTime::Share() {
    station::session::TimeView& time = station_.time;
    if (adopting_ || !time.Joined(&window_))
        return;
    time.SetPaused(&window_, paused_);
    if (paused_)
        time.SetRange(&window_, viewLo_, viewHi_, pausedAt_);
    time.SetCursor(&window_, plots_.CursorTime());
}

void DashboardTime::Adopt(const station::session::TimeView::State& state) {
    adopting_ = true;
    // The pause goes first, because SetViewRange ignores a range while the view is live.
    SetPaused(state.paused);
    if (state.paused && state.lo && state.hi)
        SetViewRange(*state.lo, *state.hi);
    if (paused_)
        plots_.SetCursorTime(state.cursor);
    adopting_ = false;
    // A pause told without a range (by a window without a time axis) gets
    // this window's.
    if (state.paused && !state.lo)
        Share();
}

void DashboardTime::Join() {
    station::session::TimeView::State own;
    own.paused = paused_;
    if (paused_) {
        own.lo = viewLo_;
        own.hi = viewHi_;
        own.zero = pausedAt_;
    }
    own.cursor = plots_.CursorTime();
    station_.time.Join(&window_, own,
                       [this](const station::session::TimeView::State& s) { Adopt(s); });
}

void DashboardTime::Leave() {
    station_.time.Leave(&window_);
}

} // namespace station::dashboard
