#include "review/review_window.h"

#include "app/station_context.h"
#include "ccd/ccd_history.h"
#include "ccd/ccd_history_window.h"
#include "dashboard/field_label.h"
#include "dashboard/plot_rows.h"
#include "dashboard/plot_source.h"
#include "dashboard/row_overlay.h"
#include "placement/window_placement.h"
#include "review/recording.h"
#include "review/recording_loader.h"
#include "review/review_index.h"
#include "review/review_window_cells.h"
#include "review/review_window_export.h"
#include "review/review_window_in_effect.h"
#include "review/review_window_mcap.h"
#include "review/review_window_notes.h"
#include "review/review_window_responses.h"
#include "review/review_window_run_b_overlay.h"
#include "session/session_path.h"
#include "settings/station_settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariant>

#include <qcustomplot.h>

#include <algorithm>
#include <cstdlib>

namespace station::review {

// The plots' source: run A, or an empty recording before one is loaded. A
// new run changes the count of changes by more than any run's own, so the
// rows always see it.
class ReviewSource final : public dashboard::PlotSource {
public:
    void Show(const Recording* r) {
        shown_ = r != nullptr ? r : &empty_;
        generation_ += std::uint64_t{1} << 40;
    }
    const dashboard::Series* Find(std::string_view key) const override { return shown_->Find(key); }
    const dashboard::MarkerLog& Markers() const override { return shown_->Markers(); }
    const dashboard::Outages& LinkOutages() const override { return shown_->LinkOutages(); }
    std::uint64_t Changes() const override { return generation_ + shown_->Changes(); }
    dashboard::TimeAxis Axis() const override { return dashboard::TimeAxis::SecondsOfRecording; }
    dashboard::Micros Now() const override { return shown_->Now(); }
    dashboard::Micros Origin() const override { return 0; }
    const dashboard::Levels* FindLevels(std::string_view key) const override {
        return shown_->FindLevels(key);
    }
    const std::vector<dashboard::Note>* NoteFlags() const override { return shown_->NoteFlags(); }
    const dashboard::Series* Window(std::string_view key, dashboard::Micros lo,
                                    dashboard::Micros hi) const override {
        return shown_->Window(key, lo, hi);
    }
    std::optional<dashboard::Micros>
    ViewBuckets(std::string_view key, dashboard::Micros lo, dashboard::Micros hi,
                dashboard::Micros width, std::vector<dashboard::Bucket>& out) const override {
        return shown_->ViewBuckets(key, lo, hi, width, out);
    }
    std::optional<dashboard::RangeStats> SummaryBetween(std::string_view key, dashboard::Micros lo,
                                                        dashboard::Micros hi) const override {
        return shown_->SummaryBetween(key, lo, hi);
    }
    const Recording& Shown() const { return *shown_; }

private:
    Recording empty_;
    const Recording* shown_ = &empty_;
    std::uint64_t generation_ = 0;
};

// Run A as what measures every marker reads it: each field whole (read
// from the store the first time it is asked for, when run A reads one).
class WholeSource final : public dashboard::PlotSource {
public:
    explicit WholeSource(const ReviewSource& shown) : shown_(shown) {}
    const dashboard::Series* Find(std::string_view key) const override {
        return shown_.Shown().Whole(key);
    }
    const dashboard::MarkerLog& Markers() const override { return shown_.Markers(); }
    const dashboard::Outages& LinkOutages() const override { return shown_.LinkOutages(); }
    std::uint64_t Changes() const override { return shown_.Changes(); }
    dashboard::TimeAxis Axis() const override { return shown_.Axis(); }
    dashboard::Micros Now() const override { return shown_.Now(); }
    dashboard::Micros Origin() const override { return shown_.Origin(); }
    const std::vector<dashboard::Note>* NoteFlags() const override { return shown_.NoteFlags(); }

private:
    const ReviewSource& shown_;
};

} // namespace station::review

