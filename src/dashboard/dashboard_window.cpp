#include "dashboard/dashboard_window.h"

#include "app/station_context.h"
#include "app/station_settings.h"
#include "dashboard/dashboard_feed.h"
#include "dashboard/field_label.h"
#include "dashboard/wide_csv.h"
#include "notice/notice_channel.h"
#include "protocol/field_table.h"
#include "session/recorder.h"
#include "session/session_tap.h"
#include "ui/bytes_text.h"

#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QStaticText>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace station::dashboard {

namespace {

double Seconds(Micros t) {
    return double(t) / double(kMicrosPerSecond);
}

Micros MicrosOf(double seconds) {
    return static_cast<Micros>(std::llround(seconds * double(kMicrosPerSecond)));
}

QString NumberText(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
}

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Distinct on white, in the order rows and overlays take them.
const QColor kTraceColours[] = {QColor(31, 119, 180),  QColor(214, 39, 40),  QColor(44, 160, 44),
                                QColor(148, 103, 189), QColor(255, 127, 14), QColor(23, 190, 207),
                                QColor(140, 86, 75),   QColor(227, 119, 194)};

} // namespace

// Tick labels in seconds before a reference time (now, or the moment the
// view was paused), on ticks that are round in those seconds.
class SecondsBeforeTicker : public QCPAxisTicker {
public:
    void SetReference(double seconds) { reference_ = seconds; }

protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override {
        QVector<double> ticks = QCPAxisTicker::createTickVector(
            tickStep, QCPRange(range.lower - reference_, range.upper - reference_));
        for (double& t : ticks)
            t += reference_;
        return ticks;
    }
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override {
        // Rounded to the microsecond, so that 0 is not shown as -1.2e-12.
        const double v = std::round((tick - reference_) * 1e6) / 1e6;
        return QCPAxisTicker::getTickLabel(v == 0 ? 0.0 : v, locale, formatChar, precision);
    }

private:
    double reference_ = 0;
};

// What is drawn over one row's graphs: a thin vertical line for each frame
// sent, labelled with its payload where the label has room (markers on one
// pixel column are drawn once); the cursor line; and the row's captions in
// a box at its top left. The captions are laid out again only when their
// text changes.
class RowOverlay : public QCPLayerable {
public:
    RowOverlay(QCustomPlot* plot, QCPAxisRect* rect, const MarkerLog& log)
        : QCPLayerable(plot, QStringLiteral("markers")), rect_(rect), log_(log) {
        font_ = plot->font();
        markerFont_ = font_;
        markerFont_.setPointSizeF(7.5);
    }

    void SetMarkersShown(bool shown) { shown_ = shown; }
    // NaN hides it.
    void SetCursor(double seconds) { cursor_ = seconds; }
    int MarkersDrawn() const { return drawn_; }

