#include "dashboard/dashboard_window.h"

#include "app/station_context.h"
#include "dashboard/dashboard_feed.h"
#include "dashboard/dashboard_window_export.h"
#include "dashboard/dashboard_window_settings.h"
#include "dashboard/field_label.h"
#include "dashboard/first_show.h"
#include "dashboard/plot_rows.h"
#include "dashboard/response_overlay_window.h"
#include "dashboard/responses_panel.h"
#include "notice/notice_channel.h"
#include "placement/window_placement.h"
#include "protocol/field_table.h"
#include "qtext/translations.h"
#include "session/recorder.h"
#include "session/session_tap.h"

#include <QAction>
#include <QDockWidget>
#include <QHideEvent>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace station::dashboard;

namespace {

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// AddField, SetPlotted and the rows text from the settings are checked against the field table
// with this, since those keys may name fields the table does not have.
bool IsFieldKey(std::string_view key) {
    return station::protocol::FindField(key) != nullptr;
}

std::string Key(const QString& key) {
    return key.toStdString();
}

} // namespace

DashboardWindow::DashboardWindow(const station::app::StationContext& station, Feed& feed,
                                 QWidget* parent)
    : QMainWindow(parent, Qt::Window), station_(station), feed_(feed) {
    setObjectName(QStringLiteral("Dashboard"));
    setWindowTitle(tr("Dashboard"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    CreateCentral();
    CreateStatusBar();
    CreateRedrawTimer();
    // Esc sends the same Stop as 停止G, whatever has the focus.
    station_.shell.InstallStopShortcut(this);
    CreateTools();
    CreateResponses();
    RestoreSettings();
    ShowCaptions(station_.shell.EnglishCaptions());
    station_.shell.WatchCaptions(this, [this](bool english) { ShowCaptions(english); });
    LayoutChanged(false);
    UpdateStatus(station_.tap.Now(), true);
}

void DashboardWindow::CreateCentral() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    alarm_ = new QLabel(central);
    alarm_->setObjectName(QStringLiteral("FallAlarm"));
    alarm_->setWordWrap(true);
    alarm_->setStyleSheet(QStringLiteral(
        "background-color: #c62828; color: white; font-weight: bold; padding: 8px;"));
    alarm_->hide();
    column->addWidget(alarm_);
    hint_ = new QLabel(tr("No field is plotted. Tick fields in the list, right-click "
                          "a numbered field of the main window and choose Plot, or "
                          "focus one there and press Ctrl+P."),
                       central);
    hint_->setObjectName(QStringLiteral("NoPlotHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    column->addWidget(hint_, 1);
    plots_ = new PlotRows(feed_, central);
    plots_->setObjectName(QStringLiteral("PlotRows"));
    plots_->SetDecimationBudget(kSamplesPerRedraw);
    plots_->onNonNumbers = [this](const std::string& key) {
        station_.notices.Post("dashboard " + key,
                              tr("dashboard: field %1 sends values that are not numbers; they are "
                                 "not plotted, and its row counts them")
                                  .arg(QString::fromStdString(FieldLabel(key, captions_)))
                                  .toStdString());
    };
    plots_->setFocus();
    column->addWidget(plots_, 1);
    setCentralWidget(central);
}

void DashboardWindow::CreateStatusBar() {
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("LinkStatus"));
    viewState_ = new QLabel(this);
    viewState_->setObjectName(QStringLiteral("ViewState"));
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(viewState_);
}

void DashboardWindow::CreateRedrawTimer() {
    timer_ = new QTimer(this);
    timer_->setInterval(kRedrawIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Never more than a tenth of the window thread: the link and the
        // Stop path come first.
        if (station_.tap.Now() - lastDraw_ >= kBudgetShare * redrawCost_)
            station_.shell.Guard([this] { Redraw(); });
    });
}

void DashboardWindow::CreateTools() {
    // The tool bar: Pause, the marker tools, the row tools and the lengths,
    // then the station's record action and the export.
    tools_ = std::make_unique<DashboardTools>(*this);
    time_ = std::make_unique<DashboardTime>(*this, station_, feed_, *plots_, *tools_->Bar(),
                                            tools_->MarkerPlace());
    // The station's own action: the same check mark and Ctrl+R as the menu's.
    tools_->Bar()->addAction(station_.shell.StationAction("record"));
    export_ =
        std::make_unique<DashboardExport>(*this, station_, feed_, *plots_, layout_, *tools_->Bar());
    export_->view = [this] { return std::pair{time_->ViewLo(), time_->ViewHi()}; };
    WireTools();
}

void DashboardWindow::WireTools() {
    tools_->onPause = [this](bool on) { SetPaused(on); };
    tools_->onOverlay = [this](const QStringList& keys) { OverlayFields(keys); };
    tools_->onSeparate = [this](const QStringList& keys) {
        for (const QString& key : keys)
            SeparateField(key);
    };
    tools_->onChecked = [this](const QString& key, bool checked) {
        if (checked)
            AddField(key);
        else
            RemoveField(key);
    };
    tools_->onViewSeconds = [this](int s) {
        viewDirty_ = true;
        UpdateStatus(station_.tap.Now(), true);
        SaveDashboardValue(kViewKey, s);
    };
    tools_->onHistoryMinutes = [this](int m) {
        feed_.SetHistory(Micros{m} * 60 * kMicrosPerSecond);
        SaveDashboardValue(kHistoryKey, m);
    };
    time_->liveSpan = [this] { return Micros{tools_->ViewSeconds()} * kMicrosPerSecond; };
    time_->onPaused = [this](bool paused) {
        tools_->ShowPaused(paused);
        viewDirty_ = true;
        UpdateStatus(station_.tap.Now(), true);
    };
    time_->onChanged = [this] { viewDirty_ = true; };

    connect(plots_, &PlotRows::viewMoved, this, [this](qint64 lo, qint64 hi) {
        if (time_->IsPaused())
            time_->SetViewRange(lo, hi);
    });
    connect(plots_, &PlotRows::changed, this, [this] {
        viewDirty_ = true;
        time_->Share(); // the cursor may have moved
    });
    connect(plots_, &PlotRows::markerSelected, this, &DashboardWindow::MarkerSelected);
}

void DashboardWindow::ShowCaptions(bool english) {
    // The fields are named as the main window names them.
    captions_ = english ? Captions::English : Captions::Chinese;
    // The banner names field 81 and the Stop button as the main window does.
    alarm_->setText(
        english ? tr("The robot has fallen or stopped: E-stop (field 81) is not 0 and its motors "
                     "are cut. To recover, stand it up with Stop (G) (Esc here) or send the "
                     "console command reset.")
                : tr("The robot has fallen or stopped: 急停状态 (field 81) is not 0 and its motors "
                     "are cut. To recover, stand it up with 停止G (Stop; Esc here) or send the "
                     "console command reset."));
    tools_->SetCaptions(captions_);
    plots_->SetCaptions(captions_);
    responses_->SetCaptions(captions_);
}

DashboardWindow::~DashboardWindow() {
    // The base class destructor can no longer reach this class's hideEvent, so its two steps are
    // repeated here. The window may already be hidden or never have been shown, so Leave has to
    // accept a call without a Join before it.
    time_->Leave();
    // A window still open when the station ends is remembered as it stands.
    if (isVisible())
        SaveGeometryIfMoved();
}

void DashboardWindow::CreateResponses() {
    auto* dock = new QDockWidget(tr("Responses"), this);
    dock->setObjectName(QStringLiteral("ResponsesDock"));
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    responses_ = new ResponsesPanel(feed_, dock);
    responses_->setMinimumWidth(320);
    responses_->guard = [this](const std::function<void()>& run) { station_.shell.Guard(run); };
    responses_->onWindow = [this](QWidget* window) {
        station_.shell.InstallStopShortcut(window);
        PlaceOnFirstShow(*window, station_.shell, ResponseOverlayWindow::kPreferredSize,
                         ResponseOverlayWindow::kLeastSize);
    };
    dock->setWidget(responses_);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    connect(plots_, &PlotRows::markerSelected, this,
            [this] { responses_->SelectMarker(plots_->SelectedMarker()); });
    connect(responses_, &ResponsesPanel::windowChanged, this, [this](qint64 window) {
        plots_->SetResponseWindow(window);
        viewDirty_ = true;
        SaveDashboardValue(kResponseWindowKey, Seconds(window));
    });
}

void DashboardWindow::RestoreSettings() {
    const auto settings = station::settings::OpenSettings();
    const QString problem = station::settings::SettingsProblem(*settings);
    if (!problem.isEmpty())
        station_.notices.Post("settings", problem.toStdString());
    QByteArray restored = settings->value(kGeometryKey).toByteArray();
    if (restored.isEmpty() || !restoreGeometry(restored)) {
        restored.clear();
        PlaceFirstTime();
    }
    geometry_.Start(std::move(restored), QRect(pos(), size()));
    layout_ = PlotLayout::FromText(settings->value(kRowsKey).toString().toStdString(), IsFieldKey);
    for (const std::string& key : layout_.Keys())
        feed_.Keep(key);
    tools_->Restore(settings->value(kViewKey, kDefaultViewSeconds).toInt(),
                    settings->value(kHistoryKey, kDefaultHistoryMinutes).toInt());
    feed_.SetHistory(Micros{tools_->HistoryMinutes()} * 60 * kMicrosPerSecond);
    time_->RestoreMarkersShown(settings->value(kMarkersKey, true).toBool());
    const QString folder = settings->value(kFolderKey).toString();
    export_->SetFolder(folder);
    responses_->folder = folder;
    if (settings->contains(kResponseWindowKey)) {
        bool ok = false;
        const double s = settings->value(kResponseWindowKey).toDouble(&ok);
        if (ok && std::isfinite(s))
            SetResponseWindow(MicrosOf(s));
    }
}

void DashboardWindow::PlaceFirstTime() {
    // Clear of the station's windows where the screen has room (time runs
    // along the width: wide below the main window suits it), else over as
    // little of them as it can; whole on the screen. The main window comes
    // first: this one will be framed as that one is.
    station::placement::FirstShow ask;
    ask.screen = station_.shell.MainWindow().screen()->availableGeometry();
    ask.shown = station_.shell.ShownWindowFrames();
    ask.mainSize = station_.shell.MainWindow().size();
    ask.preferred = QSize(1400, 720);
    // The least: a few seconds across, and what its bars and panels need.
    ask.least = QSize(640, 200).expandedTo(minimumSizeHint());
    const QRect at = station::placement::PlaceFirstShow(ask);
    resize(at.size());
    move(at.topLeft());
}

void DashboardWindow::SaveLayout() {
    SaveDashboardValue(kRowsKey, QString::fromStdString(layout_.ToText()));
}

// --- Plotted fields -------------------------------------------------------

bool DashboardWindow::AddField(const QString& key) {
    const std::string k = Key(key);
    // The key is checked before Add, so an unknown one never enters the layout. On either refusal
    // the feed and the settings stay untouched.
    if (!IsFieldKey(k) || !layout_.Add(k))
        return false;
    feed_.Keep(k);
    LayoutChanged(true);
    return true;
}

bool DashboardWindow::RemoveField(const QString& key) {
    const std::string k = Key(key);
    if (!layout_.Remove(k))
        return false;
    feed_.Forget(k);
    // A field plotted again is told about again.
    station_.notices.Reset("dashboard " + k);
    LayoutChanged(true);
    return true;
}

bool DashboardWindow::IsPlotted(const QString& key) const {
    return layout_.Contains(Key(key));
}

void DashboardWindow::SetPlotted(const QStringList& keys) {
    // Built aside so that the old and the new layout can be compared; keys that are not in the
    // field table are skipped.
    PlotLayout next;
    for (const QString& key : keys)
        if (IsFieldKey(Key(key)))
            next.Add(Key(key));
    // Equal text means equal rows, so repeating the same call neither touches the feed nor
    // redraws.
    if (next.ToText() == layout_.ToText())
        return;
    // Has to run before layout_ is replaced, since it walks the old keys. Keys in both layouts are
    // not forgotten, but they are passed to Keep once more below.
    for (const std::string& k : layout_.Keys())
        if (!next.Contains(k))
            feed_.Forget(k);
    for (const std::string& k : next.Keys())
        feed_.Keep(k);
    layout_ = std::move(next);
    LayoutChanged(false);
}

bool DashboardWindow::OverlayFields(const QStringList& keys) {
    std::vector<std::string> k;
    for (const QString& key : keys)
        k.push_back(Key(key));
    // The same fields stay plotted, only in other rows, so the feed needs no Keep or Forget here
    // or in SeparateField.
    if (!layout_.Overlay(k))
        return false;
    LayoutChanged(true);
    return true;
}

bool DashboardWindow::SeparateField(const QString& key) {
    if (!layout_.Separate(Key(key)))
        return false;
    LayoutChanged(true);
    return true;
}

// Example: a row holding a and b above a row holding c gives "a+b" and "c".
QStringList DashboardWindow::Rows() const {
    QStringList rows;
    for (const PlotLayout::Row& row : layout_.Rows()) {
        QStringList keys;
        for (const std::string& k : row)
            keys << QString::fromStdString(k);
        rows << keys.join('+');
    }
    return rows;
}

// Every change of layout_ has to end here, or the rows, the panel and the field list would show
// different fields.
void DashboardWindow::LayoutChanged(bool remember) {
    plots_->SetLayout(layout_);
    std::vector<std::string> keys; // in row order, as the rows show them
    for (const PlotLayout::Row& row : layout_.Rows())
        keys.insert(keys.end(), row.begin(), row.end());
    responses_->SetKeys(std::move(keys));
    // No width was drawn for the new rows yet; 0 makes the next Redraw see the width as changed.
    drawnWidth_ = 0;
    tools_->ShowPlotted(layout_);
    if (remember)
        SaveLayout();
    hint_->setVisible(layout_.Empty());
    plots_->setVisible(!layout_.Empty());
    viewDirty_ = true;
}

// --- View -----------------------------------------------------------------

void DashboardWindow::SetPaused(bool paused) {
    time_->SetPaused(paused);
}

void DashboardWindow::SetViewSeconds(int seconds) {
    // tools_ holds the value. Saving it and marking the view for a redraw happen in the
    // onViewSeconds callback, not here.
    tools_->SetViewSeconds(seconds);
}

int DashboardWindow::ViewSeconds() const {
    return tools_->ViewSeconds();
}

void DashboardWindow::SetHistoryMinutes(int minutes) {
    tools_->SetHistoryMinutes(minutes);
}

int DashboardWindow::HistoryMinutes() const {
    return tools_->HistoryMinutes();
}

void DashboardWindow::SetMarkersShown(bool shown) {
    time_->SetMarkersShown(shown);
}

bool DashboardWindow::MarkersShown() const {
    return time_->MarkersShown();
}

void DashboardWindow::SetViewRange(Micros lo, Micros hi) {
    time_->SetViewRange(lo, hi);
}

void DashboardWindow::SetCursorTime(Micros t) {
    time_->SetCursorTime(t);
}

void DashboardWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The timer stood still while the window was hidden, so the first step draws even if no new
    // data has come.
    viewDirty_ = true;
    timer_->start();
    time_->Join();
}

void DashboardWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    timer_->stop();
    time_->Leave();
    // A spontaneous hide comes from the window system, as when the window is minimised; the
    // geometry is saved only when the program hides or closes the window.
    if (!event->spontaneous())
        SaveGeometryIfMoved();
}

void DashboardWindow::SaveGeometryIfMoved() {
    const QByteArray geometry = saveGeometry();
    if (!geometry_.Moved(geometry, QRect(pos(), size())))
        return;
    SaveDashboardValue(kGeometryKey, geometry);
    // Makes the geometry just written the one that the next call compares with.
    geometry_.Saved(geometry);
}

// --- Drawing --------------------------------------------------------------

bool DashboardWindow::Redraw() {
    const Micros now = station_.tap.Now();
    UpdateStatus(now, false);
    UpdateAlarm();
    if (layout_.Empty())
        return false;
    const int width = plots_->DrawWidth();
    if (width != drawnWidth_)
        viewDirty_ = true;
    const bool changed = feed_.Changes() != drawnChanges_;
    const Micros span = Micros{tools_->ViewSeconds()} * kMicrosPerSecond;
    const bool paused = time_->IsPaused();
    if (paused) {
        // A frozen view changes only when the operator moves it.
        if (!viewDirty_)
            return false;
    } else {
        // With nothing new, the view still scrolls once a second while it
        // shows anything, so that its times stay true.
        if (!changed && !viewDirty_) {
            if (now - lastDraw_ < kMicrosPerSecond)
                return false;
            bool scroll = false;
            for (const std::string& key : layout_.Keys())
                if (const Series* s = feed_.Find(key); s && !s->Empty())
                    scroll = scroll || s->Newest().t >= lastDraw_ - span;
            const MarkerLog& m = feed_.Markers();
            scroll = scroll || (m.Size() != 0 && m[m.Size() - 1].t >= lastDraw_ - span);
            scroll = scroll || feed_.LinkOutages().IsDown();
            if (!scroll)
                return false;
        }
        time_->SetLive(now - span, now);
    }
    // The captions' numbers change four times a second at most: readable,
    // and cheaper than laying out text on every redraw.
    const bool texts = paused || viewDirty_ || now - lastTexts_ >= kMicrosPerSecond / 4;
    if (texts)
        lastTexts_ = now;
    plots_->Draw(time_->ViewLo(), time_->ViewHi(), paused ? time_->PausedAt() : now, texts);
    redrawCost_ = station_.tap.Now() - now;
    ++redraws_;
    drawnChanges_ = feed_.Changes();
    // Rows still catching up draw again at the next step.
    viewDirty_ = !plots_->CaughtUp();
    lastDraw_ = now;
    drawnWidth_ = width;
    return true;
}

