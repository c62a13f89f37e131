#include "review/review_window.h"

#include "app/station_context.h"
#include "ccd/ccd_history.h"
#include "ccd/ccd_history_window.h"
#include "dashboard/field_label.h"
#include "dashboard/plot_rows.h"
#include "dashboard/plot_source.h"
#include "dashboard/responses_panel.h"
#include "notice/notice_channel.h"
#include "review/compare.h"
#include "review/recording.h"
#include "review/recording_loader.h"
#include "session/session_file.h"
#include "ui/translations.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVariant>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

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

private:
    Recording empty_;
    const Recording* shown_ = &empty_;
    std::uint64_t generation_ = 0;
};

// A load on its worker thread; the window polls `done`.
struct LoadJob {
    LoadControl control;
    ReviewWindow::Run run = ReviewWindow::Run::A;
    // Run A's, filled by the same pass.
    std::unique_ptr<station::ccd::RecordingHistory> ccd;
    std::optional<LoadResult> result;
    std::atomic<bool> done{false};
    std::thread thread;
};

} // namespace station::review

using station::dashboard::FieldLabel;
using station::dashboard::kMicrosPerSecond;
using station::dashboard::PlotRows;
using namespace station::review;

namespace {

constexpr int kPollMs = 50;
constexpr int kRedrawMs = 15;
constexpr int kFirstPlotted = 4;
constexpr std::string_view kTopic = "review";
constexpr const char* kGeometryKey = "review/geometry";

QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString SecondsText(Micros t) {
    return QString::number(double(t) / double(kMicrosPerSecond), 'f', 3);
}

QTableWidgetItem* Item(const QString& text, const QString& tip = {}) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (!tip.isEmpty())
        item->setToolTip(tip);
    return item;
}

QTableWidgetItem* ValueItem(const station::tuning::Value& v, const char* format = "%1") {
    if (!v.Ok())
        return Item(QStringLiteral("–"), Utf8(v.Why(station::ui::TranslateUtf8)));
    return Item(QString::fromLatin1(format).arg(QString::number(*v.value, 'g', 4)));
}

// What a first recording shows: the dashboard's rows where the file has
// their fields, else the kFirstPlotted fields with the most samples among
// those whose values change (a constant says little).
station::dashboard::PlotLayout FirstLayout(const Recording& r,
                                           station::app::StationContext& station) {
    const QString rows = station.Setting(QStringLiteral("dashboard/rows"), QString()).toString();
    auto layout = station::dashboard::PlotLayout::FromText(
        rows.toStdString(), [&r](std::string_view key) { return r.Find(key) != nullptr; });
    if (!layout.Empty())
        return layout;
    std::vector<std::string> keys = r.PlottableKeys();
    auto varies = [&r](const std::string& key) {
        const station::dashboard::Series& s = *r.Find(key);
        for (std::size_t i = 1; i < s.Size(); ++i)
            if (s[i].v != s[0].v)
                return true;
        return false;
    };
    std::vector<std::pair<bool, std::string>> ranked;
    for (const std::string& key : keys)
        ranked.emplace_back(varies(key), key);
    std::stable_sort(ranked.begin(), ranked.end(), [&r](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first;
        return r.Find(a.second)->Size() > r.Find(b.second)->Size();
    });
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = ranked[i].second;
    keys.resize(std::min<std::size_t>(keys.size(), kFirstPlotted));
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys)
        layout.Add(key);
    return layout;
}

// Where a value in effect came from, in the language of the added texts.
QString SourceText(ValueSource source) {
    switch (source) {
    case ValueSource::State:
        return QCoreApplication::translate("ReviewWindow", "state");
    case ValueSource::Sent:
        return QCoreApplication::translate("ReviewWindow", "sent");
    case ValueSource::Reported:
        return QCoreApplication::translate("ReviewWindow", "reported");
    }
    return {};
}

QTableWidget* MakeTable(const QString& name, const QStringList& headings, QWidget* parent) {
    auto* t = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headings);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return t;
}