    void SetLabels(const std::vector<std::pair<QColor, QString>>& labels) {
        labels_.resize(labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            Label& l = labels_[i];
            l.colour = labels[i].first;
            if (l.text.text() == labels[i].second)
                continue;
            l.text.setText(labels[i].second);
            l.text.setTextFormat(Qt::PlainText);
            l.text.prepare(QTransform(), font_);
        }
    }
    QStringList Labels() const {
        QStringList texts;
        for (const Label& l : labels_)
            texts << l.text.text();
        return texts;
    }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }
    QRect clipRect() const override { return rect_->rect(); }

    void draw(QCPPainter* painter) override {
        drawn_ = 0;
        QCPAxis* x = rect_->axis(QCPAxis::atBottom);
        const QRect r = rect_->rect();
        const QCPRange range = x->range();
        if (shown_) {
            painter->setPen(QPen(QColor(110, 110, 110, 170), 1));
            painter->setFont(markerFont_);
            const QFontMetrics metrics(markerFont_);
            int lastX = INT_MIN;
            int labelEnd = INT_MIN;
            for (std::size_t i = log_.LowerBound(MicrosOf(range.lower)); i < log_.Size(); ++i) {
                const Marker& m = log_[i];
                if (Seconds(m.t) > range.upper)
                    break;
                const int px = static_cast<int>(std::lround(x->coordToPixel(Seconds(m.t))));
                if (px == lastX)
                    continue;
                lastX = px;
                painter->drawLine(QLineF(px, r.top(), px, r.bottom()));
                ++drawn_;
                if (px > labelEnd + 4) {
                    const QString text = FromBytes(m.text);
                    painter->drawText(QPointF(px + 3, r.bottom() - 3), text);
                    labelEnd = px + 3 + metrics.horizontalAdvance(text);
                }
            }
        }
        if (cursor_ >= range.lower && cursor_ <= range.upper) {
            painter->setPen(QPen(QColor(200, 0, 0), 1));
            const double px = x->coordToPixel(cursor_);
            painter->drawLine(QLineF(px, r.top(), px, r.bottom()));
        }
        if (labels_.empty())
            return;
        constexpr int kSwatch = 14, kPad = 4;
        double width = 0, height = 0;
        for (const Label& l : labels_) {
            width = std::max(width, l.text.size().width());
            height += l.text.size().height();
        }
        const QRectF box(r.left() + 2, r.top() + 2, width + kSwatch + 3 * kPad, height + 2);
        painter->setPen(QPen(QColor(200, 200, 200), 1));
        painter->setBrush(Qt::white);
        painter->drawRect(box);
        painter->setFont(font_); // the font the texts were laid out in
        double y = box.top() + 1;
        for (const Label& l : labels_) {
            const double h = l.text.size().height();
            painter->setPen(QPen(l.colour, 2));
            painter->drawLine(
                QLineF(box.left() + kPad, y + h / 2, box.left() + kPad + kSwatch, y + h / 2));
            painter->setPen(Qt::black);
            painter->drawStaticText(QPointF(box.left() + 2 * kPad + kSwatch, y), l.text);
            y += h;
        }
    }

private:
    struct Label {
        QColor colour;
        QStaticText text;
    };
    QCPAxisRect* rect_;
    const MarkerLog& log_;
    QFont font_, markerFont_;
    std::vector<Label> labels_;
    bool shown_ = true;
    double cursor_ = std::numeric_limits<double>::quiet_NaN();
    int drawn_ = 0;
};

} // namespace station::dashboard

using namespace station::dashboard;

namespace {

constexpr const char* kGeometryKey = "dashboard/geometry";
constexpr const char* kRowsKey = "dashboard/rows";
constexpr const char* kViewKey = "dashboard/view_seconds";
constexpr const char* kHistoryKey = "dashboard/history_minutes";
constexpr const char* kMarkersKey = "dashboard/markers";
constexpr const char* kFolderKey = "dashboard/folder";

bool IsFieldKey(std::string_view key) {
    return station::FindField(key) != nullptr;
}

std::string Key(const QString& key) {
    return key.toStdString();
}

} // namespace

