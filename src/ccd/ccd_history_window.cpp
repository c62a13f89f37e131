#include "ccd/ccd_history_window.h"

#include "app/station_context.h"
#include "session/session_tap.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVariant>

#include <qcustomplot.h>

#include <algorithm>
#include <array>

namespace station::ccd {

namespace {

constexpr const char* kGeometryKey = "ccd-history/geometry";
// A cursor over the image: bright enough over grey and tinted rows alike.
constexpr QRgb kCursorColour = 0xffff40ff;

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
    void leaveEvent(QEvent*) override {
        // Paused, the cursor stays where it was left for a closer look.
        if (!window_.Paused())
            window_.SetCursorRow(-1);
    }

private:
    CcdHistoryWindow& window_;
};

CcdHistoryWindow::CcdHistoryWindow(app::StationContext& context, HistoryFeed& feed, QWidget* parent)
    : QMainWindow(parent, Qt::Window), context_(context), feed_(feed),
      ring_(kSampleCount, kRingRows, QImage::Format_RGB32) {
    setObjectName(QStringLiteral("CcdHistoryWindow"));
    setWindowTitle(QCoreApplication::translate("CcdHistoryWindow", "CCD history"));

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
    PlaceFirstTime();
    Rebuild();
    UpdateStatus();
}

CcdHistoryWindow::~CcdHistoryWindow() = default;

QWidget* CcdHistoryWindow::ImageView() const {
    return view_;
}

void CcdHistoryWindow::PlaceFirstTime() {
    restoredGeometry_ = context_.Setting(QLatin1String(kGeometryKey), QVariant()).toByteArray();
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
    context_.SaveSetting(QLatin1String(kGeometryKey), geometry);
    restoredGeometry_ = geometry;
}

void CcdHistoryWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    Refresh();
    timer_->start();
}

void CcdHistoryWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    timer_->stop();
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
    const std::uint64_t total = feed_.Rows().Total();
    return total == 0 ? 0 : (total - 1) / static_cast<std::uint64_t>(perRow_);
}

void CcdHistoryWindow::WriteGroup(std::uint64_t group) {
    // Group g lives in ring row R - 1 - g mod R: the newest is painted
    // first, the older ones follow downwards and wrap to row 0.
    const int slot = kRingRows - 1 - static_cast<int>(group % kRingRows);
    RenderGroup(feed_.Rows(), group, perRow_, layer_, reinterpret_cast<Rgb*>(ring_.scanLine(slot)));
}

void CcdHistoryWindow::Rebuild() {
    const auto lock = feed_.Lock();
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
    drawnChanges_ = feed_.Changes();
    haveImage_ = true;
}

bool CcdHistoryWindow::Refresh() {
    // What the tick gathered goes to the feed's worker; it shows at the next
    // refresh.
    feed_.Flush();
    if (paused_)
        return false;
    if (feed_.Changes() == drawnChanges_) {
        if (profileDue_ && sinceProfile_.elapsed() >= kProfileMs)
            FollowProfile();
        return false;
    }
    const auto lock = feed_.Lock();
    const std::uint64_t newest = NewestGroup();
    if (!haveImage_ || newest < drawnGroup_ || newest - drawnGroup_ >= kRingRows) {
        Rebuild();
    } else {
        // The last group drawn may have gained rows since.
        for (std::uint64_t g = drawnGroup_; g <= newest; ++g)
            WriteGroup(g);
        drawnGroup_ = newest;
        drawnChanges_ = feed_.Changes();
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
    const History& h = feed_.Rows();
    if (h.Total() == 0)
        return nullptr;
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
    if (row == cursorRow_)
        return;
    cursorRow_ = row;
    view_->update();
    UpdateProfile();
    UpdateStatus();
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
        // What came while paused is drawn at once.
        haveImage_ = false;
        drawnChanges_ = feed_.Changes() - 1;
        Refresh();
    }
    UpdateStatus();
}

void CcdHistoryWindow::SetLayer(HistoryLayer layer) {
    layer_ = layer;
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
    const auto lock = feed_.Lock();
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
    const auto lock = feed_.Lock();
    const History& h = feed_.Rows();
    QString text = QCoreApplication::translate("CcdHistoryWindow", "%1 scans held (at most %2)")
                       .arg(h.Size())
                       .arg(h.Capacity());
    if (feed_.Malformed() > 0)
        text += QCoreApplication::translate("CcdHistoryWindow",
                                            " · %1 skipped: a value was not a number")
                    .arg(feed_.Malformed());
    if (const HistoryRow* row = cursorRow_ >= 0 ? ProfileRow() : nullptr) {
        const double ago = double(context_.Tap().Now() - row->time) / 1e6;
        text += QCoreApplication::translate("CcdHistoryWindow", " · cursor: %1 s ago")
                    .arg(ago, 0, 'f', 2);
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
    status_->setText(text);
}

} // namespace station::ccd