// The measures the Responses table shows, as column heading and value.
struct MeasureColumn {
    const char* heading;
    station::tuning::Value (*of)(const station::tuning::Response&);
};
// The headings are translated where they are shown (ReviewWindow's).
const MeasureColumn kMeasureColumns[] = {
    {QT_TRANSLATE_NOOP("ReviewWindow", "mean before"),
     [](const station::tuning::Response& r) { return r.before.mean; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "mean after"),
     [](const station::tuning::Response& r) { return r.after.mean; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "RMS after/before"),
     [](const station::tuning::Response& r) { return r.ratio.rms; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "osc. after (Hz)"),
     [](const station::tuning::Response& r) { return r.after.frequencyHz; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "rise (s)"),
     [](const station::tuning::Response& r) { return r.step.riseTime; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "overshoot %"),
     [](const station::tuning::Response& r) { return r.step.overshootPercent; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "peak (s)"),
     [](const station::tuning::Response& r) { return r.step.peakTime; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "settling (s)"),
     [](const station::tuning::Response& r) { return r.step.settlingTime; }},
    {QT_TRANSLATE_NOOP("ReviewWindow", "damping"),
     [](const station::tuning::Response& r) { return r.step.dampingFromOvershoot; }},
};

} // namespace

ReviewWindow::ReviewWindow(station::app::StationContext& station, QWidget* parent)
    : QMainWindow(parent, Qt::Window), station_(station),
      source_(std::make_unique<ReviewSource>()) {
    setObjectName(QStringLiteral("Review"));
    setWindowTitle(tr("Review"));
    resize(1400, 860);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    messagesLine_ = new QLabel(central);
    messagesLine_->setObjectName(QStringLiteral("ReviewMessages"));
    messagesLine_->setWordWrap(true);
    messagesLine_->setStyleSheet(QStringLiteral("background-color: #fff3cd; padding: 4px;"));
    messagesLine_->hide();
    column->addWidget(messagesLine_);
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
        UpdateShift();
        UpdateTables();
        if (panel_ != nullptr)
            panel_->SelectMarker(plots_->SelectedMarker());
    });

    // Tool bar: files, navigation, compare.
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
    bar->addSeparator();
    QAction* ccd = bar->addAction(tr("CCD history"));
    ccd->setObjectName(QStringLiteral("ActionReviewCcdHistory"));
    connect(ccd, &QAction::triggered, this,
            [this] { station_.Guard([this] { OpenCcdHistory(); }); });
    bar->addSeparator();
    bar->addWidget(new QLabel(tr(" Window (s) "), bar));
    windowSpin_ = new QSpinBox(bar);
    windowSpin_->setObjectName(QStringLiteral("ReviewWindowSeconds"));
    windowSpin_->setRange(1, 30);
    windowSpin_->setValue(int(station::tuning::kDefaultWindow / kMicrosPerSecond));
    bar->addWidget(windowSpin_);
    connect(windowSpin_, &QSpinBox::valueChanged, this,
            [this](int s) { SetResponseWindow(Micros(s) * kMicrosPerSecond); });
    bar->addSeparator();
    bar->addWidget(new QLabel(tr(" Align run B at "), bar));
    alignCombo_ = new QComboBox(bar);
    alignCombo_->setObjectName(QStringLiteral("ReviewAlign"));
    alignCombo_->addItems({tr("the starts"), tr("the selected marker and")});
    bar->addWidget(alignCombo_);
    connect(alignCombo_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_)
            SetAlignment(i == 0 ? Alignment::Starts : Alignment::Markers);
    });
    markerB_ = new QComboBox(bar);
    markerB_->setObjectName(QStringLiteral("ReviewMarkerB"));
    markerB_->setMinimumContentsLength(18);
    bar->addWidget(markerB_);
    connect(markerB_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_ && i >= 0)
            SetMarkerB(static_cast<std::size_t>(i));
    });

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

    // Responses, in effect, differences.
    auto* tablesDock = new QDockWidget(tr("At the marker and the cursor"), this);
    tablesDock->setObjectName(QStringLiteral("ReviewTablesDock"));
    tabs_ = new QTabWidget(tablesDock);
    QStringList measureHeadings{tr("field"), tr("run")};
    for (const MeasureColumn& c : kMeasureColumns)
        measureHeadings << tr(c.heading);
    responses_ = MakeTable(QStringLiteral("ReviewResponses"), measureHeadings, tabs_);
    inEffect_ = MakeTable(QStringLiteral("ReviewInEffect"),
                          {tr("field"), tr("code"), tr("caption"), tr("value"), tr("from"),
                           tr("since (s)"), tr("run B")},
                          tabs_);
    differences_ =
        MakeTable(QStringLiteral("ReviewDifferences"),
                  {tr("field"), tr("code"), tr("caption"), tr("run A"), tr("run B")}, tabs_);
    tabs_->addTab(responses_, tr("Responses"));
    tabs_->addTab(inEffect_, tr("In effect at the cursor"));
    tabs_->addTab(differences_, tr("Differences A/B"));
    // The tab of the dashboard's Responses panel comes with run A.
    tablesDock->setWidget(tabs_);
    addDockWidget(Qt::RightDockWidgetArea, tablesDock);
    resizeDocks({tablesDock}, {520}, Qt::Horizontal);

    status_ = new QLabel(tr("Open a recording (Open recording…)."), this);
    status_->setObjectName(QStringLiteral("ReviewStatus"));
    statusBar()->addWidget(status_, 1);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ReviewProgress"));
    progress_->setRange(0, 100);
    progress_->hide();
    statusBar()->addPermanentWidget(progress_);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("ReviewCancel"));
    cancel_->hide();
    statusBar()->addPermanentWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [this] { CancelLoad(); });

    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, [this] { station_.Guard([this] { Poll(); }); });
    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    redraw_->setInterval(kRedrawMs);
    connect(redraw_, &QTimer::timeout, this, [this] { Redraw(); });

    station_.InstallStopShortcut(this);
    restoredGeometry_ = station_.Setting(QLatin1String(kGeometryKey), QByteArray()).toByteArray();
    if (!restoredGeometry_.isEmpty())
        restoreGeometry(restoredGeometry_);
    UpdateTables();
}