DashboardWindow::DashboardWindow(station::app::StationContext& station, Feed& feed, QWidget* parent)
    : QMainWindow(parent, Qt::Window), form_(station), feed_(feed) {
    setObjectName(QStringLiteral("Dashboard"));
    setWindowTitle(QStringLiteral("Dashboard"));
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
    alarm_->setText(QStringLiteral(
        "The robot has fallen or stopped: 急停状态 (field 81) is not 0 and its motors are cut. "
        "To recover, stand it up with 停止G (Stop; Esc here) or send the console command "
        "reset."));
    alarm_->hide();
    column->addWidget(alarm_);
    hint_ = new QLabel(QStringLiteral("No field is plotted. Tick fields in the list, right-click "
                                      "a numbered field of the main window and choose Plot, or "
                                      "focus one there and press Ctrl+P."),
                       central);
    hint_->setObjectName(QStringLiteral("NoPlotHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    column->addWidget(hint_, 1);
    plot_ = new QCustomPlot(central);
    plot_->setObjectName(QStringLiteral("Plots"));
    plot_->setMinimumSize(320, 200);
    plot_->setAutoAddPlottableToLegend(false);
    plot_->setNotAntialiasedElements(QCP::aeAll);
    // One polyline per graph: drawing each segment on its own costs more
    // once a row holds two points per pixel column.
    plot_->setPlottingHint(QCP::phFastPolylines, false);
    plot_->setPlottingHint(QCP::phCacheLabels, true);
    plot_->addLayer(QStringLiteral("markers"), plot_->layer(QStringLiteral("main")),
                    QCustomPlot::limAbove);
    plot_->plotLayout()->clear();
    plot_->plotLayout()->setRowSpacing(0);
    plot_->setMouseTracking(true);
    // The plots take the focus first, so that Space pauses before anything
    // else was clicked (a spin box or the filter would take it as text).
    plot_->setFocusPolicy(Qt::StrongFocus);
    plot_->setFocus();
    margins_ = new QCPMarginGroup(plot_);
    ticker_.reset(new SecondsBeforeTicker);
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        if (paused_ && !rows_.empty())
            SetCursorTime(MicrosOf(
                rows_.front().rect->axis(QCPAxis::atBottom)->pixelToCoord(event->pos().x())));
    });
    column->addWidget(plot_, 1);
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
    RestoreSettings();
    LayoutChanged(false);
    UpdateStatus(form_.Tap().Now(), true);
}

DashboardWindow::~DashboardWindow() {
    // A window still open when the station ends is remembered as it stands.
    if (isVisible())
        SaveGeometryIfMoved();
    // Rows first: their layers refer to the feed's markers.
    plot_->clearGraphs();
    for (Row& row : rows_)
        delete row.overlay;
    rows_.clear();
}