using station::dashboard::FieldLabel;
using station::dashboard::kMicrosPerSecond;
using station::dashboard::PlotRows;
using namespace station::review;

namespace {

constexpr int kRedrawMs = 15;
// How many fields are asked for when the dashboard's rows give none.
constexpr std::size_t kFirstPlotted = 4;
constexpr const char* kGeometryKey = "review/geometry";

// Where the review keeps the rows it plotted for recordings of one field
// set (the fields a recording can plot): a short digest of the set, so that
// recordings of the same robot and firmware open alike.
QString RowsKey(const Recording& r) {
    std::string set;
    for (const std::string& key : r.PlottableKeys())
        set += key + ",";
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(set), QCryptographicHash::Sha1);
    return QStringLiteral("review/rows/") + QString::fromLatin1(digest.toHex().left(16));
}

// What a first recording shows: the rows the review last plotted for its
// field set, else the dashboard's rows where the file has their fields,
// else the fields a first look plots.
station::dashboard::PlotLayout FirstLayout(const Recording& r,
                                           const station::app::StationContext& station) {
    const auto has = [&r](std::string_view key) { return r.Find(key) != nullptr; };
    for (const QString& key : {RowsKey(r), QStringLiteral("dashboard/rows")}) {
        const QString rows = station.settings.Value(key, QString()).toString();
        auto layout = station::dashboard::PlotLayout::FromText(rows.toStdString(), has);
        if (!layout.Empty())
            return layout;
    }
    station::dashboard::PlotLayout layout;
    for (const std::string& key : FirstPlottedKeys(r, kFirstPlotted))
        layout.Add(key);
    return layout;
}

} // namespace

ReviewWindow::ReviewWindow(const station::app::StationContext& station, QWidget* parent)
    : QMainWindow(parent, Qt::Window), station_(station), source_(std::make_unique<ReviewSource>()),
      wholeSource_(std::make_unique<WholeSource>(*source_)) {
    setObjectName(QStringLiteral("Review"));
    setWindowTitle(tr("Review"));
    resize(1400, 860);

    status_ = new QLabel(tr("Open a recording (Open recording…)."), this);
    status_->setObjectName(QStringLiteral("ReviewStatus"));
    loading_ = std::make_unique<ReviewLoading>(station_, this, status_);
    mcap_ = std::make_unique<station::review::ReviewMcapExport>(station_, this, status_);
    loading_->onLoaded = [this](LoadedRun done) { Finish(std::move(done)); };

    CreatePlots();
    QToolBar* bar = CreateToolBar();
    CreateFieldsDock();
    CreateTablesDock(bar);
    CreateStatusBar();
    station_.shell.InstallStopShortcut(this);
    RestorePlacement();
    UpdateTables();
    // Last: it redraws.
    ShowCaptions(station_.shell.EnglishCaptions());
    station_.shell.WatchCaptions(this, [this](bool english) { ShowCaptions(english); });
}

void ReviewWindow::CreatePlots() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(loading_->MessagesLine());
    plots_ = new PlotRows(*source_, central);
    plots_->setObjectName(QStringLiteral("ReviewPlots"));
    plots_->SetInteractive(true);
    column->addWidget(plots_, 1);
    setCentralWidget(central);
    connect(plots_, &PlotRows::viewMoved, this, [this](qint64 lo, qint64 hi) {
        lo_ = lo;
        hi_ = hi;
        ScheduleRedraw();
        FollowRange();
    });
    connect(plots_, &PlotRows::changed, this, [this] {
        ScheduleRedraw();
        UpdateInEffect();
        if (const auto t = plots_->CursorTime(); t && *t != lastCursor_) {
            lastCursor_ = *t;
            emit cursorMoved(*t);
        }
    });
    // The rows learn their width when QCustomPlot lays them out, at a
    // replot: a draw made for another width is made again.
    connect(plots_->Plot(), &QCustomPlot::afterReplot, this, [this] {
        if (plots_->DrawWidth() != drawnWidth_)
            ScheduleRedraw();
    });
    connect(plots_, &PlotRows::markerSelected, this, [this] {
        compare_->UpdateShift();
        UpdateTables();
        responses_->SelectMarker(plots_->SelectedMarker());
    });
}