void ReviewWindow::closeEvent(QCloseEvent* event) {
    // Written only when it changed: a review used as it opened writes nothing.
    const QByteArray geometry = saveGeometry();
    if (geometry != restoredGeometry_ && isVisible()) {
        station_.SaveSetting(QLatin1String(kGeometryKey), geometry);
        restoredGeometry_ = geometry;
    }
    QMainWindow::closeEvent(event);
}

ReviewWindow::~ReviewWindow() {
    if (job_ != nullptr) {
        job_->control.cancel = true;
        job_->thread.join();
    }
    // The CCD history answers this window's signals: it goes first. The
    // widgets that read the source go before it does.
    delete ccdWindow_;
    delete panel_;
    delete plots_;
}

// --- Loading ---------------------------------------------------------------------

void ReviewWindow::Open(const QString& path, Run run) {
    if (job_ != nullptr) {
        pending_.push_back({path, run});
        return;
    }
    job_ = std::make_unique<LoadJob>();
    job_->run = run;
    if (run == Run::A)
        job_->ccd = std::make_unique<station::ccd::RecordingHistory>();
    LoadJob* job = job_.get();
    const std::string file = QFile::encodeName(path).toStdString();
    job->thread = std::thread([job, file] {
        job->result.emplace(LoadRecording(file, job->control, job->ccd.get()));
        job->done.store(true, std::memory_order_release);
    });
    progress_->setValue(0);
    progress_->show();
    cancel_->show();
    status_->setText(tr("Loading %1…").arg(path));
    poll_->start();
}

bool ReviewWindow::IsLoading() const {
    return job_ != nullptr;
}

void ReviewWindow::CancelLoad() {
    pending_.clear();
    if (job_ != nullptr)
        job_->control.cancel = true;
}

int ReviewWindow::ProgressValue() const {
    return progress_->value();
}

bool ReviewWindow::ProgressShown() const {
    return progress_->isVisible();
}

void ReviewWindow::Poll() {
    if (job_ == nullptr) {
        poll_->stop();
        return;
    }
    const std::uint64_t size = job_->control.size.load(std::memory_order_relaxed);
    const std::uint64_t read = job_->control.bytesRead.load(std::memory_order_relaxed);
    if (size != 0)
        progress_->setValue(static_cast<int>(std::min<std::uint64_t>(100, read * 100 / size)));
    if (!job_->done.load(std::memory_order_acquire))
        return;
    job_->thread.join();
    LoadResult result = std::move(*job_->result);
    const Run run = job_->run;
    std::unique_ptr<station::ccd::RecordingHistory> ccd = std::move(job_->ccd);
    job_.reset();
    if (run == Run::A) {
        // A new run A: the history shown for the old one goes, and one that
        // was open shows the new run's.
        const bool reopen = ccdWindow_ != nullptr && ccdWindow_->isVisible();
        delete ccdWindow_;
        ccdA_ = std::move(ccd);
        if (reopen)
            QTimer::singleShot(0, this, [this] { station_.Guard([this] { OpenCcdHistory(); }); });
    }
    poll_->stop();
    progress_->hide();
    cancel_->hide();
    Finish(std::move(result), run);
    if (!pending_.empty()) {
        const auto [path, next] = pending_.front();
        pending_.erase(pending_.begin());
        Open(path, next);
    }
}

