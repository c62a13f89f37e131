#include "ccd/ccd_history_window.h"

#include "app/station_context.h"
#include "ccd/ccd_history_window_image_view.h"
#include "ccd/ccd_history_window_profile.h"
#include "placement/window_placement.h"
#include "session/micros.h"
#include "session/session_tap.h"
#include "settings/station_settings.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVariant>

#include <algorithm>

namespace station::ccd {

namespace {

constexpr const char* kGeometryKey = "ccd-history/geometry";
// A recording's history is placed apart from the live one.
constexpr const char* kReviewGeometryKey = "ccd-history/review-geometry";
// Its size when first opened, where the screen has room; and the least that
// still shows an image and a profile one can read.
constexpr QSize kPreferredSize(520, 560);
constexpr QSize kLeastSize(280, 400);
// A recording without scans still shows a second of nothing.
constexpr Micros kMicrosPerSecondShown = 1000000;

} // namespace

CcdHistoryWindow::CcdHistoryWindow(const app::StationContext& context, HistoryFeed& feed,
                                   QWidget* parent)
    : QMainWindow(parent, Qt::Window), station_(context), feed_(&feed),
      time_(*this, &context.time) {
    Build();
}

CcdHistoryWindow::CcdHistoryWindow(const app::StationContext& context,
                                   std::unique_ptr<RecordingHistory> recording, QWidget* parent)
    : QMainWindow(parent, Qt::Window), station_(context), recording_(std::move(recording)),
      time_(*this, nullptr) {
    if (recording_ == nullptr)
        recording_ = std::make_unique<RecordingHistory>(1);
    Build();
    // The whole recording at first: its first scan just inside the range.
    const History& h = Rows();
    if (h.Size() > 0 && h.At(h.Total() - 1)->time > h.At(h.First())->time - 1)
        SetTimeRange(h.At(h.First())->time - 1, h.At(h.Total() - 1)->time);
    else
        SetTimeRange(-1, kMicrosPerSecondShown);
}

CcdHistoryWindow::~CcdHistoryWindow() = default;

const History& CcdHistoryWindow::Rows() const noexcept {
    return feed_ != nullptr ? feed_->Rows() : recording_->Rows();
}

std::uint64_t CcdHistoryWindow::Malformed() const noexcept {
    return feed_ != nullptr ? feed_->Malformed() : recording_->Malformed();
}

// For a recording the returned lock holds no mutex, so callers use it alike in both modes. The
// mutex has to be recursive: Refresh holds it while UpdateProfile and UpdateStatus lock it again.
std::unique_lock<std::recursive_mutex> CcdHistoryWindow::LockRows() const {
    return feed_ != nullptr ? feed_->Lock() : std::unique_lock<std::recursive_mutex>();
}

std::uint64_t CcdHistoryWindow::Changes() const noexcept {
    return feed_ != nullptr ? feed_->Changes() : 0;
}

QWidget* CcdHistoryWindow::ImageView() const {
    return view_;
}

QCustomPlot* CcdHistoryWindow::Profile() const {
    return profile_;
}

int CcdHistoryWindow::ImageHeight() const {
    return std::max(view_->height(), 1);
}

void CcdHistoryWindow::Build() {
    setObjectName(QStringLiteral("CcdHistoryWindow"));
    setWindowTitle(IsReview()
                       ? QCoreApplication::translate("CcdHistoryWindow", "CCD history (recording)")
                       : QCoreApplication::translate("CcdHistoryWindow", "CCD history"));
    BuildTools();

    auto* split = new QSplitter(Qt::Vertical, this);
    view_ = new HistoryImageView(*this);
    split->addWidget(view_);
    profile_ = new HistoryProfile(split);
    split->addWidget(profile_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    setCentralWidget(split);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("CcdHistoryStatus"));
    statusBar()->addWidget(status_, 1);

    timer_ = new QTimer(this);
    timer_->setInterval(kRedrawMs);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(1000);
    connect(saveTimer_, &QTimer::timeout, this, [this] { SaveGeometryIfMoved(); });

    station_.shell.InstallStopShortcut(this);
    // A recording stands still: nothing to pause.
    pauseAction_->setVisible(!IsReview());
    PlaceFirstTime();
    view_->Rebuild();
    UpdateStatus();
}

void CcdHistoryWindow::BuildTools() {
    auto* tools = addToolBar(QCoreApplication::translate("CcdHistoryWindow", "View"));
    tools->setObjectName(QStringLiteral("CcdHistoryTools"));
    tools->setMovable(false);
    pauseAction_ = tools->addAction(QCoreApplication::translate("CcdHistoryWindow", "Pause"));
    pauseAction_->setObjectName(QStringLiteral("ActionCcdHistoryPause"));
    pauseAction_->setCheckable(true);
    connect(pauseAction_, &QAction::toggled, this, [this](bool on) { SetPaused(on); });
    tools->addSeparator();
    tools->addWidget(new QLabel(QCoreApplication::translate("CcdHistoryWindow", " Show: "), tools));
    layerBox_ = new QComboBox(tools);
    layerBox_->setObjectName(QStringLiteral("CcdHistoryLayer"));
    // The order must match the values of HistoryLayer: the index is cast straight to the enum, and
    // SetLayer casts it back.
    layerBox_->addItems({QCoreApplication::translate("CcdHistoryWindow", "raw (71)"),
                         QCoreApplication::translate("CcdHistoryWindow", "binarised (72)"),
                         QCoreApplication::translate("CcdHistoryWindow", "deglitched (73)")});
    tools->addWidget(layerBox_);
    connect(layerBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetLayer(HistoryLayer(i)); });
    tools->addWidget(
        new QLabel(QCoreApplication::translate("CcdHistoryWindow", "  Scans per row: "), tools));
    zoomBox_ = new QComboBox(tools);
    zoomBox_->setObjectName(QStringLiteral("CcdHistoryZoom"));
    for (int s = 1; s <= 64; s *= 2)
        zoomBox_->addItem(QString::number(s), s);
    tools->addWidget(zoomBox_);
    connect(zoomBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetScansPerRow(zoomBox_->itemData(i).toInt()); });
}