QToolBar* ReviewWindow::CreateToolBar() {
    // Tool bar: files, navigation, the responses' window, compare.
    QToolBar* bar = addToolBar(tr("Review"));
    bar->setObjectName(QStringLiteral("ReviewToolBar"));
    QAction* open = bar->addAction(tr("Open recording…"));
    open->setObjectName(QStringLiteral("ActionReviewOpen"));
    connect(open, &QAction::triggered, this, [this] { ChooseFile(Run::A); });
    QAction* compare = bar->addAction(tr("Compare with…"));
    compare->setObjectName(QStringLiteral("ActionReviewCompare"));
    connect(compare, &QAction::triggered, this, [this] { ChooseFile(Run::B); });
    bar->addSeparator();
    QAction* all = bar->addAction(tr("Zoom all"));
    all->setShortcut(QKeySequence(Qt::Key_Home));
    connect(all, &QAction::triggered, this, [this] { ZoomAll(); });
    QAction* previous = bar->addAction(tr("Previous marker"));
    previous->setShortcut(QKeySequence(Qt::Key_PageUp));
    connect(previous, &QAction::triggered, this, [this] { StepMarker(-1); });
    QAction* next = bar->addAction(tr("Next marker"));
    next->setShortcut(QKeySequence(Qt::Key_PageDown));
    connect(next, &QAction::triggered, this, [this] { StepMarker(1); });
    QAction* copy = bar->addAction(tr("Copy the marker's payload"));
    copy->setObjectName(QStringLiteral("ActionReviewCopyPayload"));
    copy->setToolTip(tr("The whole payload of the selected marker, read again from the file "
                        "(labels and cells show its start)"));
    connect(copy, &QAction::triggered, this,
            [this] { station_.shell.Guard([this] { CopySelectedPayload(); }); });
    bar->addSeparator();
    QAction* ccd = bar->addAction(tr("CCD history"));
    ccd->setObjectName(QStringLiteral("ActionReviewCcdHistory"));
    connect(ccd, &QAction::triggered, this,
            [this] { station_.shell.Guard([this] { OpenCcdHistory(); }); });
    QAction* response = bar->addAction(tr("Frequency response"));
    response->setObjectName(QStringLiteral("ActionReviewFrequencyResponse"));
    connect(response, &QAction::triggered, this,
            [this] { station_.shell.Guard([this] { OpenFrequencyResponse(); }); });
    // The exports in one menu: pictures, the shown range, the tables, and
    // the recording whole as MCAP.
    export_ = std::make_unique<ReviewExport>(*this, station_, bar);
    QAction* exportMcap = export_->Menu()->addAction(tr("Recording as MCAP…"));
    exportMcap->setObjectName(QStringLiteral("ActionReviewExportMcap"));
    connect(exportMcap, &QAction::triggered, this, [this] { mcap_->Choose(pathA_); });
    bar->addSeparator();
    return bar;
}

