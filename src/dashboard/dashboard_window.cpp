#include "dashboard/dashboard_window.h"

#include "app/station_context.h"
#include "dashboard/dashboard_feed.h"
#include "dashboard/field_label.h"
#include "dashboard/plot_rows.h"
#include "dashboard/responses_panel.h"
#include "dashboard/wide_csv.h"
#include "files/regular_file.h"
#include "notice/notice_channel.h"
#include "placement/window_placement.h"
#include "protocol/field_table.h"
#include "session/recorder.h"
#include "session/session_tap.h"
#include "settings/station_settings.h"
#include "ui/bytes_text.h"
#include "ui/translations.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace station::dashboard;

namespace {

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

constexpr const char* kGeometryKey = "dashboard/geometry";
constexpr const char* kRowsKey = "dashboard/rows";
constexpr const char* kViewKey = "dashboard/view_seconds";
constexpr const char* kHistoryKey = "dashboard/history_minutes";
constexpr const char* kMarkersKey = "dashboard/markers";
constexpr const char* kFolderKey = "dashboard/folder";
constexpr const char* kResponseWindowKey = "dashboard/response_window_s";

bool IsFieldKey(std::string_view key) {
    return station::protocol::FindField(key) != nullptr;
}

std::string Key(const QString& key) {
    return key.toStdString();
}

} // namespace

DashboardWindow::DashboardWindow(station::app::StationContext& station, Feed& feed, QWidget* parent)
    : QMainWindow(parent, Qt::Window), form_(station), feed_(feed) {
    setObjectName(QStringLiteral("Dashboard"));
    setWindowTitle(tr("Dashboard"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    alarm_ = new QLabel(central);
    alarm_->setObjectName(QStringLiteral("FallAlarm"));
    alarm_->setWordWrap(true);
    alarm_->setStyleSheet(QStringLiteral(
        "background-color: #c62828; color: white; font-weight: bold; padding: 8px;"));
    alarm_->setText(
        tr("The robot has fallen or stopped: 急停状态 (field 81) is not 0 and its motors are cut. "
           "To recover, stand it up with 停止G (Stop; Esc here) or send the console command "
           "reset."));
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
    plots_->onNonNumbers = [this](const std::string& key) {
        form_.Notices().Post("dashboard " + key,
                             tr("dashboard: field %1 sends values that are not numbers; they are "
                                "not plotted, and its row counts them")
                                 .arg(QString::fromStdString(FieldLabel(key)))
                                 .toStdString());
    };
    connect(plots_, &PlotRows::viewMoved, this, [this](qint64 lo, qint64 hi) {
        if (paused_)
            SetViewRange(lo, hi);
    });
    connect(plots_, &PlotRows::changed, this, [this] {
        viewDirty_ = true;
        ShareTime(); // the cursor may have moved
    });
    connect(plots_, &PlotRows::markerSelected, this, &DashboardWindow::MarkerSelected);
    plots_->setFocus();
    column->addWidget(plots_, 1);
    setCentralWidget(central);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("LinkStatus"));
    viewState_ = new QLabel(this);
    viewState_->setObjectName(QStringLiteral("ViewState"));
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(viewState_);

    timer_ = new QTimer(this);
    timer_->setInterval(kRedrawIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Never more than a tenth of the window thread: the link and the
        // Stop path come first.
        if (form_.Tap().Now() - lastDraw_ >= kBudgetShare * redrawCost_)
            form_.Guard([this] { Redraw(); });
    });

    // Esc sends the same Stop as 停止G, whatever has the focus.
    form_.InstallStopShortcut(this);

    CreateActions();
    CreateFieldList();
    CreateResponses();
    RestoreSettings();
    LayoutChanged(false);
    UpdateStatus(form_.Tap().Now(), true);
}

DashboardWindow::~DashboardWindow() {
    form_.SharedTime().Leave(this);
    // A window still open when the station ends is remembered as it stands.
    if (isVisible())
        SaveGeometryIfMoved();
}

