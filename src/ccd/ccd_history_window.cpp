#include "ccd/ccd_history_window.h"

#include "app/station_context.h"
#include "session/session_tap.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVariant>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace station::ccd {

namespace {

constexpr const char* kGeometryKey = "ccd-history/geometry";
// A recording's history is placed apart from the live one.
constexpr const char* kReviewGeometryKey = "ccd-history/review-geometry";
// A cursor over the image: bright enough over grey and tinted rows alike.
constexpr QRgb kCursorColour = 0xffff40ff;
// A recording without scans still shows a second of nothing.
constexpr Micros kMicrosPerSecondShown = 1000000;
// The wheel: one notch zooms in (or out) by this much.
constexpr double kZoomPerNotch = 0.8;

} // namespace

// The image: the window's ring painted to the widget's size (its 128
// columns stretched across the width, one image row per pixel row).
class HistoryImageView : public QWidget {
public:
    explicit HistoryImageView(CcdHistoryWindow& window) : QWidget(&window), window_(window) {
        setObjectName(QStringLiteral("CcdHistoryImage"));
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(256, 128);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        window_.PaintImage(painter, width(), height());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        window_.SetCursorRow(static_cast<int>(event->position().y()));
    }
    void mousePressEvent(QMouseEvent* event) override { mouseMoveEvent(event); }
    void wheelEvent(QWheelEvent* event) override {
        if (!window_.ShowsTimeRange())
            return event->ignore();
        const double notches = event->angleDelta().y() / 120.0;
        window_.ZoomAt(static_cast<int>(event->position().y()), std::pow(kZoomPerNotch, notches));
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        window_.ImageResized();
    }
    void leaveEvent(QEvent*) override {
        // Paused, the cursor stays where it was left for a closer look.
        if (!window_.Paused())
            window_.SetCursorRow(-1);
    }

private:
    CcdHistoryWindow& window_;
};

CcdHistoryWindow::CcdHistoryWindow(app::StationContext& context, HistoryFeed& feed, QWidget* parent)
    : QMainWindow(parent, Qt::Window), context_(context), feed_(&feed),
      ring_(kSampleCount, kRingRows, QImage::Format_RGB32) {
    Build();
}