void DashboardWindow::CreateActions() {
    QToolBar* bar = addToolBar(QStringLiteral("Dashboard"));
    bar->setObjectName(QStringLiteral("DashboardTools"));
    bar->setMovable(false);

    pauseAction_ = bar->addAction(QStringLiteral("Pause"));
    pauseAction_->setObjectName(QStringLiteral("ActionPause"));
    pauseAction_->setCheckable(true);
    pauseAction_->setShortcut(QKeySequence(Qt::Key_Space));
    pauseAction_->setToolTip(QStringLiteral("Freeze the view (Space); data keeps arriving"));
    connect(pauseAction_, &QAction::toggled, this, [this](bool on) { SetPaused(on); });

    markersAction_ = bar->addAction(QStringLiteral("Markers"));
    markersAction_->setObjectName(QStringLiteral("ActionMarkers"));
    markersAction_->setCheckable(true);
    markersAction_->setChecked(true);
    markersAction_->setToolTip(QStringLiteral("Show a marker for every frame sent"));
    connect(markersAction_, &QAction::toggled, this, [this](bool on) {
        SetMarkersShown(on);
        SaveValue(kMarkersKey, on);
    });

    bar->addSeparator();
    QAction* overlay = bar->addAction(QStringLiteral("Overlay"));
    overlay->setObjectName(QStringLiteral("ActionOverlay"));
    overlay->setToolTip(QStringLiteral("Plot the fields selected in the list in one row"));
    connect(overlay, &QAction::triggered, this, [this] {
        QStringList keys;
        for (QListWidgetItem* item : fieldList_->selectedItems())
            keys << item->data(Qt::UserRole).toString();
        OverlayFields(keys);
    });
    QAction* separate = bar->addAction(QStringLiteral("Separate"));
    separate->setObjectName(QStringLiteral("ActionSeparate"));
    separate->setToolTip(QStringLiteral("Give the selected fields a row each"));
    connect(separate, &QAction::triggered, this, [this] {
        for (QListWidgetItem* item : fieldList_->selectedItems())
            SeparateField(item->data(Qt::UserRole).toString());
    });

    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" View "), bar));
    viewSpin_ = new QSpinBox(bar);
    viewSpin_->setObjectName(QStringLiteral("ViewSeconds"));
    viewSpin_->setRange(1, 600);
    viewSpin_->setSuffix(QStringLiteral(" s"));
    viewSpin_->setValue(kDefaultViewSeconds);
    viewSpin_->setToolTip(QStringLiteral("How many seconds the live view shows"));
    bar->addWidget(viewSpin_);
    connect(viewSpin_, &QSpinBox::valueChanged, this, [this](int s) {
        viewDirty_ = true;
        UpdateStatus(form_.Tap().Now(), true);
        SaveValue(kViewKey, s);
    });
    bar->addWidget(new QLabel(QStringLiteral(" History "), bar));
    historySpin_ = new QSpinBox(bar);
    historySpin_->setObjectName(QStringLiteral("HistoryMinutes"));
    historySpin_->setRange(1, 60);
    historySpin_->setSuffix(QStringLiteral(" min"));
    historySpin_->setValue(kDefaultHistoryMinutes);
    historySpin_->setToolTip(QStringLiteral("How long each plotted field's history is kept"));
    bar->addWidget(historySpin_);
    connect(historySpin_, &QSpinBox::valueChanged, this, [this](int m) {
        feed_.SetHistory(Micros{m} * 60 * kMicrosPerSecond);
        SaveValue(kHistoryKey, m);
    });

    bar->addSeparator();
    // The station's own action: the same check mark and Ctrl+R as the menu's.
    bar->addAction(form_.StationAction("record"));
    QAction* png = bar->addAction(QStringLiteral("Export PNG…"));
    png->setObjectName(QStringLiteral("ActionExportPng"));
    connect(png, &QAction::triggered, this, [this] { ChooseExport(true); });
    QAction* csv = bar->addAction(QStringLiteral("Export CSV…"));
    csv->setObjectName(QStringLiteral("ActionExportCsv"));
    csv->setToolTip(QStringLiteral("The data in view: time_s and one column per field"));
    connect(csv, &QAction::triggered, this, [this] { ChooseExport(false); });
}