void DashboardWindow::CreateActions() {
    QToolBar* bar = addToolBar(tr("Dashboard"));
    bar->setObjectName(QStringLiteral("DashboardTools"));
    bar->setMovable(false);

    pauseAction_ = bar->addAction(tr("Pause"));
    pauseAction_->setObjectName(QStringLiteral("ActionPause"));
    pauseAction_->setCheckable(true);
    pauseAction_->setShortcut(QKeySequence(Qt::Key_Space));
    pauseAction_->setToolTip(tr("Freeze the view (Space); data keeps arriving"));
    connect(pauseAction_, &QAction::toggled, this, [this](bool on) { SetPaused(on); });

    markersAction_ = bar->addAction(tr("Markers"));
    markersAction_->setObjectName(QStringLiteral("ActionMarkers"));
    markersAction_->setCheckable(true);
    markersAction_->setChecked(true);
    markersAction_->setToolTip(tr("Show a marker for every frame sent"));
    connect(markersAction_, &QAction::toggled, this, [this](bool on) {
        SetMarkersShown(on);
        SaveValue(kMarkersKey, on);
    });

    QAction* previous = bar->addAction(tr("◀ Marker"));
    previous->setObjectName(QStringLiteral("ActionPreviousMarker"));
    previous->setShortcut(QKeySequence(Qt::Key_PageUp));
    previous->setToolTip(tr("Select the previous marker (Page Up)"));
    connect(previous, &QAction::triggered, this, [this] { StepMarker(-1); });
    QAction* next = bar->addAction(tr("Marker ▶"));
    next->setObjectName(QStringLiteral("ActionNextMarker"));
    next->setShortcut(QKeySequence(Qt::Key_PageDown));
    next->setToolTip(tr("Select the next marker (Page Down); a click on a marker "
                        "selects it too"));
    connect(next, &QAction::triggered, this, [this] { StepMarker(1); });

    bar->addSeparator();
    QAction* overlay = bar->addAction(tr("Overlay"));
    overlay->setObjectName(QStringLiteral("ActionOverlay"));
    overlay->setToolTip(tr("Plot the fields selected in the list in one row"));
    connect(overlay, &QAction::triggered, this, [this] {
        QStringList keys;
        for (QListWidgetItem* item : fieldList_->selectedItems())
            keys << item->data(Qt::UserRole).toString();
        OverlayFields(keys);
    });
    QAction* separate = bar->addAction(tr("Separate"));
    separate->setObjectName(QStringLiteral("ActionSeparate"));
    separate->setToolTip(tr("Give the selected fields a row each"));
    connect(separate, &QAction::triggered, this, [this] {
        for (QListWidgetItem* item : fieldList_->selectedItems())
            SeparateField(item->data(Qt::UserRole).toString());
    });

    bar->addSeparator();
    bar->addWidget(new QLabel(tr(" View "), bar));
    viewSpin_ = new QSpinBox(bar);
    viewSpin_->setObjectName(QStringLiteral("ViewSeconds"));
    viewSpin_->setRange(1, 600);
    viewSpin_->setSuffix(tr(" s"));
    viewSpin_->setValue(kDefaultViewSeconds);
    viewSpin_->setToolTip(tr("How many seconds the live view shows"));
    bar->addWidget(viewSpin_);
    connect(viewSpin_, &QSpinBox::valueChanged, this, [this](int s) {
        viewDirty_ = true;
        UpdateStatus(form_.Tap().Now(), true);
        SaveValue(kViewKey, s);
    });
    bar->addWidget(new QLabel(tr(" History "), bar));
    historySpin_ = new QSpinBox(bar);
    historySpin_->setObjectName(QStringLiteral("HistoryMinutes"));
    historySpin_->setRange(1, 60);
    historySpin_->setSuffix(tr(" min"));
    historySpin_->setValue(kDefaultHistoryMinutes);
    historySpin_->setToolTip(tr("How long each plotted field's history is kept"));
    bar->addWidget(historySpin_);
    connect(historySpin_, &QSpinBox::valueChanged, this, [this](int m) {
        feed_.SetHistory(Micros{m} * 60 * kMicrosPerSecond);
        SaveValue(kHistoryKey, m);
    });

    bar->addSeparator();
    // The station's own action: the same check mark and Ctrl+R as the menu's.
    bar->addAction(form_.StationAction("record"));
    QAction* png = bar->addAction(tr("Export PNG…"));
    png->setObjectName(QStringLiteral("ActionExportPng"));
    connect(png, &QAction::triggered, this, [this] { ChooseExport(true); });
    QAction* csv = bar->addAction(tr("Export CSV…"));
    csv->setObjectName(QStringLiteral("ActionExportCsv"));
    csv->setToolTip(tr("The data in view: time_s and one column per field"));
    connect(csv, &QAction::triggered, this, [this] { ChooseExport(false); });
    // How the CSV is laid out for a spreadsheet: gaps filled with each
    // field's last value, and a comment line naming the fields.
    auto* layout = new QMenu(this);
    csvFill_ = layout->addAction(tr("Carry each field's last value forward"));
    csvFill_->setObjectName(QStringLiteral("ActionCsvFill"));
    csvFill_->setCheckable(true);
    csvCaptions_ = layout->addAction(tr("Name the fields in a comment line"));
    csvCaptions_->setObjectName(QStringLiteral("ActionCsvCaptions"));
    csvCaptions_->setCheckable(true);
    csv->setMenu(layout);
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(csv)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
}