CcdHistoryWindow::CcdHistoryWindow(app::StationContext& context,
                                   std::unique_ptr<RecordingHistory> recording, QWidget* parent)
    : QMainWindow(parent, Qt::Window), context_(context), recording_(std::move(recording)),
      ring_(kSampleCount, kRingRows, QImage::Format_RGB32) {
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

QList<CcdHistoryWindow::Tick> CcdHistoryWindow::Ticks() const {
    QList<Tick> ticks;
    const int height = std::max(view_->height(), 1);
    if (!ShowsTimeRange())
        return ticks;
    // The step: 1, 2 or 5 times a power of ten microseconds, the first that
    // leaves at most one mark per 80 pixel rows.
    const double wanted = double(hi_ - lo_) * 80.0 / double(height);
    Micros step = 1;
    for (Micros decade = 1; step < wanted; decade *= 10)
        for (const Micros m : {1, 2, 5})
            if (step < wanted)
                step = m * decade;
    const int decimals = step >= 1000000 ? 0 : step >= 100000 ? 1 : step >= 10000 ? 2 : 3;
    // The first mark above lo: a whole number of steps from the axis' 0.
    Micros k = (lo_ - zero_) / step;
    while (zero_ + k * step <= lo_)
        ++k;
    for (Micros t = zero_ + k * step; t <= hi_; t += step) {
        const QString text = QString::number(double(t - zero_) / 1e6, 'f', decimals);
        ticks.push_back({TimeRangeRow(lo_, hi_, height, t), t, text + QStringLiteral(" s")});
    }
    return ticks;
}

const History& CcdHistoryWindow::Rows() const noexcept {
    return feed_ != nullptr ? feed_->Rows() : recording_->Rows();
}

std::uint64_t CcdHistoryWindow::Malformed() const noexcept {
    return feed_ != nullptr ? feed_->Malformed() : recording_->Malformed();
}

std::unique_lock<std::recursive_mutex> CcdHistoryWindow::Lock() const {
    // A recording's rows are the window thread's alone.
    return feed_ != nullptr ? feed_->Lock() : std::unique_lock<std::recursive_mutex>();
}

std::uint64_t CcdHistoryWindow::Changes() const noexcept {
    return feed_ != nullptr ? feed_->Changes() : 0;
}

void CcdHistoryWindow::Build() {
    setObjectName(QStringLiteral("CcdHistoryWindow"));
    setWindowTitle(IsReview()
                       ? QCoreApplication::translate("CcdHistoryWindow", "CCD history (recording)")
                       : QCoreApplication::translate("CcdHistoryWindow", "CCD history"));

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

    auto* split = new QSplitter(Qt::Vertical, this);
    view_ = new HistoryImageView(*this);
    split->addWidget(view_);
    profile_ = new QCustomPlot(split);
    profile_->setObjectName(QStringLiteral("CcdHistoryProfile"));
    profile_->setMinimumHeight(120);
    profile_->xAxis->setRange(0.5, kSampleCount + 0.5);
    profile_->yAxis->setRange(-50, kRawFullScale + 50);
    profile_->xAxis->setLabel(QCoreApplication::translate("CcdHistoryWindow", "sample"));
    profile_->yAxis->setLabel(QCoreApplication::translate("CcdHistoryWindow", "level"));
    layerGraph_ = profile_->addGraph();
    layerGraph_->setLineStyle(QCPGraph::lsStepCenter);
    layerGraph_->setPen(QPen(QColor(150, 150, 220)));
    rawGraph_ = profile_->addGraph();
    rawGraph_->setPen(QPen(Qt::black));
    auto line = [this](QColor colour, Qt::PenStyle style) {
        auto* item = new QCPItemStraightLine(profile_);
        item->setPen(QPen(colour, 1, style));
        item->setVisible(false);
        return item;
    };
    risingLine_ = line(QColor::fromRgb(kRisingDot), Qt::SolidLine);
    fallingLine_ = line(QColor::fromRgb(kFallingDot), Qt::SolidLine);
    centreLine_ = line(QColor::fromRgb(kCentreDot), Qt::SolidLine);
    thresholdLine_ = line(QColor::fromRgb(kCentreDot), Qt::DashLine);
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

    context_.InstallStopShortcut(this);
    // A recording stands still: nothing to pause.
    pauseAction_->setVisible(!IsReview());
    PlaceFirstTime();
    Rebuild();
    UpdateStatus();
}

CcdHistoryWindow::~CcdHistoryWindow() {
    LeaveTime();
}

// --- the shared time -------------------------------------------------------

void CcdHistoryWindow::JoinTime() {
    if (IsReview())
        return;
    session::TimeView::State own;
    own.paused = paused_;
    if (ShowsTimeRange()) {
        own.lo = lo_;
        own.hi = hi_;
    }
    own.cursor = CursorTime();
    context_.SharedTime().Join(this, own,
                               [this](const session::TimeView::State& s) { AdoptTime(s); });
}

void CcdHistoryWindow::LeaveTime() {
    if (!IsReview())
        context_.SharedTime().Leave(this);
}

void CcdHistoryWindow::ShareTime() {
    if (IsReview() || adopting_)
        return;
    session::TimeView& time = context_.SharedTime();
    time.SetPaused(this, paused_);
    if (ShowsTimeRange())
        time.SetRange(this, lo_, hi_);
    time.SetCursor(this, CursorTime());
}

void CcdHistoryWindow::AdoptTime(const session::TimeView::State& state) {
    adopting_ = true;
    SetPaused(state.paused);
    if (state.zero)
        zero_ = *state.zero;
    if (state.paused && state.lo && state.hi)
        SetTimeRange(*state.lo, *state.hi);
    if (state.cursor)
        SetCursorTime(*state.cursor);
    else
        ClearCursor();
    adopting_ = false;
}

// --- the time range ----------------------------------------------------------

void CcdHistoryWindow::SetTimeRange(qint64 lo, qint64 hi) {
    if (hi <= lo || (!paused_ && !IsReview()))
        return;
    if (lo == lo_ && hi == hi_ && ShowsTimeRange())
        return;
    lo_ = lo;
    hi_ = hi;
    rangeDirty_ = true;
    view_->update();
    UpdateProfile();
    UpdateStatus();
}

void CcdHistoryWindow::ZoomAt(int row, double factor) {
    if (!ShowsTimeRange() || !(factor > 0))
        return;
    const int height = std::max(view_->height(), 1);
    const Micros at = TimeRangeEdge(lo_, hi_, height, std::clamp(row, 0, height));
    const auto lo = at - static_cast<Micros>(std::llround(double(at - lo_) * factor));
    auto hi = at + static_cast<Micros>(std::llround(double(hi_ - at) * factor));
    // No narrower than a microsecond per pixel row.
    if (hi - lo < height)
        hi = lo + height;
    SetTimeRange(lo, hi);
    emit timeRangeChanged(lo_, hi_);
    ShareTime();
}

void CcdHistoryWindow::ImageResized() {
    rangeDirty_ = true;
}

const HistoryRow* CcdHistoryWindow::LastRowIn(Micros lo, Micros hi) const {
    return Rows().At(TimeSpanScan(Rows(), lo, hi, kHoldMicros));
}

void CcdHistoryWindow::SetCursorTime(qint64 time) {
    if (ShowsTimeRange()) {
        if (cursorTime_ == time)
            return;
        cursorTime_ = time;
        cursorRow_ = -1;
    } else {
        // On the image row of the last scan at or before `time`.
        const auto lock = Lock();
        const History& h = Rows();
        const std::uint64_t next = FirstRowFrom(h, time + 1);
        int row = -1;
        if (next > h.First()) {
            const std::uint64_t group = (next - 1) / static_cast<std::uint64_t>(perRow_);
            if (group <= drawnGroup_ && drawnGroup_ - group < kRingRows)
                row = static_cast<int>(drawnGroup_ - group);
        }
        if (row == cursorRow_)
            return;
        cursorRow_ = row;
    }
    view_->update();
    UpdateProfile();
    UpdateStatus();
}

void CcdHistoryWindow::ClearCursor() {
    if (!cursorTime_ && cursorRow_ < 0)
        return;
    cursorTime_.reset();
    cursorRow_ = -1;
    view_->update();
    UpdateProfile();
    UpdateStatus();
}

int CcdHistoryWindow::CursorRow() const {
    if (ShowsTimeRange())
        return cursorTime_ ? TimeRangeRow(lo_, hi_, std::max(view_->height(), 1), *cursorTime_)
                           : -1;
    return cursorRow_;
}

std::optional<Micros> CcdHistoryWindow::CursorTime() const {
    if (ShowsTimeRange())
        return cursorTime_;
    if (cursorRow_ < 0)
        return std::nullopt;
    const auto lock = Lock();
    const HistoryRow* row = ProfileRow();
    return row != nullptr ? std::optional<Micros>(row->time) : std::nullopt;
}

QWidget* CcdHistoryWindow::ImageView() const {
    return view_;
}

void CcdHistoryWindow::PlaceFirstTime() {
    restoredGeometry_ =
        context_.Setting(QLatin1String(IsReview() ? kReviewGeometryKey : kGeometryKey), QVariant())
            .toByteArray();
    if (restoredGeometry_.isEmpty() || !restoreGeometry(restoredGeometry_)) {
        // First opened: below the main window, left of where the CCD window
        // stands, so that the two can be watched side by side; as tall as
        // the screen leaves room for.
        resize(520, 560);
        const QRect main = context_.MainWindow().frameGeometry();
        const QRect screen = context_.MainWindow().screen()->availableGeometry();
        const int top = main.bottom() + 40;
        if (screen.bottom() - top >= 300) {
            move(main.left() + 300, top);
            resize(520, std::min(560, screen.bottom() - top - 40));
        }
    }
    placed_ = QRect(pos(), size());
}

void CcdHistoryWindow::SaveGeometryIfMoved() {
    // A window never moved or resized from where it was placed leaves the
    // settings as they are (a station used only as specified writes no file).
    const QByteArray geometry = saveGeometry();
    const bool moved = restoredGeometry_.isEmpty()
                           ? pos() != placed_.topLeft() || size() != placed_.size()
                           : geometry != restoredGeometry_;
    if (!moved)
        return;
    context_.SaveSetting(QLatin1String(IsReview() ? kReviewGeometryKey : kGeometryKey), geometry);
    restoredGeometry_ = geometry;
}

void CcdHistoryWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    Refresh();
    if (!IsReview()) // a recording's rows do not change
        timer_->start();
    JoinTime();
}

void CcdHistoryWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    timer_->stop();
    LeaveTime();
    if (!event->spontaneous())
        SaveGeometryIfMoved();
}

void CcdHistoryWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (isVisible() && event->spontaneous())
        saveTimer_->start();
}

void CcdHistoryWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible() && event->spontaneous())
        saveTimer_->start();
}

std::uint64_t CcdHistoryWindow::NewestGroup() const {
    const std::uint64_t total = Rows().Total();
    return total == 0 ? 0 : (total - 1) / static_cast<std::uint64_t>(perRow_);
}

void CcdHistoryWindow::WriteGroup(std::uint64_t group) {
    // Group g lives in ring row R - 1 - g mod R: the newest is painted
    // first, the older ones follow downwards and wrap to row 0.
    const int slot = kRingRows - 1 - static_cast<int>(group % kRingRows);
    RenderGroup(Rows(), group, perRow_, layer_, reinterpret_cast<Rgb*>(ring_.scanLine(slot)));
}

void CcdHistoryWindow::Rebuild() {
    const auto lock = Lock();
    const std::uint64_t newest = NewestGroup();
    for (int j = 0; j < kRingRows; ++j) {
        if (static_cast<std::uint64_t>(j) <= newest) {
            WriteGroup(newest - static_cast<std::uint64_t>(j));
        } else {
            const int slot = kRingRows - 1 - static_cast<int>((newest + kRingRows - j) % kRingRows);
            auto* line = reinterpret_cast<Rgb*>(ring_.scanLine(slot));
            std::fill(line, line + kSampleCount, kNoRow);
        }
    }
    drawnGroup_ = newest;
    drawnChanges_ = Changes();
    haveImage_ = true;
}