void DashboardWindow::CreateFieldList() {
    auto* dock = new QDockWidget(QStringLiteral("Fields"), this);
    dock->setObjectName(QStringLiteral("FieldsDock"));
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    auto* panel = new QWidget(dock);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    filter_ = new QLineEdit(panel);
    filter_->setObjectName(QStringLiteral("FieldFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter: key or caption"));
    filter_->setClearButtonEnabled(true);
    column->addWidget(filter_);
    fieldList_ = new QListWidget(panel);
    fieldList_->setObjectName(QStringLiteral("FieldList"));
    fieldList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // In key order, as the robot numbers them.
    std::vector<std::string> keys;
    for (const station::FieldSpec& f : station::FieldTable())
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

void DashboardWindow::RestoreSettings() {
    const auto settings = station::app::OpenSettings();
    const QString problem = station::app::SettingsProblem(*settings);
    if (!problem.isEmpty())
        form_.Notices().Post("settings", problem.toStdString());
    restoredGeometry_ = settings->value(kGeometryKey).toByteArray();
    if (restoredGeometry_.isEmpty() || !restoreGeometry(restoredGeometry_)) {
        // First opened: below the main window, where the screen has room.
        resize(1100, 720);
        const QRect main = form_.MainWindow().frameGeometry();
        const QRect screen = form_.MainWindow().screen()->availableGeometry();
        const int top = main.bottom() + 40;
        if (screen.bottom() - top >= 420) {
            move(main.left(), top);
            resize(1100, std::min(720, screen.bottom() - top));
        }
    }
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
}

void DashboardWindow::SaveValue(const QString& name, const QVariant& value) {
    const auto settings = station::app::OpenSettings();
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
    RebuildRows();
    SyncFieldList();
    if (remember)
        SaveLayout();
    hint_->setVisible(rows_.empty());
    plot_->setVisible(!rows_.empty());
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

void DashboardWindow::RebuildRows() {
    plot_->clearGraphs();
    for (Row& row : rows_)
        delete row.overlay;
    rows_.clear();
    plot_->plotLayout()->clear();
    const auto& layoutRows = layout_.Rows();
    std::size_t colour = 0;
    for (std::size_t i = 0; i < layoutRows.size(); ++i) {
        const bool last = i + 1 == layoutRows.size();
        auto* rect = new QCPAxisRect(plot_);
        plot_->plotLayout()->addElement(static_cast<int>(i), 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
        rect->setAutoMargins(last ? QCP::msLeft | QCP::msRight | QCP::msBottom
                                  : QCP::msLeft | QCP::msRight);
        rect->setMargins(QMargins(0, 6, 0, last ? 0 : 6));
        QCPAxis* x = rect->axis(QCPAxis::atBottom);
        QCPAxis* y = rect->axis(QCPAxis::atLeft);
        // Solid light grid lines: dotted ones cost a third of a redraw.
        for (QCPAxis* axis : {x, y}) {
            axis->grid()->setPen(QPen(QColor(228, 228, 228), 0));
            axis->grid()->setZeroLinePen(QPen(QColor(200, 200, 200), 0));
        }
        x->setTicker(ticker_);
        x->setTickLabels(last);
        if (last)
            x->setLabel(QStringLiteral("seconds before now"));
        y->setNumberFormat(QStringLiteral("g"));
        y->setNumberPrecision(6);
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        rect->setRangeDragAxes({x}, {});
        rect->setRangeZoomAxes({x}, {});
        connect(x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this](const QCPRange& range) {
                    if (settingRange_ || !paused_)
                        return;
                    SetViewRange(MicrosOf(range.lower), MicrosOf(range.upper));
                });
        Row row;
        row.rect = rect;
        row.overlay = new RowOverlay(plot_, rect, feed_.Markers());
        row.overlay->SetMarkersShown(markersAction_->isChecked());
        for (const std::string& key : layoutRows[i]) {
            Trace trace;
            trace.key = key;
            trace.graph = plot_->addGraph(x, y);
            trace.graph->setPen(QPen(kTraceColours[colour++ % std::size(kTraceColours)], 1));
            trace.graph->setAdaptiveSampling(true);
            if (const Series* s = feed_.Find(key))
                trace.nonNumbersSeen = s->NonNumbers();
            row.traces.push_back(std::move(trace));
        }
        rows_.push_back(std::move(row));
    }
    drawnWidth_ = 0;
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
    pauseAction_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    plot_->setInteractions(paused ? QCP::iRangeDrag | QCP::iRangeZoom : QCP::Interactions());
    if (paused) {
        pausedAt_ = viewHi_;
    } else {
        cursor_.reset();
        for (Row& row : rows_)
            row.overlay->SetCursor(std::numeric_limits<double>::quiet_NaN());
    }
    viewDirty_ = true;
    UpdateStatus(form_.Tap().Now(), true);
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
    for (Row& row : rows_)
        row.overlay->SetMarkersShown(shown);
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
    settingRange_ = true;
    for (Row& row : rows_)
        row.rect->axis(QCPAxis::atBottom)->setRange(Seconds(lo), Seconds(hi));
    settingRange_ = false;
    viewDirty_ = true;
}

void DashboardWindow::SetCursorTime(Micros t) {
    if (!paused_)
        return;
    cursor_ = t;
    for (Row& row : rows_)
        row.overlay->SetCursor(Seconds(t));
    viewDirty_ = true;
}

// --- Drawing --------------------------------------------------------------

void DashboardWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    viewDirty_ = true;
    timer_->start();
}

void DashboardWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    timer_->stop();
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
    if (rows_.empty())
        return false;
    const int width = std::max(1, rows_.front().rect->width());
    if (width != drawnWidth_)
        viewDirty_ = true;
    const bool changed = feed_.Changes() != drawnChanges_;
    const Micros span = Micros{viewSpin_->value()} * kMicrosPerSecond;
    if (paused_) {
        // A frozen view changes only when the operator moves it.
        if (!viewDirty_)
            return false;
        ticker_->SetReference(Seconds(pausedAt_));
    } else {
        // With nothing new, the view still scrolls once a second while it
        // shows anything, so that its times stay true.
        bool scroll = false;
        if (!changed && !viewDirty_) {
            if (now - lastDraw_ < kMicrosPerSecond)
                return false;
            for (const Row& row : rows_)
                for (const Trace& t : row.traces)
                    if (const Series* s = feed_.Find(t.key); s && !s->Empty())
                        scroll = scroll || s->Newest().t >= lastDraw_ - span;
            const MarkerLog& m = feed_.Markers();
            scroll = scroll || (m.Size() != 0 && m[m.Size() - 1].t >= lastDraw_ - span);
            if (!scroll)
                return false;
        }
        viewHi_ = now;
        viewLo_ = now - span;
        ticker_->SetReference(Seconds(now));
    }
    const Micros bucket = std::max<Micros>(1, (viewHi_ - viewLo_) / width);
    // The captions' numbers change four times a second at most: readable,
    // and cheaper than laying out text on every redraw.
    const bool texts = paused_ || viewDirty_ || now - lastTexts_ >= kMicrosPerSecond / 4;
    if (texts)
        lastTexts_ = now;
    for (Row& row : rows_) {
        bool any = false;
        RangeStats y;
        for (Trace& trace : row.traces) {
            const Series* s = feed_.Find(trace.key);
            if (s == nullptr)
                continue;
            if (trace.decimation.Sync(*s, viewLo_ - 2 * bucket, bucket)) {
                QVector<QCPGraphData> points;
                points.reserve(static_cast<qsizetype>(trace.decimation.Buckets().size() * 4));
                Sample p[4];
                for (const Bucket& b : trace.decimation.Buckets()) {
                    const int n = BucketPoints(b, p);
                    for (int k = 0; k < n; ++k)
                        points.append(QCPGraphData(Seconds(p[k].t), p[k].v));
                }
                trace.graph->data()->set(points, true);
            }
            const RangeStats st = trace.decimation.Stats(viewLo_, viewHi_);
            if (st.count != 0) {
                y.min = any ? std::min(y.min, st.min) : st.min;
                y.max = any ? std::max(y.max, st.max) : st.max;
                any = true;
            }
            if (s->NonNumbers() != 0 && trace.nonNumbersSeen == 0)
                form_.Notices().Post(
                    "dashboard " + trace.key,
                    "dashboard: field " + FieldLabel(trace.key) +
                        " sends values that are not numbers; they are not plotted, and its row "
                        "counts them");
            trace.nonNumbersSeen = s->NonNumbers();
        }
        if (texts) {
            std::vector<std::pair<QColor, QString>> labels;
            for (const Trace& trace : row.traces)
                labels.emplace_back(trace.graph->pen().color(), TraceText(trace));
            row.overlay->SetLabels(labels);
        }
        if (any) {
            const double pad =
                y.max > y.min ? (y.max - y.min) * 0.08 : std::max(std::abs(y.max) * 0.05, 0.5);
            row.rect->axis(QCPAxis::atLeft)->setRange(y.min - pad, y.max + pad);
        }
    }
    settingRange_ = true;
    for (Row& row : rows_)
        row.rect->axis(QCPAxis::atBottom)->setRange(Seconds(viewLo_), Seconds(viewHi_));
    settingRange_ = false;
    plot_->replot(QCustomPlot::rpQueuedRefresh);
    redrawCost_ = form_.Tap().Now() - now;
    ++redraws_;
    drawnChanges_ = feed_.Changes();
    viewDirty_ = false;
    lastDraw_ = now;
    drawnWidth_ = width;
    return true;
}