void DashboardWindow::CreateFieldList() {
    auto* dock = new QDockWidget(tr("Fields"), this);
    dock->setObjectName(QStringLiteral("FieldsDock"));
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    auto* panel = new QWidget(dock);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    filter_ = new QLineEdit(panel);
    filter_->setObjectName(QStringLiteral("FieldFilter"));
    filter_->setPlaceholderText(tr("Filter: key or caption"));
    filter_->setClearButtonEnabled(true);
    column->addWidget(filter_);
    fieldList_ = new QListWidget(panel);
    fieldList_->setObjectName(QStringLiteral("FieldList"));
    fieldList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // In key order, as the robot numbers them.
    std::vector<std::string> keys;
    for (const station::protocol::FieldSpec& f : station::protocol::FieldTable())
        keys.emplace_back(f.key);
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        auto* item = new QListWidgetItem(Utf8(FieldLabel(key)), fieldList_);
        item->setData(Qt::UserRole, QString::fromStdString(key));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    column->addWidget(fieldList_, 1);
    panel->setMinimumWidth(190);
    dock->setWidget(panel);
    addDockWidget(Qt::LeftDockWidgetArea, dock);

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        for (int i = 0; i < fieldList_->count(); ++i) {
            QListWidgetItem* item = fieldList_->item(i);
            item->setHidden(!item->text().contains(text.trimmed(), Qt::CaseInsensitive));
        }
    });
    connect(fieldList_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (syncingList_)
            return;
        const QString key = item->data(Qt::UserRole).toString();
        if (item->checkState() == Qt::Checked)
            AddField(key);
        else
            RemoveField(key);
    });
}

void DashboardWindow::CreateResponses() {
    auto* dock = new QDockWidget(tr("Responses"), this);
    dock->setObjectName(QStringLiteral("ResponsesDock"));
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    responses_ = new ResponsesPanel(feed_, dock);
    responses_->setMinimumWidth(320);
    responses_->guard = [this](const std::function<void()>& run) { form_.Guard(run); };
    responses_->onWindow = [this](QWidget* window) { form_.InstallStopShortcut(window); };
    dock->setWidget(responses_);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    connect(plots_, &PlotRows::markerSelected, this,
            [this] { responses_->SelectMarker(plots_->SelectedMarker()); });
    connect(responses_, &ResponsesPanel::windowChanged, this, [this](qint64 window) {
        plots_->SetResponseWindow(window);
        viewDirty_ = true;
        SaveValue(kResponseWindowKey, static_cast<double>(window) / kMicrosPerSecond);
    });
}