// --- the time: pause, range, cursor ----------------------------------------

void CcdHistoryWindow::SetPaused(bool paused) {
    if (!time_.SetPaused(paused))
        return;
    {
        // Without the blocker, setChecked would emit toggled and call SetPaused again.
        const QSignalBlocker block(pauseAction_);
        pauseAction_->setChecked(paused);
    }
    if (!paused) {
        // What came while paused is drawn at once; a range shown ends.
        view_->Invalidate();
        // time_ is already unpaused at this point, so Refresh gets past its own pause check.
        Refresh();
    }
    UpdateStatus();
    time_.Share(CursorTime());
}

void CcdHistoryWindow::SetTimeRange(qint64 lo, qint64 hi) {
    if (!time_.SetRange(lo, hi))
        return;
    view_->RangeChanged();
    UpdateProfile();
    UpdateStatus();
}

void CcdHistoryWindow::ZoomAt(int row, double factor) {
    // Written as !(factor > 0) so that NaN is turned away too; factor <= 0 would let it through.
    if (!ShowsTimeRange() || !(factor > 0))
        return;
    const auto [lo, hi] = time_.Zoomed(row, factor, ImageHeight());
    SetTimeRange(lo, hi);
    // Read back from time_ instead of using lo and hi, so listeners get the range in effect even
    // if SetTimeRange turned the new one down.
    emit timeRangeChanged(RangeLo(), RangeHi());
    time_.Share(CursorTime());
}

QList<CcdHistoryWindow::Tick> CcdHistoryWindow::Ticks() const {
    return time_.Ticks(ImageHeight());
}

void CcdHistoryWindow::SetCursorRow(int row) {
    if (!time_.SetCursorRow(row, ImageHeight()))
        return;
    ShowCursor();
    // With the cursor taken away (row -1) there is no time to signal, but Share still runs and is
    // given the empty value.
    if (const std::optional<Micros> time = CursorTime())
        emit cursorTimeChanged(*time);
    time_.Share(CursorTime());
}

void CcdHistoryWindow::SetCursorTime(qint64 time) {
    // Without a range: on the image row of the last scan at or before it.
    const int ringRow = ShowsTimeRange() ? -1 : view_->RingRowOf(time);
    if (time_.SetCursorAt(time, ringRow))
        ShowCursor();
}

void CcdHistoryWindow::ClearCursor() {
    if (time_.ClearCursor())
        ShowCursor();
}

void CcdHistoryWindow::ShowCursor() {
    view_->update();
    UpdateProfile();
    UpdateStatus();
}

int CcdHistoryWindow::CursorRow() const {
    return time_.CursorRow(ImageHeight());
}

// Over a range the cursor is itself a time. Otherwise it is an image row, and its time is that of
// the scan ProfileRow finds there, or none if the row has no scan.
std::optional<Micros> CcdHistoryWindow::CursorTime() const {
    if (ShowsTimeRange())
        return time_.RangeCursor();
    if (time_.RingCursor() < 0)
        return std::nullopt;
    // Held until the time is copied out, as the row pointer is good only under the lock.
    const auto lock = LockRows();
    const HistoryRow* row = ProfileRow();
    return row != nullptr ? std::optional<Micros>(row->time) : std::nullopt;
}