bool CcdHistoryWindow::Refresh() {
    // What the tick gathered goes to the feed's worker; it shows at the next
    // refresh.
    if (IsReview())
        return false;
    feed_->Flush();
    if (paused_)
        return false;
    if (Changes() == drawnChanges_) {
        if (profileDue_ && sinceProfile_.elapsed() >= kProfileMs)
            FollowProfile();
        return false;
    }
    const auto lock = Lock();
    const std::uint64_t newest = NewestGroup();
    if (!haveImage_ || newest < drawnGroup_ || newest - drawnGroup_ >= kRingRows) {
        Rebuild();
    } else {
        // The last group drawn may have gained rows since.
        for (std::uint64_t g = drawnGroup_; g <= newest; ++g)
            WriteGroup(g);
        drawnGroup_ = newest;
        drawnChanges_ = Changes();
    }
    view_->update();
    // The profile and the figures follow at a pace one can read; the image
    // at every refresh.
    profileDue_ = true;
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

void CcdHistoryWindow::PaintImage(QPainter& painter, int width, int height) const {
    painter.fillRect(0, 0, width, height, QColor::fromRgb(kNoRow));
    if (ShowsTimeRange()) {
        // One pixel row per span of time; made again only when the range,
        // the height or the layer changed.
        if (rangeDirty_ || rangeImage_.height() != height) {
            rangeImage_ = QImage(kSampleCount, std::max(height, 1), QImage::Format_RGB32);
            const auto lock = Lock();
            RenderTimeRange(Rows(), lo_, hi_, rangeImage_.height(), layer_, kHoldMicros,
                            reinterpret_cast<Rgb*>(rangeImage_.bits()));
            rangeDirty_ = false;
        }
        // The time axis in a strip on the left, the image beside it.
        const int axis = std::min(kAxisWidth, width / 4);
        painter.drawImage(QRect(axis, 0, width - axis, rangeImage_.height()), rangeImage_);
        painter.setPen(QColor(230, 230, 230));
        const QFontMetrics metrics = painter.fontMetrics();
        for (const Tick& tick : Ticks()) {
            painter.drawLine(axis - 5, tick.row, axis - 1, tick.row);
            painter.drawText(QRect(0, tick.row - metrics.height() / 2, axis - 7, metrics.height()),
                             Qt::AlignVCenter | Qt::AlignRight, tick.text);
        }
        const int cursor = CursorRow();
        if (cursor >= 0) {
            painter.setPen(QColor::fromRgba(kCursorColour));
            painter.drawLine(0, cursor, width - 1, cursor);
        }
        return;
    }
    const int shown = std::min(height, kRingRows);
    const int top = kRingRows - 1 - static_cast<int>(drawnGroup_ % kRingRows);
    // Two pieces: the ring from the newest row to its end, then its start.
    const int first = std::min(kRingRows - top, shown);
    painter.drawImage(QRect(0, 0, width, first), ring_, QRect(0, top, kSampleCount, first));
    if (shown > first)
        painter.drawImage(QRect(0, first, width, shown - first), ring_,
                          QRect(0, 0, kSampleCount, shown - first));
    if (cursorRow_ >= 0 && cursorRow_ < height) {
        painter.setPen(QColor::fromRgba(kCursorColour));
        painter.drawLine(0, cursorRow_, width - 1, cursorRow_);
    }
}

std::uint64_t CcdHistoryWindow::GroupOfRow(int row) const {
    return drawnGroup_ - static_cast<std::uint64_t>(row);
}

const HistoryRow* CcdHistoryWindow::ProfileRow() const {
    const History& h = Rows();
    if (h.Total() == 0)
        return nullptr;
    if (ShowsTimeRange()) {
        // The scan the image shows at the cursor's span, or the newest shown.
        const int height = std::max(view_->height(), 1);
        const int row = CursorRow();
        if (row < 0)
            return cursorTime_ ? nullptr : LastRowIn(lo_, hi_);
        return LastRowIn(TimeRangeEdge(lo_, hi_, height, row + 1),
                         TimeRangeEdge(lo_, hi_, height, row));
    }
    if (cursorRow_ < 0)
        return paused_ ? h.At(std::min<std::uint64_t>((drawnGroup_ + 1) * perRow_, h.Total()) - 1)
                       : h.At(h.Total() - 1);
    if (static_cast<std::uint64_t>(cursorRow_) > drawnGroup_)
        return nullptr;
    // The row the image shows for that group: its newest held.
    const std::uint64_t end = std::min<std::uint64_t>(
        (GroupOfRow(cursorRow_) + 1) * static_cast<std::uint64_t>(perRow_), h.Total());
    return end > h.First() ? h.At(end - 1) : nullptr;
}

void CcdHistoryWindow::SetCursorRow(int row) {
    if (ShowsTimeRange()) {
        // The middle of the row's span: inside it whenever it is not empty.
        const int height = std::max(view_->height(), 1);
        std::optional<Micros> time;
        if (row >= 0 && row < height) {
            const Micros top = TimeRangeEdge(lo_, hi_, height, row);
            time = top - (top - TimeRangeEdge(lo_, hi_, height, row + 1)) / 2;
        }
        if (time == cursorTime_)
            return;
        cursorTime_ = time;
    } else {
        if (row == cursorRow_)
            return;
        cursorRow_ = row;
    }
    view_->update();
    UpdateProfile();
    UpdateStatus();
    if (const std::optional<Micros> time = CursorTime())
        emit cursorTimeChanged(*time);
    ShareTime();
}

void CcdHistoryWindow::SetPaused(bool paused) {
    if (paused == paused_)
        return;
    paused_ = paused;
    {
        const QSignalBlocker block(pauseAction_);
        pauseAction_->setChecked(paused);
    }
    if (!paused) {
        // What came while paused is drawn at once; a range shown ends.
        lo_ = hi_ = zero_ = 0;
        cursorTime_.reset();
        haveImage_ = false;
        drawnChanges_ = Changes() - 1;
        Refresh();
    }
    UpdateStatus();
    ShareTime();
}

void CcdHistoryWindow::SetLayer(HistoryLayer layer) {
    layer_ = layer;
    rangeDirty_ = true;
    {
        const QSignalBlocker block(layerBox_);
        layerBox_->setCurrentIndex(int(layer));
    }
    Rebuild();
    view_->update();
    UpdateProfile();
}

void CcdHistoryWindow::SetScansPerRow(int scans) {
    perRow_ = std::clamp(scans, 1, 64);
    {
        const QSignalBlocker block(zoomBox_);
        zoomBox_->setCurrentIndex(zoomBox_->findData(perRow_));
    }
    Rebuild();
    view_->update();
    UpdateProfile();
    UpdateStatus();
}

void CcdHistoryWindow::UpdateProfile() {
    const auto lock = Lock();
    const HistoryRow* row = ProfileRow();
    QVector<double> x, raw, layer;
    if (row != nullptr) {
        for (int i = 0; i < row->rawCount; ++i) {
            x << i + 1;
            raw << row->raw[static_cast<std::size_t>(i)];
        }
        rawGraph_->setData(x, raw, true);
        x.clear();
        if (layer_ != HistoryLayer::Raw) {
            const bool bin = layer_ == HistoryLayer::Binary;
            const auto& bits = bin ? row->binary : row->deglitched;
            const int n = bin ? row->binaryCount : row->deglitchedCount;
            for (int i = 0; i < n; ++i) {
                x << i + 1;
                layer << (bits[static_cast<std::size_t>(i)] ? kRawFullScale : 0);
            }
        }
        layerGraph_->setData(x, layer, true);
    } else {
        rawGraph_->data()->clear();
        layerGraph_->data()->clear();
    }
    auto vertical = [](QCPItemStraightLine* item, int index) {
        item->setVisible(index > 0);
        item->point1->setCoords(index, 0);
        item->point2->setCoords(index, 1);
    };
    vertical(risingLine_, row != nullptr ? row->rising : 0);
    vertical(fallingLine_, row != nullptr ? row->falling : 0);
    vertical(centreLine_, row != nullptr ? row->centre : 0);
    thresholdLine_->setVisible(row != nullptr && row->threshold >= 0);
    if (row != nullptr) {
        thresholdLine_->point1->setCoords(0, row->threshold);
        thresholdLine_->point2->setCoords(1, row->threshold);
    }
    profile_->replot(QCustomPlot::rpQueuedReplot);
}

void CcdHistoryWindow::UpdateStatus() {
    const auto lock = Lock();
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
                    .arg(double(hi_ - lo_) / 1e6, 0, 'f', 2);
    if (const HistoryRow* row = CursorRow() >= 0 ? ProfileRow() : nullptr) {
        if (IsReview()) {
            text += QCoreApplication::translate("CcdHistoryWindow", " · cursor: at %1 s")
                        .arg(double(row->time) / 1e6, 0, 'f', 2);
        } else {
            const double ago = double(context_.Tap().Now() - row->time) / 1e6;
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
    if (paused_)
        text += QCoreApplication::translate("CcdHistoryWindow", " · paused");
    if (ShowsTimeRange())
        text += QCoreApplication::translate("CcdHistoryWindow", " (the wheel zooms)");
    status_->setText(text);
}

} // namespace station::ccd