QString DashboardWindow::TraceText(const Trace& trace) const {
    QString text = Utf8(FieldLabel(trace.key));
    const Series* s = feed_.Find(trace.key);
    if (s == nullptr)
        return text;
    if (paused_ && cursor_) {
        const QString at = QString::number(Seconds(*cursor_ - pausedAt_), 'f', 2);
        const auto v = s->ValueAt(*cursor_);
        text +=
            QStringLiteral("   at %1 s: %2").arg(at, v ? NumberText(v->v) : QStringLiteral("–"));
    } else if (!s->Empty()) {
        text += QStringLiteral("   ") + NumberText(s->Newest().v);
    } else {
        text += QStringLiteral("   no value yet");
    }
    const RangeStats st = trace.decimation.Stats(viewLo_, viewHi_);
    if (st.count != 0)
        text += QStringLiteral("   (min %1, max %2, mean %3)")
                    .arg(NumberText(st.min), NumberText(st.max), QString::number(st.mean, 'g', 4));
    if (s->NonNumbers() != 0)
        text += QStringLiteral("   %1 not numbers skipped").arg(s->NonNumbers());
    return text;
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
    status_->setText(Utf8(link.Text(now)));
    lastStatus_ = now;
    QString view = paused_ ? QStringLiteral("paused: wheel zooms, drag pans; Space resumes")
                           : QStringLiteral("live, last %1 s").arg(viewSpin_->value());
    std::uint64_t early = 0;
    for (const std::string& key : layout_.Keys())
        if (const Series* s = feed_.Find(key))
            early += s->DroppedEarly();
    if (early != 0)
        view += QStringLiteral(" · %1 samples dropped before their history ran out (over %2 "
                               "per field)")
                    .arg(early)
                    .arg(Series::kMaxSamples);
    const station::session::Recorder& recorder = form_.SessionRecorder();
    if (recorder.Recording()) {
        const station::session::RecorderStats stats = recorder.Stats();
        view += QStringLiteral(" · recording: %1 rows").arg(stats.rowsWritten);
        if (stats.rowsLost != 0)
            view += QStringLiteral(", %1 lost").arg(stats.rowsLost);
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
    return rows_.at(static_cast<std::size_t>(row)).overlay->Labels();
}

int DashboardWindow::MarkerLinesDrawn(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).overlay->MarkersDrawn();
}