const HistoryRow* CcdHistoryWindow::LastRowIn(Micros lo, Micros hi) const {
    return Rows().At(TimeSpanScan(Rows(), lo, hi, kHoldMicros));
}

const HistoryRow* CcdHistoryWindow::ProfileRow() const {
    const History& h = Rows();
    if (h.Total() == 0)
        return nullptr;
    if (ShowsTimeRange()) {
        // The scan the image shows at the cursor's span, or the newest shown.
        const int height = ImageHeight();
        const int row = CursorRow();
        // A negative row has two causes. A cursor whose time has no row in the shown range gives
        // no profile; no cursor at all gives the newest scan of the range.
        if (row < 0)
            return time_.RangeCursor() ? nullptr : LastRowIn(RangeLo(), RangeHi());
        // Row 0 is the newest, so the edge at row + 1 is the earlier one and goes in as lo.
        return LastRowIn(TimeRangeEdge(RangeLo(), RangeHi(), height, row + 1),
                         TimeRangeEdge(RangeLo(), RangeHi(), height, row));
    }
    const int cursor = time_.RingCursor();
    const std::uint64_t drawn = view_->DrawnGroup();
    const auto perRow = static_cast<std::uint64_t>(perRow_);
    // Paused, the newest scan is the last one drawn, not the last one held: with drawn 4 and 8
    // scans per row it is scan 39, even if 100 have come since. The minimum covers a newest group
    // that is only partly filled.
    if (cursor < 0)
        return Paused() ? h.At(std::min<std::uint64_t>((drawn + 1) * perRow, h.Total()) - 1)
                        : h.At(h.Total() - 1);
    // Such a row lies below group 0, and the unsigned subtraction further down would wrap.
    if (static_cast<std::uint64_t>(cursor) > drawn)
        return nullptr;
    // The row the image shows for that group: its newest held.
    const std::uint64_t group = drawn - static_cast<std::uint64_t>(cursor);
    // Groups count from the first scan ever taken in, not the oldest held. With 8 scans per row,
    // drawn 12 and cursor 2, the group is 10, scans 80 to 87, and end is 88. If the history now
    // starts at 84, scan 87 is still returned; if it starts at 88, the group is gone and the
    // result is nullptr.
    const std::uint64_t end = std::min<std::uint64_t>((group + 1) * perRow, h.Total());
    return end > h.First() ? h.At(end - 1) : nullptr;
}

// --- the image and the profile ----------------------------------------------

bool CcdHistoryWindow::Refresh() {
    // What the tick gathered goes to the feed's worker; it shows at the next
    // refresh.
    if (IsReview())
        return false;
    // Comes before the pause check, so gathered scans still reach the worker while the view is
    // paused.
    feed_->Flush();
    if (Paused())
        return false;
    // One lock over the image and the profile, so both are brought up to the same rows.
    const auto lock = LockRows();
    if (!view_->Follow()) {
        // Nothing new, but an earlier refresh may have put the profile off. Without this branch
        // the last scans before a standstill would stay out of the profile and the figures.
        if (profileDue_ && sinceProfile_.elapsed() >= kProfileMs)
            FollowProfile();
        return false;
    }
    // The profile and the figures follow at a pace one can read; the image
    // at every refresh.
    profileDue_ = true;
    // The clock is invalid until FollowProfile first starts it, so the first rows show at once.
    // After that, with ticks 33 ms apart and a 200 ms pace, about every seventh tick updates the
    // profile.
    if (!sinceProfile_.isValid() || sinceProfile_.elapsed() >= kProfileMs)
        FollowProfile();
    return true;
}

void CcdHistoryWindow::FollowProfile() {
    sinceProfile_.start();
    profileDue_ = false;
    UpdateProfile();
    UpdateStatus();
}

void CcdHistoryWindow::SetLayer(HistoryLayer layer) {
    layer_ = layer;
    view_->RangeChanged();
    {
        // The box calls SetLayer when its index changes; blocked, a call from elsewhere does not
        // run the whole method twice.
        const QSignalBlocker block(layerBox_);
        layerBox_->setCurrentIndex(int(layer));
    }
    view_->Rebuild();
    view_->update();
    // The status text does not depend on the layer, so it is left as it is.
    UpdateProfile();
}