void DashboardWindow::RestoreSettings() {
    const auto settings = station::settings::OpenSettings();
    const QString problem = station::settings::SettingsProblem(*settings);
    if (!problem.isEmpty())
        form_.Notices().Post("settings", problem.toStdString());
    restoredGeometry_ = settings->value(kGeometryKey).toByteArray();
    if (restoredGeometry_.isEmpty() || !restoreGeometry(restoredGeometry_))
        PlaceFirstTime();
    placed_ = QRect(pos(), size());
    layout_ = PlotLayout::FromText(settings->value(kRowsKey).toString().toStdString(), IsFieldKey);
    for (const std::string& key : layout_.Keys())
        feed_.Keep(key);
    const QSignalBlocker blockView(viewSpin_);
    const QSignalBlocker blockHistory(historySpin_);
    const QSignalBlocker blockMarkers(markersAction_);
    viewSpin_->setValue(settings->value(kViewKey, kDefaultViewSeconds).toInt());
    historySpin_->setValue(settings->value(kHistoryKey, kDefaultHistoryMinutes).toInt());
    feed_.SetHistory(Micros{historySpin_->value()} * 60 * kMicrosPerSecond);
    markersAction_->setChecked(settings->value(kMarkersKey, true).toBool());
    lastFolder_ = settings->value(kFolderKey).toString();
    responses_->folder = lastFolder_;
    if (settings->contains(kResponseWindowKey)) {
        bool ok = false;
        const double s = settings->value(kResponseWindowKey).toDouble(&ok);
        if (ok && std::isfinite(s))
            SetResponseWindow(std::llround(s * kMicrosPerSecond));
    }
}

void DashboardWindow::PlaceFirstTime() {
    // Clear of the station's windows where the screen has room (time runs
    // along the width: wide below the main window suits it), else over as
    // little of them as it can; whole on the screen. The main window comes
    // first: this one will be framed as that one is, and at least the room
    // for a title bar is left.
    const QList<QRect> shown = form_.ShownWindowFrames();
    const QSize frameSize = (shown.front().size() - form_.MainWindow().size())
                                .expandedTo(station::placement::kFrameAllowance);
    station::placement::Request ask;
    ask.screen = form_.MainWindow().screen()->availableGeometry();
    ask.preferred = QSize(1400, 720) + frameSize;
    // The least: a few seconds across, and what its bars and panels need.
    ask.least = QSize(640, 200).expandedTo(minimumSizeHint()) + frameSize;
    ask.avoid = shown;
    const QRect frame = station::placement::PlaceWindow(ask);
    resize(frame.size() - frameSize);
    move(frame.topLeft());
}

void DashboardWindow::SaveValue(const QString& name, const QVariant& value) {
    const auto settings = station::settings::OpenSettings();
    if (!settings->contains(name) || settings->value(name) != value)
        settings->setValue(name, value);
}

void DashboardWindow::SaveLayout() {
    SaveValue(kRowsKey, QString::fromStdString(layout_.ToText()));
}

// --- Plotted fields -------------------------------------------------------

bool DashboardWindow::AddField(const QString& key) {
    const std::string k = Key(key);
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
    form_.Notices().Reset("dashboard " + k);
    LayoutChanged(true);
    return true;
}

bool DashboardWindow::IsPlotted(const QString& key) const {
    return layout_.Contains(Key(key));
}