void ReviewWindow::CreateFieldsDock() {
    // The fields of the file, to plot.
    auto* fieldsDock = new QDockWidget(tr("Fields"), this);
    fieldsDock->setObjectName(QStringLiteral("ReviewFieldsDock"));
    fieldList_ = new QListWidget(fieldsDock);
    fieldList_->setObjectName(QStringLiteral("ReviewFields"));
    fieldsDock->setWidget(fieldList_);
    addDockWidget(Qt::LeftDockWidgetArea, fieldsDock);
    connect(fieldList_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!filling_)
            PlotField(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
}

void ReviewWindow::CreateTablesDock(QToolBar* bar) {
    // Responses, in effect, differences: tabs of one dock. The responses'
    // window and the alignment go on the tool bar.
    auto* tablesDock = new QDockWidget(tr("At the marker and the cursor"), this);
    tablesDock->setObjectName(QStringLiteral("ReviewTablesDock"));
    tabs_ = new QTabWidget(tablesDock);
    responses_ = std::make_unique<ReviewResponses>(station_, *plots_, *wholeSource_, tabs_);
    responses_->onWindow = [this](Micros w) { SetResponseWindow(w); };
    bar->addWidget(new QLabel(tr(" Window (s) "), bar));
    bar->addWidget(responses_->WindowSpin());
    bar->addSeparator();
    compare_ = std::make_unique<ReviewCompare>(*plots_, bar, tabs_);
    compare_->onChanged = [this] { UpdateTables(); };
    inEffect_ = std::make_unique<ReviewInEffect>(tabs_);
    tabs_->addTab(responses_->Table(), tr("Responses"));
    tabs_->addTab(inEffect_->Table(), tr("In effect at the cursor"));
    tabs_->addTab(compare_->DifferencesTable(), tr("Differences A/B"));
    notes_ = std::make_unique<ReviewNotes>(station_, *this, *bar, *tabs_, *status_);
    notes_->noteTime = [this] {
        // The cursor's time, else the middle of the view.
        return plots_->CursorTime().value_or(lo_ + (hi_ - lo_) / 2);
    };
    notes_->onAdded = [this] { ScheduleRedraw(); };
    // The tab of the dashboard's Responses panel comes with run A.

    tablesDock->setWidget(tabs_);
    addDockWidget(Qt::RightDockWidgetArea, tablesDock);
    resizeDocks({tablesDock}, {520}, Qt::Horizontal);
}

void ReviewWindow::CreateStatusBar() {
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(loading_->Progress());
    statusBar()->addPermanentWidget(loading_->CancelButton());

    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    redraw_->setInterval(kRedrawMs);
    connect(redraw_, &QTimer::timeout, this, [this] { Redraw(); });
}

void ReviewWindow::RestorePlacement() {
    restored_ = station_.settings.Value(QLatin1String(kGeometryKey), QByteArray()).toByteArray();
    if (restored_.isEmpty() || !restoreGeometry(restored_)) {
        restored_.clear();
        PlaceFirstTime();
    }
    geometry_.Start(restored_, QRect(pos(), size()));
}

void ReviewWindow::closeEvent(QCloseEvent* event) {
    // Written only when it changed: a review used as it opened writes nothing.
    const QByteArray geometry = saveGeometry();
    if (isVisible() && geometry_.Moved(geometry, QRect(pos(), size()))) {
        station_.settings.Save(QLatin1String(kGeometryKey), geometry);
        geometry_.Saved(geometry);
    }
    QMainWindow::closeEvent(event);
}

void ReviewWindow::PlaceFirstTime() {
    // Clear of the station's windows where the screen has room, else over
    // as little of them as it can; whole on the screen. It will be framed
    // as the main window is.
    station::placement::FirstShow ask;
    ask.screen = station_.shell.MainWindow().screen()->availableGeometry();
    ask.shown = station_.shell.ShownWindowFrames();
    ask.mainSize = station_.shell.MainWindow().size();
    // Its plots want the room: it keeps its size, over as little of the
    // others as it can where the screen has no room for it beside them.
    ask.preferred = size();
    ask.least = ask.preferred;
    const QRect at = station::placement::PlaceFirstShow(ask);
    resize(at.size());
    move(at.topLeft());
}

ReviewWindow::~ReviewWindow() {
    mcap_.reset();
    loading_.reset();
    // The CCD history answers this window's signals: it goes first. The
    // widgets that read the source and the runs go before they do.
    delete ccdWindow_;
    responses_.reset();
    delete plots_;
}

// --- Loading ---------------------------------------------------------------------

void ReviewWindow::Open(const QString& path, Run run) {
    if (run == Run::A)
        notes_->Opening(path);
    loading_->Open(path, run);
}

bool ReviewWindow::IsLoading() const {
    return loading_->IsLoading();
}

void ReviewWindow::CancelLoad() {
    loading_->Cancel();
}

int ReviewWindow::ProgressValue() const {
    return loading_->ProgressValue();
}

bool ReviewWindow::ProgressShown() const {
    return loading_->ProgressShown();
}

QStringList ReviewWindow::Messages() const {
    return loading_->Messages();
}

void ReviewWindow::Finish(LoadedRun done) {
    const Run run = done.run;
    LoadResult& result = done.result;
    if (run == Run::A) {
        // A new run A: the history shown for the old one goes, and one that
        // was open shows the new run's.
        const bool reopen = ccdWindow_ != nullptr && ccdWindow_->isVisible();
        delete ccdWindow_;
        ccdA_ = std::move(done.ccd);
        if (reopen)
            QTimer::singleShot(0, this,
                               [this] { station_.shell.Guard([this] { OpenCcdHistory(); }); });
    }
    const QString name = QFileInfo(QFile::decodeName(result.path.c_str())).fileName();
    const bool ok = !result.error && !result.cancelled;
    const Recording& r = *result.recording;
    (run == Run::A ? pathA_ : pathB_) = QFile::decodeName(result.path.c_str());
    if (run == Run::A) {
        a_ = std::move(result.recording);
        source_->Show(a_.get());
        setWindowTitle(tr("Review – %1").arg(name));
        if (layout_.Empty())
            layout_ = FirstLayout(*a_, station_);
        FillFieldList();
        ApplyLayout();
        ZoomAll();
        responses_->MakePanel(layout_);
        ShowNotes();
    } else {
        compare_->SetRunB(std::move(result.recording));
        responses_->SetRunB(compare_->RunB());
        setWindowTitle(tr("Review – %1 vs %2").arg(QFileInfo(pathA_).fileName(), name));
    }
    status_->setText(tr("%1 (run %2): %3 rows, %4 samples, %5 markers, %6 s%7")
                         .arg(name, run == Run::A ? QStringLiteral("A") : QStringLiteral("B"))
                         .arg(r.Rows())
                         .arg(r.Samples())
                         .arg(r.Markers().Size())
                         .arg(SecondsText(r.End()))
                         .arg(ok ? QString() : tr(" (incomplete)")));
    UpdateTables();
    ScheduleRedraw();
    emit loaded(ok);
}

void ReviewWindow::ChooseFile(Run run) {
    // Window-modal and without a nested event loop: the station's other
    // windows and its link run on while the operator chooses.
    // Where the recorder keeps its files, or where the last one came from.
    const QString last = QFileInfo(PathOf(Run::A)).absolutePath();
    const QString sessions = QString::fromStdString(
        station::session::DefaultSessionDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")));
    const QString folder = !PathOf(Run::A).isEmpty() ? last
                           : QDir(sessions).exists() ? sessions
                                                     : QString();
    auto* dialog = new QFileDialog(this, run == Run::A ? tr("Open recording") : tr("Compare with"),
                                   folder, tr("Session recordings (*.csv);;All files (*)"));
    dialog->setObjectName(QStringLiteral("ReviewFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, run](const QString& path) { station_.shell.Guard([&] { Open(path, run); }); });
    dialog->open();
}

// Null until that run has been loaded. The pointer is borrowed and does not outlast the run:
// another load as the same run replaces the recording.
const Recording* ReviewWindow::RecordingOf(Run run) const {
    return run == Run::A ? a_.get() : compare_->RunB();
}

// --- CCD history -------------------------------------------------------------------

station::ccd::CcdHistoryWindow* ReviewWindow::OpenCcdHistory() {
    using station::ccd::CcdHistoryWindow;
    if (ccdWindow_ == nullptr) {
        if (loading_->Loading() == Run::A) {
            status_->setText(tr("CCD history: the recording is still loading."));
            return nullptr;
        }
        if (ccdA_ == nullptr) {
            status_->setText(tr("CCD history: open a recording first."));
            return nullptr;
        }
        if (ccdA_->Rows().Total() == 0) {
            status_->setText(tr("CCD history: %1 holds no CCD scan (fields 71 to 78).")
                                 .arg(QFileInfo(pathA_).fileName()));
            return nullptr;
        }
        ccdWindow_ = new CcdHistoryWindow(station_, std::move(ccdA_), this);
        ccdWindow_->setWindowTitle(ccdWindow_->windowTitle() + QStringLiteral(" – ") +
                                   QFileInfo(pathA_).fileName());
        // Either window's cursor puts the other's; neither tells back a
        // time it is given, so this ends there.
        connect(this, &ReviewWindow::cursorMoved, ccdWindow_, &CcdHistoryWindow::SetCursorTime);
        connect(ccdWindow_, &CcdHistoryWindow::cursorTimeChanged, this,
                [this](qint64 t) { station_.shell.Guard([this, t] { SetCursorTime(t); }); });
        connect(ccdWindow_, &CcdHistoryWindow::timeRangeChanged, this,
                [this](qint64 lo, qint64 hi) {
                    station_.shell.Guard([this, lo, hi] { SetViewRange(lo, hi); });
                });
        FollowRange();
        if (const auto t = plots_->CursorTime())
            ccdWindow_->SetCursorTime(*t);
    }
    ccdWindow_->show();
    ccdWindow_->raise();
    ccdWindow_->activateWindow();
    return ccdWindow_;
}

station::ccd::CcdHistoryWindow* ReviewWindow::CcdHistory() const {
    return ccdWindow_;
}

void ReviewWindow::FollowRange() {
    // Before the first run both ends are 0, and an empty range is not passed on.
    if (ccdWindow_ != nullptr && hi_ > lo_)
        ccdWindow_->SetTimeRange(lo_, hi_);
}

QString ReviewWindow::StatusText() const {
    return status_->text();
}

// --- Fields ------------------------------------------------------------------------

void ReviewWindow::ShowCaptions(bool english) {
    captions_ =
        english ? station::dashboard::Captions::English : station::dashboard::Captions::Chinese;
    plots_->SetCaptions(captions_);
    responses_->SetCaptions(captions_);
    inEffect_->SetCaptions(captions_);
    compare_->SetCaptions(captions_);
    FillFieldList();
    UpdateTables();
}

void ReviewWindow::FillFieldList() {
    // Filling raises itemChanged for items half made. Without the flag, setData() would report a
    // key whose tick is not set yet, and the handler would take that field out of the layout.
    filling_ = true;
    fieldList_->clear();
    if (a_ != nullptr)
        for (const std::string& key : a_->PlottableKeys()) {
            auto* item = new QListWidgetItem(Utf8(FieldLabel(key, captions_)), fieldList_);
            item->setData(Qt::UserRole, QString::fromStdString(key));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            item->setCheckState(layout_.Contains(key) ? Qt::Checked : Qt::Unchecked);
        }
    filling_ = false;
}

bool ReviewWindow::PlotField(const QString& key, bool plot) {
    const std::string k = key.toStdString();
    if (plot && (a_ == nullptr || a_->Find(k) == nullptr))
        return false;
    const bool changed = plot ? layout_.Add(k) : layout_.Remove(k);
    if (!changed)
        return false;
    // The operator's choice, for the next recording of this field set.
    station_.settings.Save(RowsKey(*a_), QString::fromStdString(layout_.ToText()));
    ApplyLayout();
    FillFieldList();
    UpdateTables();
    responses_->SetKeys(layout_);
    return true;
}

QStringList ReviewWindow::PlottedKeys() const {
    QStringList keys;
    for (const auto& row : layout_.Rows())
        for (const std::string& k : row)
            keys << QString::fromStdString(k);
    return keys;
}

QStringList ReviewWindow::PlottableKeys() const {
    QStringList keys;
    if (a_ != nullptr)
        for (const std::string& k : a_->PlottableKeys())
            keys << QString::fromStdString(k);
    return keys;
}

void ReviewWindow::ApplyLayout() {
    plots_->SetLayout(layout_);
    ScheduleRedraw();
}

// --- View --------------------------------------------------------------------------

void ReviewWindow::ZoomAll() {
    // The view starts at 0 and ends with the later run on run A's axis. If A ends at 10 s and B, 8
    // s long, is shifted by 5 s, that is 13 s.
    Micros end = a_ != nullptr ? a_->End() : 0;
    if (const Recording* b = compare_->RunB())
        end = std::max(end, b->End() + Shift());
    // At least one second, since SetViewRange() ignores an empty range. With no run loaded the
    // view is 0 to 1 s.
    SetViewRange(0, std::max<Micros>(end, kMicrosPerSecond));
}

void ReviewWindow::SetViewRange(Micros lo, Micros hi) {
    // An empty or reversed range is ignored and the view stays as it was.
    if (hi <= lo)
        return;
    lo_ = lo;
    hi_ = hi;
    plots_->SetViewRange(lo, hi);
    ScheduleRedraw();
    FollowRange();
}

void ReviewWindow::SetCursorTime(Micros t) {
    // The plots hold the cursor and the table reads it back from them, so they are set first.
    plots_->SetCursorTime(t);
    UpdateInEffect();
}

bool ReviewWindow::SelectMarker(std::size_t index) {
    // Markers count from 0: with three of them, 2 is the last index taken.
    if (a_ == nullptr || index >= a_->Markers().Size())
        return false;
    plots_->SelectMarker(index);
    return true;
}

bool ReviewWindow::StepMarker(int direction) {
    return plots_->StepMarker(direction);
}

void ReviewWindow::SetResponseWindow(Micros window) {
    plots_->SetResponseWindow(window);
    responses_->SetWindow(window);
    // The window bears on the measured responses alone, so the other two tables are left as they
    // are.
    UpdateResponses();
}

void ReviewWindow::ScheduleRedraw() {
    // A running timer is not started again, or a steady drag would put the draw off until it
    // paused. Changes at 0, 5 and 12 ms all go into the draw due at 15 ms.
    if (!redraw_->isActive())
        redraw_->start();
}

void ReviewWindow::Redraw() {
    redraw_->stop();
    if (plots_->DrawWidth() <= 1 && plots_->RowCount() != 0) // not laid out yet
        plots_->Plot()->replot(QCustomPlot::rpImmediateRefresh);
    drawnWidth_ = plots_->DrawWidth();
    plots_->Draw(lo_, hi_, 0, true);
    ReleaseStorePages();
}

void ReviewWindow::ReplotNow() {
    drawnWidth_ = plots_->DrawWidth();
    plots_->Update(lo_, hi_, 0, true);
    ReleaseStorePages();
    plots_->Plot()->replot(QCustomPlot::rpImmediateRefresh);
}

void ReviewWindow::ReleaseStorePages() {
    // The points are the plot's own now: the pages of the store far from
    // the view go, so that a view scrolled over the whole recording holds
    // about one view's pages, not the file's, and the next redraw finds
    // what lies near the view still mapped (no fault on this thread).
    if (const Recording* r = RecordingOf(Run::A))
        r->ReleaseStorePages(lo_, hi_);
    if (const Recording* r = RecordingOf(Run::B))
        r->ReleaseStorePages(lo_ - plots_->CompanionShift(), hi_ - plots_->CompanionShift());
}

// --- Compare -----------------------------------------------------------------------

void ReviewWindow::SetAlignment(Alignment alignment) {
    compare_->SetAlignment(alignment);
}

bool ReviewWindow::SetMarkerB(std::size_t index) {
    return compare_->SetMarkerB(index);
}

Micros ReviewWindow::Shift() const {
    return compare_->Shift();
}

std::vector<Micros> ReviewWindow::RunBMarkersDrawn(int row) const {
    const auto& rows = compare_->Overlay().DrawnRows();
    // The rows are those of the overlay's last drawing, which may be none yet. A row outside them
    // gives an empty list.
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
        return {};
    return rows[static_cast<std::size_t>(row)].markers;
}

std::vector<std::pair<Micros, Micros>> ReviewWindow::RunBOutagesDrawn(int row) const {
    const auto& rows = compare_->Overlay().DrawnRows();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
        return {};
    return rows[static_cast<std::size_t>(row)].outages;
}

// --- Tables ------------------------------------------------------------------------

QTableWidget* ReviewWindow::InEffectTable() const {
    return inEffect_->Table();
}

QTableWidget* ReviewWindow::ResponsesTable() const {
    return responses_->Table();
}

QTableWidget* ReviewWindow::DifferencesTable() const {
    return compare_->DifferencesTable();
}

station::dashboard::ResponsesPanel* ReviewWindow::RunPanel() const {
    return responses_->Panel();
}

std::optional<std::string> ReviewWindow::SelectedPayload() {
    const auto selected = plots_->SelectedMarker();
    if (a_ == nullptr || !selected)
        return std::nullopt;
    const station::dashboard::MarkerLog& markers = a_->Markers();
    for (std::size_t i = markers.LowerBound(selected->t);
         i < markers.Size() && markers[i].t == selected->t; ++i) {
        if (markers[i].text != selected->text)
            continue;
        // An index keeps a marker's start, not its size: one as long as
        // what is kept may be longer.
        const bool indexed = a_->Index() != nullptr;
        if (markers[i].Whole() &&
            !(indexed && markers[i].text.size() >= station::dashboard::MarkerLog::kMaxText))
            return markers[i].text;
        const auto place = a_->MarkerPlace(i);
        const std::string file = QFile::encodeName(pathA_).toStdString();
        std::string error;
        std::optional<std::string> full;
        if (place)
            full = station::review::ReadMarkerPayload(file, *place, error);
        else if (indexed)
            full = station::review::FindSentPayload(file, markers[i].t, markers[i].text, error);
        if (!full)
            status_->setText(Utf8(error));
        return full;
    }
    return std::nullopt;
}

void ReviewWindow::CopySelectedPayload() {
    if (const auto payload = SelectedPayload()) {
        QApplication::clipboard()->setText(Latin1(*payload));
        status_->setText(tr("Copied the marker's payload (%1 bytes).").arg(payload->size()));
    }
}

// For changes of run, marker or shift, which bear on all three tables. Where one table is
// concerned, its own update is called instead.
void ReviewWindow::UpdateTables() {
    UpdateResponses();
    UpdateInEffect();
    compare_->ShowDifferences(a_.get());
}

void ReviewWindow::ShowNotes() {
    notes_->Show(a_.get(), pathA_);
}

void ReviewWindow::UpdateResponses() {
    // Without a selected marker there is no time to find run B's marker for, so none is passed.
    const auto selected = plots_->SelectedMarker();
    responses_->Show(a_.get(), compare_->RunB(),
                     selected ? compare_->MarkerBFor(selected->t) : std::nullopt, layout_);
}

void ReviewWindow::UpdateInEffect() {
    // The cursor's time, else the selected marker's, else the view's end.
    Micros t = hi_;
    // Later assignments win: with the view ending at 10 s, a marker at 4 s and the cursor at 6 s,
    // the table shows 6 s.
    if (const auto m = plots_->SelectedMarker())
        t = m->t;
    if (const auto c = plots_->CursorTime())
        t = *c;
    // The time is on run A's axis and the shift goes along for run B: with a shift of 2 s, 6 s
    // here is 4 s of run B's own time.
    inEffect_->Show(a_.get(), compare_->RunB(), Shift(), t);
}