void CcdHistoryWindow::SetScansPerRow(int scans) {
    perRow_ = std::clamp(scans, 1, 64);
    {
        const QSignalBlocker block(zoomBox_);
        // The box holds only powers of two. For another count, such as 3, findData gives -1 and
        // the box shows no choice, while perRow_ stays 3.
        zoomBox_->setCurrentIndex(zoomBox_->findData(perRow_));
    }
    view_->Rebuild();
    view_->update();
    UpdateProfile();
    UpdateStatus();
}

void CcdHistoryWindow::UpdateProfile() {
    // Keeps the row that ProfileRow points to valid until Show returns.
    const auto lock = LockRows();
    profile_->Show(ProfileRow(), layer_);
}

void CcdHistoryWindow::UpdateStatus() {
    const auto lock = LockRows();
    const History& h = Rows();
    QString text = QCoreApplication::translate("CcdHistoryWindow", "%1 scans held (at most %2)")
                       .arg(h.Size())
                       .arg(h.Capacity());
    if (Malformed() > 0)
        text += QCoreApplication::translate("CcdHistoryWindow",
                                            " · %1 skipped: a value was not a number")
                    .arg(Malformed());
    if (ShowsTimeRange())
        text += QCoreApplication::translate("CcdHistoryWindow", " · showing %1 s")
                    .arg(session::Seconds(RangeHi() - RangeLo()), 0, 'f', 2);
    if (const HistoryRow* row = CursorRow() >= 0 ? ProfileRow() : nullptr) {
        if (IsReview()) {
            text += QCoreApplication::translate("CcdHistoryWindow", " · cursor: at %1 s")
                        .arg(session::Seconds(row->time), 0, 'f', 2);
        } else {
            const double ago = session::Seconds(station_.tap.Now() - row->time);
            text += QCoreApplication::translate("CcdHistoryWindow", " · cursor: %1 s ago")
                        .arg(ago, 0, 'f', 2);
        }
        if (row->lineLost)
            text += QCoreApplication::translate("CcdHistoryWindow", ", no line");
        else if (row->centre > 0)
            text += QCoreApplication::translate("CcdHistoryWindow", ", centre %1").arg(row->centre);
        if (row->threshold >= 0)
            text += QCoreApplication::translate("CcdHistoryWindow", ", threshold %1")
                        .arg(row->threshold);
    }
    if (Paused())
        text += QCoreApplication::translate("CcdHistoryWindow", " · paused");
    if (ShowsTimeRange())
        text += QCoreApplication::translate("CcdHistoryWindow", " (the wheel zooms)");
    status_->setText(text);
}

// --- on the screen -------------------------------------------------------------

void CcdHistoryWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Catches up at once instead of waiting for the first tick.
    Refresh();
    if (!IsReview()) // a recording's rows do not change
        timer_->start();
    time_.Join(CursorTime());
}

void CcdHistoryWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    timer_->stop();
    time_.Leave();
    // A spontaneous hide comes from the window system, as when minimising. Closing or hiding by
    // the program saves at once, without waiting for saveTimer_.
    if (!event->spontaneous())
        SaveGeometryIfMoved();
}

void CcdHistoryWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Only moves that come from the window system count; the visibility check also leaves out
    // those before the first show.
    if (isVisible() && event->spontaneous())
        saveTimer_->start();
}

void CcdHistoryWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible() && event->spontaneous())
        saveTimer_->start();
}

void CcdHistoryWindow::PlaceFirstTime() {
    QByteArray restored =
        station_.settings
            .Value(QLatin1String(IsReview() ? kReviewGeometryKey : kGeometryKey), QVariant())
            .toByteArray();
    if (restored.isEmpty() || !restoreGeometry(restored)) {
        restored.clear();
        // First opened: clear of the station's windows where the screen has
        // room (tall and narrow fits beside the main window), else over as
        // little of them as it can; whole on the screen. The main window
        // comes first: this one will be framed as that one is.
        placement::FirstShow ask;
        ask.screen = station_.shell.MainWindow().screen()->availableGeometry();
        ask.shown = station_.shell.ShownWindowFrames();
        ask.mainSize = station_.shell.MainWindow().size();
        ask.preferred = kPreferredSize;
        ask.least = kLeastSize.expandedTo(minimumSizeHint());
        const QRect at = placement::PlaceFirstShow(ask);
        resize(at.size());
        move(at.topLeft());
    }
    geometry_.Start(std::move(restored), QRect(pos(), size()));
}

void CcdHistoryWindow::SaveGeometryIfMoved() {
    const QByteArray geometry = saveGeometry();
    if (!geometry_.Moved(geometry, QRect(pos(), size())))
        return;
    station_.settings.Save(QLatin1String(IsReview() ? kReviewGeometryKey : kGeometryKey), geometry);
    geometry_.Saved(geometry);
}

} // namespace station::ccd