void DashboardWindow::SetPlotted(const QStringList& keys) {
    PlotLayout next;
    for (const QString& key : keys)
        if (IsFieldKey(Key(key)))
            next.Add(Key(key));
    if (next.ToText() == layout_.ToText())
        return;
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

void DashboardWindow::LayoutChanged(bool remember) {
    plots_->SetLayout(layout_);
    std::vector<std::string> keys; // in row order, as the rows show them
    for (const PlotLayout::Row& row : layout_.Rows())
        keys.insert(keys.end(), row.begin(), row.end());
    responses_->SetKeys(std::move(keys));
    drawnWidth_ = 0;
    SyncFieldList();
    if (remember)
        SaveLayout();
    hint_->setVisible(layout_.Empty());
    plots_->setVisible(!layout_.Empty());
    viewDirty_ = true;
}

void DashboardWindow::SyncFieldList() {
    syncingList_ = true;
    for (int i = 0; i < fieldList_->count(); ++i) {
        QListWidgetItem* item = fieldList_->item(i);
        const bool plotted = layout_.Contains(Key(item->data(Qt::UserRole).toString()));
        item->setCheckState(plotted ? Qt::Checked : Qt::Unchecked);
    }
    syncingList_ = false;
}

// --- View -----------------------------------------------------------------

void DashboardWindow::SetPaused(bool paused) {
    if (paused == paused_)
        return;
    paused_ = paused;
    {
        const QSignalBlocker block(pauseAction_);
        pauseAction_->setChecked(paused);
    }
    pauseAction_->setText(paused ? tr("Resume") : tr("Pause"));
    plots_->SetInteractive(paused);
    if (paused && viewHi_ <= viewLo_) {
        // Paused before a first draw: the view it would have shown.
        viewHi_ = form_.Tap().Now();
        viewLo_ = viewHi_ - Micros{viewSpin_->value()} * kMicrosPerSecond;
    }
    if (paused)
        pausedAt_ = viewHi_;
    viewDirty_ = true;
    UpdateStatus(form_.Tap().Now(), true);
    ShareTime();
}

void DashboardWindow::SetViewSeconds(int seconds) {
    viewSpin_->setValue(seconds);
}

int DashboardWindow::ViewSeconds() const {
    return viewSpin_->value();
}

void DashboardWindow::SetHistoryMinutes(int minutes) {
    historySpin_->setValue(minutes);
}

int DashboardWindow::HistoryMinutes() const {
    return historySpin_->value();
}

void DashboardWindow::SetMarkersShown(bool shown) {
    if (markersAction_->isChecked() != shown) {
        markersAction_->setChecked(shown); // comes back here through toggled
        return;
    }
    plots_->SetMarkersShown(shown);
    viewDirty_ = true;
}

bool DashboardWindow::MarkersShown() const {
    return markersAction_->isChecked();
}

void DashboardWindow::SetViewRange(Micros lo, Micros hi) {
    if (!paused_ || hi <= lo)
        return;
    viewLo_ = lo;
    viewHi_ = hi;
    plots_->SetViewRange(lo, hi);
    viewDirty_ = true;
    ShareTime();
}

void DashboardWindow::SetCursorTime(Micros t) {
    if (!paused_)
        return;
    plots_->SetCursorTime(t);
    viewDirty_ = true;
}

// --- Drawing --------------------------------------------------------------

void DashboardWindow::ShareTime() {
    station::session::TimeView& time = form_.SharedTime();
    if (adoptingTime_ || !time.Joined(this))
        return;
    time.SetPaused(this, paused_);
    if (paused_)
        time.SetRange(this, viewLo_, viewHi_, pausedAt_);
    time.SetCursor(this, plots_->CursorTime());
}

void DashboardWindow::AdoptTime(const station::session::TimeView::State& state) {
    adoptingTime_ = true;
    SetPaused(state.paused);
    if (state.paused && state.lo && state.hi)
        SetViewRange(*state.lo, *state.hi);
    if (paused_)
        plots_->SetCursorTime(state.cursor);
    adoptingTime_ = false;
    // A pause told without a range (by a window without a time axis) gets
    // this window's.
    if (state.paused && !state.lo)
        ShareTime();
}

void DashboardWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    viewDirty_ = true;
    timer_->start();
    station::session::TimeView::State own;
    own.paused = paused_;
    if (paused_) {
        own.lo = viewLo_;
        own.hi = viewHi_;
        own.zero = pausedAt_;
    }
    own.cursor = plots_->CursorTime();
    form_.SharedTime().Join(this, own,
                            [this](const station::session::TimeView::State& s) { AdoptTime(s); });
}

void DashboardWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    timer_->stop();
    form_.SharedTime().Leave(this);
    if (!event->spontaneous())
        SaveGeometryIfMoved();
}

void DashboardWindow::SaveGeometryIfMoved() {
    // A window never moved or resized from where it was placed leaves the
    // settings as they are.
    const QByteArray geometry = saveGeometry();
    const bool moved = restoredGeometry_.isEmpty()
                           ? pos() != placed_.topLeft() || size() != placed_.size()
                           : geometry != restoredGeometry_;
    if (!moved)
        return;
    SaveValue(kGeometryKey, geometry);
    restoredGeometry_ = geometry;
}