void DashboardWindow::UpdateStatus(Micros now, bool force) {
    // Four times a second, and at once when the link changes.
    static constexpr Micros kEvery = kMicrosPerSecond / 4;
    LinkStatus& link = feed_.Link();
    std::string shown = std::to_string(static_cast<int>(link.Current())) + ' ' + link.HostPort() +
                        ' ' + link.Reason() + ' ' + std::to_string(link.RejectedLines());
    if (!force && shown == shownLink_ && now - lastStatus_ < kEvery)
        return;
    shownLink_ = std::move(shown);
    link.SampleRate(now);
    status_->setText(Utf8(link.Text(now, station::qtext::TranslateUtf8)));
    lastStatus_ = now;
    QString view = time_->IsPaused() ? tr("paused: wheel zooms, drag pans; Space resumes")
                                     : tr("live, last %1 s").arg(tools_->ViewSeconds());
    std::uint64_t early = 0;
    for (const std::string& key : layout_.Keys())
        if (const Series* s = feed_.Find(key))
            early += s->DroppedEarly();
    if (early != 0)
        view += tr(" · %1 samples dropped before their history ran out (over %2 "
                   "per field)")
                    .arg(early)
                    .arg(Series::kMaxSamples);
    const station::session::Recorder& recorder = station_.recorder;
    if (recorder.Recording()) {
        const station::session::RecorderStats stats = recorder.Stats();
        view += tr(" · recording: %1 rows").arg(stats.rowsWritten);
        if (stats.rowsLost != 0)
            view += tr(", %1 lost").arg(stats.rowsLost);
    }
    viewState_->setText(view);
}