void ReviewWindow::Finish(LoadResult result, Run run) {
    const QString name = QFileInfo(QFile::decodeName(result.path.c_str())).fileName();
    const bool ok = !result.error && !result.cancelled;
    QStringList told;
    for (const std::string& m : result.Messages())
        told << Utf8(m);
    if (result.cancelled)
        told << tr("%1: loading cancelled after %2 rows; showing what was read")
                    .arg(Utf8(result.path))
                    .arg(result.recording->Rows());
    messages_ << told;
    messagesLine_->setVisible(!told.isEmpty());
    messagesLine_->setText(told.join('\n'));
    for (const QString& m : told)
        station_.Notices().Post(kTopic, m.toStdString());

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
        MakeRunPanel();
    } else {
        b_ = std::move(result.recording);
        setWindowTitle(tr("Review – %1 vs %2").arg(QFileInfo(pathA_).fileName(), name));
        FillMarkerCombo();
        UpdateShift();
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

void ReviewWindow::MakeRunPanel() {
    if (panel_ != nullptr) {
        tabs_->removeTab(tabs_->indexOf(panel_));
        delete panel_;
    }
    panel_ = new station::dashboard::ResponsesPanel(*source_, tabs_);
    panel_->setObjectName(QStringLiteral("ReviewRunPanel"));
    panel_->guard = [this](const std::function<void()>& f) { station_.Guard(f); };
    panel_->onWindow = [this](QWidget* w) { station_.InstallStopShortcut(w); };
    panel_->SetWindow(plots_->ResponseWindow());
    panel_->SetKeys(layout_.Keys());
    panel_->SelectMarker(plots_->SelectedMarker());
    connect(panel_, &station::dashboard::ResponsesPanel::windowChanged, this,
            [this](qint64 w) { SetResponseWindow(w); });
    tabs_->addTab(panel_, tr("Responses of run A (all markers)"));
}

station::ccd::CcdHistoryWindow* ReviewWindow::OpenCcdHistory() {
    using station::ccd::CcdHistoryWindow;
    if (ccdWindow_ == nullptr) {
        if (IsLoading() && job_->run == Run::A) {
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
                [this](qint64 t) { station_.Guard([this, t] { SetCursorTime(t); }); });
        connect(ccdWindow_, &CcdHistoryWindow::timeRangeChanged, this,
                [this](qint64 lo, qint64 hi) {
                    station_.Guard([this, lo, hi] { SetViewRange(lo, hi); });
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
    if (ccdWindow_ != nullptr && hi_ > lo_)
        ccdWindow_->SetTimeRange(lo_, hi_);
}

QString ReviewWindow::StatusText() const {
    return status_->text();
}

void ReviewWindow::ChooseFile(Run run) {
    // Window-modal and without a nested event loop: the station's other
    // windows and its link run on while the operator chooses.
    auto* dialog = new QFileDialog(this, run == Run::A ? tr("Open recording") : tr("Compare with"),
                                   QString(), tr("Session recordings (*.csv);;All files (*)"));
    dialog->setObjectName(QStringLiteral("ReviewFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, run](const QString& path) { station_.Guard([&] { Open(path, run); }); });
    dialog->open();
}

const Recording* ReviewWindow::RecordingOf(Run run) const {
    return run == Run::A ? a_.get() : b_.get();
}

// --- Fields ------------------------------------------------------------------------

void ReviewWindow::FillFieldList() {
    filling_ = true;
    fieldList_->clear();
    if (a_ != nullptr)
        for (const std::string& key : a_->PlottableKeys()) {
            auto* item = new QListWidgetItem(Utf8(FieldLabel(key)), fieldList_);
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
    ApplyLayout();
    FillFieldList();
    UpdateTables();
    if (panel_ != nullptr)
        panel_->SetKeys(layout_.Keys());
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
    Micros end = a_ != nullptr ? a_->End() : 0;
    if (b_ != nullptr)
        end = std::max(end, b_->End() + Shift());
    SetViewRange(0, std::max<Micros>(end, kMicrosPerSecond));
}

void ReviewWindow::SetViewRange(Micros lo, Micros hi) {
    if (hi <= lo)
        return;
    lo_ = lo;
    hi_ = hi;
    plots_->SetViewRange(lo, hi);
    ScheduleRedraw();
    FollowRange();
}

void ReviewWindow::SetCursorTime(Micros t) {
    plots_->SetCursorTime(t);
    UpdateInEffect();
}

bool ReviewWindow::SelectMarker(std::size_t index) {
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
    if (panel_ != nullptr && panel_->Window() != window)
        panel_->SetWindow(window);
    if (windowSpin_->value() != int(window / kMicrosPerSecond)) {
        const QSignalBlocker block(windowSpin_);
        windowSpin_->setValue(int(window / kMicrosPerSecond));
    }
    UpdateResponses();
}

void ReviewWindow::ScheduleRedraw() {
    if (!redraw_->isActive())
        redraw_->start();
}

void ReviewWindow::Redraw() {
    redraw_->stop();
    if (plots_->DrawWidth() <= 1 && plots_->RowCount() != 0) // not laid out yet
        plots_->Plot()->replot(QCustomPlot::rpImmediateRefresh);
    drawnWidth_ = plots_->DrawWidth();
    plots_->Draw(lo_, hi_, 0, true);
}

void ReviewWindow::ReplotNow() {
    drawnWidth_ = plots_->DrawWidth();
    plots_->Draw(lo_, hi_, 0, true);
    plots_->Plot()->replot(QCustomPlot::rpImmediateRefresh);
}

// --- Compare -----------------------------------------------------------------------

void ReviewWindow::SetAlignment(Alignment alignment) {
    alignment_ = alignment;
    if (alignCombo_->currentIndex() != (alignment == Alignment::Starts ? 0 : 1)) {
        const QSignalBlocker block(alignCombo_);
        alignCombo_->setCurrentIndex(alignment == Alignment::Starts ? 0 : 1);
    }
    UpdateShift();
    UpdateTables();
}

bool ReviewWindow::SetMarkerB(std::size_t index) {
    if (b_ == nullptr || index >= b_->Markers().Size())
        return false;
    markerBIndex_ = index;
    if (markerB_->currentIndex() != static_cast<int>(index)) {
        const QSignalBlocker block(markerB_);
        markerB_->setCurrentIndex(static_cast<int>(index));
    }
    UpdateShift();
    UpdateTables();
    return true;
}

Micros ReviewWindow::Shift() const {
    return plots_->CompanionShift();
}

void ReviewWindow::FillMarkerCombo() {
    filling_ = true;
    markerB_->clear();
    markerBIndex_.reset();
    if (b_ != nullptr) {
        const auto& markers = b_->Markers();
        for (std::size_t i = 0; i < markers.Size(); ++i)
            markerB_->addItem(
                QStringLiteral("%1 s  %2").arg(SecondsText(markers[i].t), Latin1(markers[i].text)));
        if (markers.Size() != 0)
            markerBIndex_ = 0;
    }
    filling_ = false;
}

void ReviewWindow::UpdateShift() {
    if (b_ == nullptr) {
        plots_->SetCompanion(nullptr, 0);
        return;
    }
    std::optional<Micros> ta, tb;
    if (alignment_ == Alignment::Markers) {
        if (const auto m = plots_->SelectedMarker())
            ta = m->t;
        if (markerBIndex_)
            tb = b_->Markers()[*markerBIndex_].t;
    }
    plots_->SetCompanion(b_.get(), AlignShift(ta, tb));
    ScheduleRedraw();
}

// B's marker that answers A's at `aTime`: the chosen one when aligned at
// markers, else the one of the same command code nearest to it on A's axis.
std::optional<std::size_t> ReviewWindow::MarkerBFor(Micros aTime) const {
    if (b_ == nullptr)
        return std::nullopt;
    if (alignment_ == Alignment::Markers)
        return markerBIndex_;
    const auto selected = plots_->SelectedMarker();
    const std::string_view code =
        selected ? station::session::SplitTxPayload(selected->text).key : std::string_view();
    const auto& markers = b_->Markers();
    std::optional<std::size_t> best;
    Micros bestDistance = 0;
    for (std::size_t i = 0; i < markers.Size(); ++i) {
        if (station::session::SplitTxPayload(markers[i].text).key != code)
            continue;
        const Micros d = std::abs(markers[i].t + Shift() - aTime);
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// --- Tables ------------------------------------------------------------------------

void ReviewWindow::UpdateTables() {
    UpdateResponses();
    UpdateInEffect();
    UpdateDifferences();
}

void ReviewWindow::UpdateResponses() {
    responses_->setRowCount(0);
    const auto selected = plots_->SelectedMarker();
    if (a_ == nullptr || !selected)
        return;
    const std::size_t ia = a_->Markers().LowerBound(selected->t);
    const std::optional<std::size_t> ib = MarkerBFor(selected->t);
    const Micros window = plots_->ResponseWindow();
    auto addLine = [&](const std::string& key, const QString& run, const Recording& r,
                       std::size_t marker) {
        const int line = responses_->rowCount();
        responses_->insertRow(line);
        responses_->setItem(line, 0, Item(Utf8(FieldLabel(key))));
        responses_->setItem(line, 1,
                            Item(tr("%1 at %2 s %3")
                                     .arg(run, SecondsText(r.Markers()[marker].t),
                                          Latin1(r.Markers()[marker].text))));
        const station::dashboard::Series* s = r.Find(key);
        if (s == nullptr) {
            responses_->setItem(line, 2, Item(tr("not in this run")));
            return;
        }
        const station::tuning::Response resp = MeasureAtMarker(*s, r.Markers(), marker, window);
        int column = 2;
        for (const MeasureColumn& c : kMeasureColumns)
            responses_->setItem(line, column++, ValueItem(c.of(resp)));
    };
    for (const auto& row : layout_.Rows())
        for (const std::string& key : row) {
            addLine(key, QStringLiteral("A"), *a_, ia);
            if (ib)
                addLine(key, QStringLiteral("B"), *b_, *ib);
        }
}

void ReviewWindow::UpdateInEffect() {
    // The cursor's time, else the selected marker's, else the view's end.
    Micros t = hi_;
    if (const auto m = plots_->SelectedMarker())
        t = m->t;
    if (const auto c = plots_->CursorTime())
        t = *c;
    const Recording* shown = a_ != nullptr ? a_.get() : nullptr;
    if (shown == nullptr) {
        inEffect_->setRowCount(0);
        return;
    }
    const std::vector<InEffectLine> lines = InEffectAt(*shown, t);
    inEffect_->setRowCount(static_cast<int>(lines.size()));
    inEffect_->setColumnHidden(6, b_ == nullptr);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const InEffectLine& l = lines[i];
        const int row = static_cast<int>(i);
        inEffect_->setItem(row, 0, Item(QString::fromStdString(l.key)));
        inEffect_->setItem(row, 1, Item(QString::fromStdString(l.code)));
        inEffect_->setItem(row, 2, Item(Utf8(l.caption)));
        inEffect_->setItem(row, 3, Item(l.value ? Latin1(l.value->text) : QStringLiteral("–")));
        inEffect_->setItem(row, 4, Item(l.value ? SourceText(l.value->source) : QString()));
        inEffect_->setItem(row, 5, Item(l.value ? SecondsText(l.value->t) : QString()));
        QString other;
        if (b_ != nullptr)
            if (const auto v = b_->ParamAt(l.key, t - Shift()))
                other = Latin1(v->text);
        inEffect_->setItem(row, 6, Item(other));
    }
    inEffect_->setProperty("atTime", QVariant::fromValue<qint64>(t));
}

void ReviewWindow::UpdateDifferences() {
    differences_->setRowCount(0);
    const auto selected = plots_->SelectedMarker();
    const std::optional<std::size_t> ib =
        selected ? MarkerBFor(selected->t) : std::optional<std::size_t>();
    if (a_ == nullptr || b_ == nullptr || !selected || !ib)
        return;
    const auto diffs = ParamDifferences(*a_, selected->t, *b_, b_->Markers()[*ib].t);
    differences_->setRowCount(static_cast<int>(diffs.size()));
    for (std::size_t i = 0; i < diffs.size(); ++i) {
        const ParamDifference& d = diffs[i];
        const int row = static_cast<int>(i);
        differences_->setItem(row, 0, Item(QString::fromStdString(d.key)));
        differences_->setItem(row, 1, Item(QString::fromStdString(d.code)));
        differences_->setItem(row, 2, Item(Utf8(d.caption)));
        differences_->setItem(row, 3, Item(d.a ? Latin1(d.a->text) : QStringLiteral("–")));
        differences_->setItem(row, 4, Item(d.b ? Latin1(d.b->text) : QStringLiteral("–")));
    }
}