bool DashboardWindow::Redraw() {
    const Micros now = form_.Tap().Now();
    UpdateStatus(now, false);
    UpdateAlarm();
    if (layout_.Empty())
        return false;
    const int width = plots_->DrawWidth();
    if (width != drawnWidth_)
        viewDirty_ = true;
    const bool changed = feed_.Changes() != drawnChanges_;
    const Micros span = Micros{viewSpin_->value()} * kMicrosPerSecond;
    if (paused_) {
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
        viewHi_ = now;
        viewLo_ = now - span;
    }
    // The captions' numbers change four times a second at most: readable,
    // and cheaper than laying out text on every redraw.
    const bool texts = paused_ || viewDirty_ || now - lastTexts_ >= kMicrosPerSecond / 4;
    if (texts)
        lastTexts_ = now;
    plots_->Draw(viewLo_, viewHi_, paused_ ? pausedAt_ : now, texts);
    redrawCost_ = form_.Tap().Now() - now;
    ++redraws_;
    drawnChanges_ = feed_.Changes();
    viewDirty_ = false;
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
    status_->setText(Utf8(link.Text(now, station::ui::TranslateUtf8)));
    lastStatus_ = now;
    QString view = paused_ ? tr("paused: wheel zooms, drag pans; Space resumes")
                           : tr("live, last %1 s").arg(viewSpin_->value());
    std::uint64_t early = 0;
    for (const std::string& key : layout_.Keys())
        if (const Series* s = feed_.Find(key))
            early += s->DroppedEarly();
    if (early != 0)
        view += tr(" · %1 samples dropped before their history ran out (over %2 "
                   "per field)")
                    .arg(early)
                    .arg(Series::kMaxSamples);
    const station::session::Recorder& recorder = form_.SessionRecorder();
    if (recorder.Recording()) {
        const station::session::RecorderStats stats = recorder.Stats();
        view += tr(" · recording: %1 rows").arg(stats.rowsWritten);
        if (stats.rowsLost != 0)
            view += tr(", %1 lost").arg(stats.rowsLost);
    }
    viewState_->setText(view);
}

void DashboardWindow::UpdateAlarm() {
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

void DashboardWindow::SetResponseWindow(Micros window) {
    // The panel keeps it within what the measures take.
    responses_->SetWindow(window);
    plots_->SetResponseWindow(responses_->Window());
    viewDirty_ = true;
}

bool DashboardWindow::StepMarker(int direction) {
    return plots_->StepMarker(direction);
}

QStringList DashboardWindow::MarkersInView() const {
    QStringList texts;
    const MarkerLog& log = feed_.Markers();
    for (std::size_t i = log.LowerBound(viewLo_); i < log.Size() && log[i].t <= viewHi_; ++i)
        texts << FromBytes(log[i].text);
    return texts;
}

int DashboardWindow::PlottedPoints(int row) const {
    return plots_->PlottedPoints(row);
}

// --- Export and Stop ------------------------------------------------------

namespace {
// QSaveFile renames its temporary file over the name: over a FIFO or a
// device node that would replace the node, so only a regular file or a new
// name is written.
void RefuseNonRegular(const QString& path) {
    if (station::files::IsNonRegular(QFile::encodeName(path).toStdString()))
        throw std::runtime_error("Cannot write " + path.toStdString() + ": not a regular file");
}
} // namespace

void DashboardWindow::ExportPng(const QString& path) {
    RefuseNonRegular(path);
    if (!plots_->Plot()->savePng(path))
        throw std::runtime_error("Cannot write the plots to " + path.toStdString());
}

void DashboardWindow::ExportCsv(const QString& path) {
    RefuseNonRegular(path);
    std::vector<CsvColumn> columns;
    for (const std::string& key : layout_.Keys())
        if (const Series* s = feed_.Find(key))
            columns.push_back({key, s, FieldLabel(key)});
    station::text::WideCsvOptions options;
    options.fill = csvFill_->isChecked();
    options.captions = csvCaptions_->isChecked();
    const std::string csv = WideCsv(columns, viewLo_, viewHi_, options);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) != qint64(csv.size()) ||
        !file.commit())
        throw std::runtime_error("Cannot write the data in view to " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

void DashboardWindow::ChooseExport(bool png) {
    form_.Guard([&] {
        const QString folder = lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_;
        const QString path = QFileDialog::getSaveFileName(
            this, png ? tr("Export the plots") : tr("Export the data in view"),
            folder + (png ? QStringLiteral("/dashboard.png") : QStringLiteral("/dashboard.csv")),
            png ? tr("PNG images (*.png)") : tr("CSV files (*.csv)"));
        if (path.isEmpty())
            return;
        lastFolder_ = QFileInfo(path).absolutePath();
        SaveValue(kFolderKey, lastFolder_);
        if (png)
            ExportPng(path);
        else
            ExportCsv(path);
    });
}