void DashboardWindow::UpdateAlarm() {
    // isVisibleTo tells whether the label would show with its window, so the comparison also holds
    // while the window is hidden, where isVisible would be false.
    if (alarm_->isVisibleTo(this) != feed_.Fallen())
        alarm_->setVisible(feed_.Fallen());
}

QString DashboardWindow::LinkStatusText() const {
    return status_->text();
}

bool DashboardWindow::AlarmShown() const {
    return alarm_->isVisibleTo(this);
}

QString DashboardWindow::AlarmText() const {
    return alarm_->text();
}

QStringList DashboardWindow::RowTexts(int row) const {
    return plots_->RowTexts(row);
}

int DashboardWindow::RowCount() const {
    return plots_->RowCount();
}

QCustomPlot* DashboardWindow::Plot() const {
    return plots_->Plot();
}

int DashboardWindow::MarkerLinesDrawn(int row) const {
    return plots_->MarkerLinesDrawn(row);
}

QStringList DashboardWindow::MarkersInView() const {
    return time_->MarkersInView();
}

int DashboardWindow::PlottedPoints(int row) const {
    return plots_->PlottedPoints(row);
}

// --- Marker selection -------------------------------------------------------

void DashboardWindow::SetResponseWindow(Micros window) {
    // The panel keeps it within what the measures take.
    responses_->SetWindow(window);
    // Read back from the panel and not taken from the argument, so the shaded span equals the
    // measured one.
    plots_->SetResponseWindow(responses_->Window());
    viewDirty_ = true;
}

bool DashboardWindow::StepMarker(int direction) {
    return time_->StepMarker(direction);
}

// --- Export -----------------------------------------------------------------

void DashboardWindow::ExportPng(const QString& path) {
    // Called without Guard, so a failure's exception reaches the caller.
    export_->Png(path);
}

void DashboardWindow::ExportCsv(const QString& path) {
    export_->Csv(path);
}

QAction* DashboardWindow::CsvFillAction() const {
    return export_->FillAction();
}

QAction* DashboardWindow::CsvCaptionsAction() const {
    return export_->CaptionsAction();
}