QStringList DashboardWindow::MarkersInView() const {
    QStringList texts;
    const MarkerLog& log = feed_.Markers();
    for (std::size_t i = log.LowerBound(viewLo_); i < log.Size() && log[i].t <= viewHi_; ++i)
        texts << FromBytes(log[i].text);
    return texts;
}

int DashboardWindow::PlottedPoints(int row) const {
    int n = 0;
    for (const Trace& t : rows_.at(static_cast<std::size_t>(row)).traces)
        n += t.graph->dataCount();
    return n;
}

// --- Export and Stop ------------------------------------------------------

void DashboardWindow::ExportPng(const QString& path) {
    if (!plot_->savePng(path))
        throw std::runtime_error("Cannot write the plots to " + path.toStdString());
}

void DashboardWindow::ExportCsv(const QString& path) {
    std::vector<CsvColumn> columns;
    for (const std::string& key : layout_.Keys())
        if (const Series* s = feed_.Find(key))
            columns.push_back({key, s});
    const std::string csv = WideCsv(columns, viewLo_, viewHi_);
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
            this,
            png ? QStringLiteral("Export the plots") : QStringLiteral("Export the data in view"),
            folder + (png ? QStringLiteral("/dashboard.png") : QStringLiteral("/dashboard.csv")),
            png ? QStringLiteral("PNG images (*.png)") : QStringLiteral("CSV files (*.csv)"));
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
