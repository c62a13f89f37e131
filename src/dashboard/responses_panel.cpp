#include "dashboard/responses_panel.h"

#include "dashboard/field_label.h"
#include "dashboard/response_feed.h"
#include "dashboard/response_overlay_window.h"
#include "files/regular_file.h"
#include "qtext/bytes_text.h"
#include "qtext/translations.h"
#include "tuning/responses.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

#include <unistd.h>

namespace station::dashboard {

namespace {

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// What the operator reads for each of the table's columns (named as the CSV
// names them, which stay English in the file); a column missing here shows
// its CSV name.
struct ColumnText {
    const char* name;
    const char* text;
};
const ColumnText kColumnTexts[] = {
    {"mean_before", QT_TRANSLATE_NOOP("ResponsesPanel", "mean before")},
    {"mean_after", QT_TRANSLATE_NOOP("ResponsesPanel", "mean after")},
    {"sd_before", QT_TRANSLATE_NOOP("ResponsesPanel", "standard deviation before")},
    {"sd_after", QT_TRANSLATE_NOOP("ResponsesPanel", "standard deviation after")},
    {"sd_ratio", QT_TRANSLATE_NOOP("ResponsesPanel", "standard deviation after/before")},
    {"p2p_before", QT_TRANSLATE_NOOP("ResponsesPanel", "peak-to-peak before")},
    {"p2p_after", QT_TRANSLATE_NOOP("ResponsesPanel", "peak-to-peak after")},
    {"p2p_ratio", QT_TRANSLATE_NOOP("ResponsesPanel", "peak-to-peak after/before")},
    {"freq_hz_before", QT_TRANSLATE_NOOP("ResponsesPanel", "oscillation before (Hz)")},
    {"freq_hz_after", QT_TRANSLATE_NOOP("ResponsesPanel", "oscillation after (Hz)")},
    {"freq_ratio", QT_TRANSLATE_NOOP("ResponsesPanel", "oscillation after/before")},
    {"amp_before", QT_TRANSLATE_NOOP("ResponsesPanel", "its amplitude before")},
    {"amp_after", QT_TRANSLATE_NOOP("ResponsesPanel", "its amplitude after")},
    {"amp_ratio", QT_TRANSLATE_NOOP("ResponsesPanel", "amplitude after/before")},
    {"y0", QT_TRANSLATE_NOOP("ResponsesPanel", "step: baseline y0")},
    {"yf", QT_TRANSLATE_NOOP("ResponsesPanel", "step: final value yf")},
    {"rise_s", QT_TRANSLATE_NOOP("ResponsesPanel", "step: rise time 10-90 % (s)")},
    {"overshoot_pct", QT_TRANSLATE_NOOP("ResponsesPanel", "step: overshoot (%)")},
    {"peak_s", QT_TRANSLATE_NOOP("ResponsesPanel", "step: peak time (s)")},
    {"settling_s", QT_TRANSLATE_NOOP("ResponsesPanel", "step: settling time 2 % (s)")},
    {"zeta_overshoot", QT_TRANSLATE_NOOP("ResponsesPanel", "step: damping from overshoot")},
    {"zeta_decrement", QT_TRANSLATE_NOOP("ResponsesPanel", "step: damping from decrement")},
    {"noise", QT_TRANSLATE_NOOP("ResponsesPanel", "noise (deviation, from roughness)")},
    {"excursion", QT_TRANSLATE_NOOP("ResponsesPanel", "transient: peak excursion")},
    {"excursion_s", QT_TRANSLATE_NOOP("ResponsesPanel", "transient: time to peak (s)")},
    {"return_s", QT_TRANSLATE_NOOP("ResponsesPanel", "transient: return time 5 % (s)")},
    {"decay_ratio", QT_TRANSLATE_NOOP("ResponsesPanel", "transient: decay ratio per cycle")},
    {"swing_hz", QT_TRANSLATE_NOOP("ResponsesPanel", "swing: frequency (Hz)")},
    {"growth_per_cycle", QT_TRANSLATE_NOOP("ResponsesPanel", "swing: growth per cycle")},
    {"steady_error", QT_TRANSLATE_NOOP("ResponsesPanel", "tracking: steady-state error")},
};

// Keeps a menu of check items open while the operator ticks them: a click
// on a checkable item toggles it and the menu stays where it is.
class KeepOpen : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu == nullptr)
            return false;
        QAction* a = menu->activeAction();
        if (a == nullptr || !a->isCheckable() || !a->isEnabled())
            return false;
        a->toggle();
        return true;
    }
};

QString ColumnName(std::size_t column) {
    const std::vector<std::string>& names = tuning::MeasureColumns();
    if (column >= names.size())
        return {};
    for (const ColumnText& c : kColumnTexts)
        if (names[column] == c.name)
            return QCoreApplication::translate("ResponsesPanel", c.text);
    return Utf8(names[column]);
}

// The measures the table shows until the operator picks others.
std::vector<std::size_t> DefaultColumns() {
    std::vector<std::size_t> out;
    const std::vector<std::string>& names = tuning::MeasureColumns();
    for (const char* name :
         {"rise_s", "overshoot_pct", "settling_s", "sd_ratio", "freq_hz_after", "steady_error"})
        for (std::size_t c = 0; c < names.size(); ++c)
            if (names[c] == name)
                out.push_back(c);
    return out;
}

// Why a measure was not taken, in the language of the windows.
QString WhyText(const tuning::Value& v) {
    return Utf8(v.Why(qtext::TranslateUtf8));
}

QString Number(double v) {
    // Four significant digits: 0.123456 reads 0.1235, and 12345.6 reads 1.235e+04.
    return QString::number(v, 'g', 4);
}

// The pointer leads into r and is good only as long as r is. It is nullptr when the marker has no
// measures for this key.
const tuning::SeriesResponse* SeriesFor(const tuning::MarkerResult& r, const std::string& key) {
    for (const tuning::SeriesResponse& s : r.series)
        if (s.key == key)
            return &s;
    return nullptr;
}

// A cell that sorts by its number, the empty ones (not measured) last.
class NumberItem : public QTableWidgetItem {
public:
    explicit NumberItem(std::optional<double> v) {
        if (v)
            setText(Number(*v));
        // The exact number is kept beside the rounded text for sorting. NaN stands for "not
        // measured", and the cell's text then stays empty.
        setData(Qt::UserRole, v ? *v : std::numeric_limits<double>::quiet_NaN());
    }
    bool operator<(const QTableWidgetItem& other) const override {
        const double a = data(Qt::UserRole).toDouble(), b = other.data(Qt::UserRole).toDouble();
        // NaN compares false with everything, which would leave the sort without a consistent
        // order. Here a number comes before a NaN and two NaNs are equal, so 2, empty, 1 sorts
        // ascending as 1, 2, empty.
        if (std::isnan(a) || std::isnan(b))
            return !std::isnan(a) && std::isnan(b);
        return a < b;
    }
};

// The command codes the results' markers sent, each once, sorted: what the
// overlay offers to pick.
QStringList CommandCodes(const std::vector<tuning::MarkerResult>& results) {
    QStringList codes;
    for (const tuning::MarkerResult& r : results)
        if (!r.key.empty() && !codes.contains(Utf8(r.key)))
            codes << Utf8(r.key);
    codes.sort();
    return codes;
}

// Sorting moves the rows, so a row number cannot name a result. The cell carries the exact time
// and payload that ResponseFeed::Find compares, as its text is rounded.
constexpr int kTimeRole = Qt::UserRole + 1;    // on the time cell: t0
constexpr int kPayloadRole = Qt::UserRole + 2; // and the payload's bytes

} // namespace

ResponsesPanel::ResponsesPanel(const PlotSource& source, QWidget* parent)
    : QWidget(parent), source_(source), window_(tuning::kDefaultWindow),
      columns_(DefaultColumns()) {
    setObjectName(QStringLiteral("ResponsesPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->addLayout(MakeBar());
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("ResponseHeading"));
    heading_->setWordWrap(true);
    column->addWidget(heading_);
    column->addWidget(MakeTabs(), 1);

    timer_ = new QTimer(this);
    timer_->setInterval(kStepIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { Step(); });
    Rebuild();
}

QHBoxLayout* ResponsesPanel::MakeBar() {
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Window T"), this));
    bar->addWidget(MakeWindowSpin());
    bar->addWidget(MakeColumnsButton());
    QToolButton* exportButton = BarButton(QStringLiteral("ResponseExport"), tr("Export CSV…"),
                                          tr("The Responses table, every line, as CSV"));
    connect(exportButton, &QToolButton::clicked, this, [this] { ChooseExport(); });
    bar->addWidget(exportButton);
    QToolButton* overlayButton =
        BarButton(QStringLiteral("ResponseOverlayButton"), tr("Overlay…"),
                  tr("The responses after several markers aligned at the marker"));
    connect(overlayButton, &QToolButton::clicked, this, [this] { OpenOverlay(); });
    bar->addWidget(overlayButton);
    bar->addStretch(1);
    return bar;
}

QToolButton* ResponsesPanel::BarButton(const QString& name, const QString& text,
                                       const QString& toolTip) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(toolTip);
    return button;
}

QDoubleSpinBox* ResponsesPanel::MakeWindowSpin() {
    windowSpin_ = new QDoubleSpinBox(this);
    windowSpin_->setObjectName(QStringLiteral("ResponseWindow"));
    windowSpin_->setRange(Seconds(tuning::kMinWindow), Seconds(tuning::kMaxWindow));
    windowSpin_->setSingleStep(0.5);
    windowSpin_->setDecimals(1);
    windowSpin_->setSuffix(tr(" s"));
    windowSpin_->setValue(Seconds(window_));
    windowSpin_->setToolTip(
        tr("How long before and after each marker is measured; the window ends early at the next "
           "marker of the same command"));
    windowSpin_->setKeyboardTracking(false);
    connect(windowSpin_, &QDoubleSpinBox::valueChanged, this, [this](double s) {
        const Micros w = MicrosOf(s);
        if (w == window_)
            return;
        SetWindow(w);
        emit windowChanged(window_);
    });
    return windowSpin_;
}

QToolButton* ResponsesPanel::MakeColumnsButton() {
    columnsButton_ = BarButton(QStringLiteral("ResponseColumns"), tr("Columns"),
                               tr("The measures the table shows for each field"));
    columnsButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(columnsButton_);
    for (std::size_t c = 0; c < tuning::MeasureColumns().size(); ++c) {
        QAction* a = menu->addAction(ColumnName(c));
        a->setCheckable(true);
        a->setData(static_cast<qulonglong>(c));
        // Checked as the table starts, without telling the table.
        a->setChecked(std::find(columns_.begin(), columns_.end(), c) != columns_.end());
        connect(a, &QAction::toggled, this, [this, menu] {
            std::vector<std::size_t> chosen;
            for (QAction* x : menu->actions())
                if (x->isChecked())
                    chosen.push_back(static_cast<std::size_t>(x->data().toULongLong()));
            SetTableColumns(std::move(chosen));
        });
    }
    menu->installEventFilter(new KeepOpen(menu));
    columnsButton_->setMenu(menu);
    return columnsButton_;
}

QTabWidget* ResponsesPanel::MakeTabs() {
    tabs_ = new QTabWidget(this);
    tree_ = new QTreeWidget(tabs_);
    tree_->setObjectName(QStringLiteral("ResponseMeasures"));
    tree_->setHeaderLabels({tr("Measure"), tr("Value")});
    tree_->setColumnCount(2);
    tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tabs_->addTab(tree_, tr("Selected marker"));
    table_ = new QTableWidget(tabs_);
    table_->setObjectName(QStringLiteral("ResponsesTable"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    tabs_->addTab(table_, tr("Table"));
    auto* spectrumTab = new QWidget;
    auto* spectrumLayout = new QVBoxLayout(spectrumTab);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(new QLabel(tr("Field"), spectrumTab));
    spectrumField_ = new QComboBox(spectrumTab);
    spectrumField_->setObjectName(QStringLiteral("SpectrumField"));
    fieldRow->addWidget(spectrumField_, 1);
    spectrumLayout->addLayout(fieldRow);
    spectra_ = new SpectrumView(spectrumTab);
    spectrumLayout->addWidget(spectra_, 1);
    // In a scroll area: the page's own least height must not raise the
    // panel's, nor so the dashboard's (its first placement on a small
    // screen depends on it).
    auto* spectrumScroll = new QScrollArea(tabs_);
    spectrumScroll->setWidgetResizable(true);
    spectrumScroll->setFrameShape(QFrame::NoFrame);
    spectrumScroll->setWidget(spectrumTab);
    tabs_->addTab(spectrumScroll, tr("Spectrum"));
    connect(spectrumField_, &QComboBox::currentIndexChanged, this, [this] { ShowSpectra(); });
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (overlay_ != nullptr && overlay_->isVisible() && overlay_->Pick().isEmpty())
            DrawOverlay();
    });
    return tabs_;
}

ResponsesPanel::~ResponsesPanel() {
    // The engines' workers post to this panel: they stop first.
    feed_.reset();
    companionFeed_.reset();
}

void ResponsesPanel::SetKeys(std::vector<std::string> keys) {
    // The order counts as well: the same keys in another order are a change, since the table's
    // columns and the tree follow it.
    if (keys == keys_)
        return;
    keys_ = std::move(keys);
    Rebuild();
}

void ResponsesPanel::SetWindow(Micros window) {
    window = std::clamp(window, tuning::kMinWindow, tuning::kMaxWindow);
    {
        const QSignalBlocker block(windowSpin_);
        windowSpin_->setValue(Seconds(window));
    }
    if (window == window_)
        return;
    window_ = window;
    Rebuild();
}

void ResponsesPanel::SelectMarker(std::optional<Marker> marker) {
    // The marker is kept by value, so the selection outlives a Rebuild; its result is looked up
    // again by time and text.
    selected_ = std::move(marker);
    ShowSelected();
}

void ResponsesPanel::Rebuild() {
    feed_.reset();
    companionFeed_.reset();
    // Posted from the worker; the panel outlives every feed it makes.
    const auto posted = [this] {
        QMetaObject::invokeMethod(this, &ResponsesPanel::Collected, Qt::QueuedConnection);
    };
    feed_ = std::make_unique<ResponseFeed>(source_, keys_, window_, posted);
    if (companion_ != nullptr)
        companionFeed_ = std::make_unique<ResponseFeed>(*companion_, keys_, window_, posted);
    FillTable();
    ShowSelected();
    emit resultsChanged();
}

void ResponsesPanel::SetCompanion(
    const PlotSource* other, Micros shift, const QString& name,
    std::function<std::vector<std::pair<std::string, std::string>>(Micros t)> paramsAt) {
    companion_ = other;
    companionShift_ = shift;
    companionName_ = name;
    companionParams_ = std::move(paramsAt);
    companionFeed_.reset();
    if (companion_ != nullptr)
        companionFeed_ = std::make_unique<ResponseFeed>(*companion_, keys_, window_, [this] {
            QMetaObject::invokeMethod(this, &ResponsesPanel::Collected, Qt::QueuedConnection);
        });
    if (overlay_ != nullptr) {
        overlay_->OfferRuns(companion_ != nullptr);
        if (overlay_->isVisible())
            DrawOverlay();
    }
}

void ResponsesPanel::SetCompanionShift(Micros shift) {
    if (shift == companionShift_)
        return;
    companionShift_ = shift;
    if (overlay_ != nullptr && overlay_->isVisible())
        DrawOverlay();
}

const std::vector<tuning::MarkerResult>& ResponsesPanel::CompanionResults() const {
    static const std::vector<tuning::MarkerResult> none;
    return companionFeed_ != nullptr ? companionFeed_->Results() : none;
}

std::size_t ResponsesPanel::Step() {
    if (companionFeed_ != nullptr)
        companionFeed_->Step();
    const std::size_t copied = feed_->Step();
    // A selected marker still measuring says how long it has to go.
    if (selected_ && feed_->Find(selected_->t, selected_->text) == nullptr)
        ShowSelected();
    return copied;
}

bool ResponsesPanel::WaitAndCollect(std::size_t count, int timeoutMs) {
    // Blocks the calling thread, so the queued call cannot run meanwhile and Collected is called
    // directly. What is finished is collected even after a timeout.
    const bool ready = feed_->WaitForResults(count, std::chrono::milliseconds(timeoutMs));
    Collected();
    return ready;
}

const std::vector<tuning::MarkerResult>& ResponsesPanel::Results() const {
    return feed_->Results();
}

void ResponsesPanel::Collected() {
    const bool companionTaken = companionFeed_ != nullptr && !companionFeed_->Collect().empty();
    const std::vector<tuning::MarkerResult> taken = feed_->Collect();
    if (taken.empty()) {
        if (companionTaken && overlay_ != nullptr && overlay_->isVisible()) {
            overlay_->SetCodes(OverlayCodes());
            DrawOverlay();
        }
        return;
    }
    const Micros now = source_.Now();
    for (const tuning::MarkerResult& r : taken)
        if (!r.series.empty())
            worstLateness_ = std::max(worstLateness_, now - r.series.front().response.afterEnd);
    {
        const bool sorting = table_->isSortingEnabled();
        table_->setSortingEnabled(false);
        for (const tuning::MarkerResult& r : taken)
            AppendRow(r);
        // Lines of markers trimmed with the source's history go too.
        const auto& results = feed_->Results();
        DropRows(results.empty() ? std::numeric_limits<Micros>::max() : results.front().t0);
        table_->setSortingEnabled(sorting);
    }
    if (selected_)
        ShowSelected();
    if (overlay_ != nullptr && overlay_->isVisible()) {
        overlay_->SetCodes(OverlayCodes());
        DrawOverlay();
    }
    emit resultsChanged();
}

QString ResponsesPanel::Heading() const {
    return heading_->text();
}

QString ResponsesPanel::TimeText(Micros t) const {
    return QString::number(Seconds(t - source_.Origin()), 'f', 3);
}

void ResponsesPanel::SetSpectrumField(const std::string& key) {
    const int i = spectrumField_->findData(QString::fromStdString(key));
    if (i >= 0)
        spectrumField_->setCurrentIndex(i);
}

std::string ResponsesPanel::SpectrumField() const {
    return spectrumField_->currentData().toString().toStdString();
}

// The spectra are of the selected marker's two windows only: one transform
// each, a few thousand samples at most, so they are taken here rather than
// by the engine's worker.
void ResponsesPanel::ShowSpectra() {
    {
        // The field list follows the plotted keys, the choice kept where it
        // still is one.
        const std::string chosen = SpectrumField();
        const QSignalBlocker block(spectrumField_);
        spectrumField_->clear();
        for (const std::string& key : keys_)
            spectrumField_->addItem(Utf8(FieldLabel(key, captions_)), QString::fromStdString(key));
        const int i = spectrumField_->findData(QString::fromStdString(chosen));
        spectrumField_->setCurrentIndex(std::max(i, 0));
    }
    const std::string key = SpectrumField();
    const Series* series = key.empty() ? nullptr : source_.Find(key);
    if (!selected_ || series == nullptr) {
        spectra_->Show({}, !selected_ ? tr("Select a marker to see its spectra.")
                                      : tr("No field is plotted."));
        return;
    }
    // Once the window has closed (the marker is measured): before, the
    // after-window is still filling, and this would run at every step.
    if (feed_->Find(selected_->t, selected_->text) == nullptr) {
        spectra_->Show({}, tr("Measuring: the spectra show once the window closes."));
        return;
    }
    const Micros t0 = selected_->t;
    std::vector<SpectrumView::Curve> curves;
    const QString run = spectrumRun.isEmpty() ? QString() : spectrumRun + QLatin1Char(' ');
    curves.push_back({run + tr("before"),
                      tuning::AmplitudeSpectrum(SamplesIn(*series, t0 - window_, t0)),
                      QColor(128, 128, 128), true});
    curves.push_back({run + tr("after"),
                      tuning::AmplitudeSpectrum(SamplesIn(*series, t0, t0 + window_)),
                      QColor(31, 119, 180), false});
    if (moreSpectra)
        for (SpectrumView::Curve& c : moreSpectra(*selected_, key, window_))
            curves.push_back(std::move(c));
    spectra_->Show(std::move(curves));
}

void ResponsesPanel::ShowSelected() {
    ShowSpectra();
    tree_->clear();
    if (!selected_) {
        heading_->setText(
            tr("Select a marker (click one on the plots, or Page Up / Page Down) to see what its "
               "command did to each field."));
        return;
    }
    const QString name = qtext::FromBytes(selected_->text);
    const double T = Seconds(window_);
    const tuning::MarkerResult* r = feed_->Find(selected_->t, selected_->text);
    if (r == nullptr) {
        const double left = Seconds(selected_->t + window_ - source_.Now());
        heading_->setText(
            keys_.empty() ? tr("%1: no field is plotted, so nothing is measured.").arg(name)
            : left > 0    ? tr("%1 at %2 s: measuring; its window of %3 s closes in %4 s.")
                             .arg(name, TimeText(selected_->t), Number(T), Number(left))
                       : tr("%1 at %2 s: measuring.").arg(name, TimeText(selected_->t)));
        return;
    }
    heading_->setText(tr("%1 at %2 s, window %3 s").arg(name, TimeText(r->t0), Number(T)));
    const std::size_t count = tuning::MeasureColumns().size();
    for (const std::string& key : keys_) {
        auto* top = new QTreeWidgetItem(tree_, {Utf8(FieldLabel(key, captions_))});
        top->setData(0, Qt::UserRole, QString::fromStdString(key));
        const tuning::SeriesResponse* s = SeriesFor(*r, key);
        if (s == nullptr)
            continue;
        {
            // What the response is, first: which measures it has follows.
            const tuning::ShapeMeasures& shape = s->response.shape;
            QString text = Utf8(tuning::ShapeText(shape.shape, qtext::TranslateUtf8));
            if (!shape.why.Ok() && shape.why.reason != tuning::Reason::Measured)
                text += QStringLiteral(": ") + WhyText(shape.why);
            new QTreeWidgetItem(top, {tr("shape"), text});
        }
        if (s->response.cut)
            new QTreeWidgetItem(
                top,
                {tr("window"), tr("cut by the next marker after %1 s")
                                   .arg(Number(Seconds(s->response.afterEnd - s->response.t0)))});
        for (std::size_t c = 0; c < count; ++c) {
            const std::optional<tuning::Value> v = tuning::MeasureAt(*s, c);
            if (!v)
                continue; // no setpoint of this field is set by the command
            const QString text =
                v->Ok() ? Number(*v->value) : tr("not measurable: %1").arg(WhyText(*v));
            auto* line = new QTreeWidgetItem(top, {ColumnName(c), text});
            if (!v->Ok()) {
                line->setForeground(1, palette().placeholderText());
                line->setToolTip(1, text);
            }
        }
        top->setExpanded(true);
    }
}

// Reads the lines back from the tree, so it gives the displayed text of the selected marker only,
// and nothing while that marker is still measuring.
QStringList ResponsesPanel::MeasureLines(const std::string& key) const {
    QStringList lines;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = tree_->topLevelItem(i);
        if (top->data(0, Qt::UserRole).toString() != QString::fromStdString(key))
            continue;
        for (int j = 0; j < top->childCount(); ++j)
            lines << top->child(j)->text(0) + QStringLiteral(": ") + top->child(j)->text(1);
    }
    return lines;
}

void ResponsesPanel::SetTableColumns(std::vector<std::size_t> columns) {
    // Indices beyond the last measure go first, so that the comparison and the table see valid
    // columns only. The order given is kept.
    std::erase_if(columns, [](std::size_t c) { return c >= tuning::MeasureColumns().size(); });
    if (columns == columns_)
        return;
    columns_ = std::move(columns);
    if (QMenu* menu = columnsButton_->menu()) {
        const QSignalBlocker block(menu);
        for (QAction* a : menu->actions()) {
            // An action's toggled signal leads back into this method with whatever the menu holds
            // at that moment, here a half-updated set of ticks; each action is therefore silenced
            // while its tick is set.
            const QSignalBlocker blockAction(a);
            a->setChecked(std::find(columns_.begin(), columns_.end(), a->data().toULongLong()) !=
                          columns_.end());
        }
    }
    FillTable();
}

void ResponsesPanel::FillTable() {
    table_->setSortingEnabled(false);
    table_->clear();
    table_->setRowCount(0);
    QStringList headers{tr("time (s)"), tr("payload")};
    for (const std::string& key : keys_)
        for (const std::size_t c : columns_)
            headers << QString::fromStdString(key) + ' ' + ColumnName(c);
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    // A heading cut to the column's width is read whole in its tooltip.
    for (int c = 0; c < table_->columnCount(); ++c)
        table_->horizontalHeaderItem(c)->setToolTip(headers[c]);
    tableRows_ = 0;
    if (feed_) {
        const auto& results = feed_->Results();
        const std::size_t shown = std::min(results.size(), std::size_t{kMaxTableRows});
        for (std::size_t i = results.size() - shown; i < results.size(); ++i)
            AppendRow(results[i]);
    }
    UpdateTableTitle();
    table_->setSortingEnabled(true);
    // In time order until the operator sorts by another column.
    if (table_->horizontalHeader()->sortIndicatorSection() >= table_->columnCount())
        table_->sortByColumn(0, Qt::AscendingOrder);
}

void ResponsesPanel::AppendRow(const tuning::MarkerResult& r) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* time = new NumberItem(Seconds(r.t0 - source_.Origin()));
    time->setText(TimeText(r.t0));
    time->setData(kTimeRole, static_cast<qlonglong>(r.t0));
    time->setData(kPayloadRole, QByteArray::fromStdString(r.payload));
    table_->setItem(row, 0, time);
    table_->setItem(row, 1, new QTableWidgetItem(qtext::FromBytes(r.payload)));
    int col = 2;
    for (const std::string& key : keys_) {
        const tuning::SeriesResponse* s = SeriesFor(r, key);
        for (const std::size_t c : columns_) {
            std::optional<tuning::Value> v;
            if (s != nullptr)
                v = tuning::MeasureAt(*s, c);
            auto* item = new NumberItem(v && v->Ok() ? v->value : std::nullopt);
            if (v && !v->Ok())
                item->setToolTip(WhyText(*v));
            table_->setItem(row, col++, item);
        }
    }
    ++tableRows_;
}

void ResponsesPanel::DropRows(Micros oldest) {
    // Rows stand in whatever order the table is sorted by, so a row's age is read from its time
    // cell, not from its position.
    const auto timeOf = [this](int row) {
        return table_->item(row, 0)->data(kTimeRole).toLongLong();
    };
    // From the bottom up, since removing a row shifts those below it. A row exactly at oldest
    // stays.
    for (int row = table_->rowCount() - 1; row >= 0; --row)
        if (timeOf(row) < oldest)
            table_->removeRow(row);
    // Over the limit, the earliest marker goes, one at a time, wherever the sort has put it.
    while (table_->rowCount() > kMaxTableRows) {
        int first = 0;
        for (int row = 1; row < table_->rowCount(); ++row)
            if (timeOf(row) < timeOf(first))
                first = row;
        table_->removeRow(first);
    }
    tableRows_ = static_cast<std::size_t>(table_->rowCount());
    UpdateTableTitle();
}

void ResponsesPanel::UpdateTableTitle() {
    const std::size_t all = feed_ ? feed_->Results().size() : 0;
    // Tab 1 is the table, added second in the constructor. With 3 rows for 5 results the title
    // says so, because the remaining ones are only in the CSV.
    tabs_->setTabText(1,
                      tableRows_ < all
                          ? tr("Table (newest %1 of %2; the CSV has all)").arg(tableRows_).arg(all)
                          : tr("Table"));
}

void ResponsesPanel::ExportCsv(const QString& path) {
    // Takes all the results, not just the rows shown, in time order and with the columns currently
    // chosen.
    const std::string csv = tuning::ResultsCsv(feed_->Results(), keys_, columns_);
    const std::string name = QFile::encodeName(path).toStdString();
    files::OpenedFile file = files::OpenRegularForWriting(name);
    if (!file.fd)
        throw std::runtime_error(
            tr("Cannot write the Responses table: %1").arg(Utf8(file.error)).toStdString());
    std::size_t done = 0;
    while (done < csv.size()) {
        // write may take fewer bytes than offered. Of 10,000 bytes a first call may take 4,096,
        // and the next one then offers the other 5,904. An interrupted call wrote nothing and is
        // repeated.
        const ssize_t n = ::write(file.fd.get(), csv.data() + done, csv.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(tr("Cannot write the Responses table to %1: %2")
                                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                         .toStdString());
        done += static_cast<std::size_t>(n);
    }
}

void ResponsesPanel::ChooseExport() {
    const auto run = [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, tr("Export the Responses table"),
            (folder.isEmpty() ? QDir::homePath() : folder) + QStringLiteral("/responses.csv"),
            tr("CSV files (*.csv)"));
        if (path.isEmpty())
            return;
        // Remembered before the export runs, so the next dialog opens here even if writing fails.
        // A cancelled dialog leaves the folder unchanged.
        folder = QFileInfo(path).absolutePath();
        ExportCsv(path);
    };
    // With a guard set, the guard runs the export, and what ExportCsv throws is not caught here;
    // without one, the message box below reports it.
    if (guard) {
        guard(run);
        return;
    }
    try {
        run();
    } catch (const std::exception& e) {
        QMessageBox::warning(this, tr("Responses"), QString::fromUtf8(e.what()));
    }
}

ResponseOverlayWindow* ResponsesPanel::OpenOverlay() {
    if (overlay_ == nullptr) {
        overlay_ = new ResponseOverlayWindow(source_, this);
        overlay_->paramsAt = [this](Micros t) {
            return paramsAt ? paramsAt(t) : ResponseOverlayWindow::Params{};
        };
        connect(overlay_, &ResponseOverlayWindow::picked, this, [this] { DrawOverlay(); });
        if (onWindow)
            onWindow(overlay_);
    }
    overlay_->OfferRuns(companion_ != nullptr);
    const QStringList codes = OverlayCodes();
    overlay_->SetCodes(codes);
    // With no table selection the first code's markers are what there is to see.
    if (overlay_->Pick().isEmpty() && table_->selectionModel()->selectedRows().isEmpty() &&
        !codes.isEmpty())
        overlay_->SetPick(codes.front());
    overlay_->show();
    overlay_->raise();
    DrawOverlay();
    return overlay_;
}

void ResponsesPanel::SetCaptions(Captions captions) {
    // The table is not refilled, because its headers use the bare keys, not the captions.
    captions_ = captions;
    ShowSelected();
    DrawOverlay();
}

QStringList ResponsesPanel::OverlayCodes() const {
    QStringList codes = CommandCodes(feed_->Results());
    if (companionFeed_ != nullptr)
        for (const QString& code : CommandCodes(companionFeed_->Results()))
            if (!codes.contains(code))
                codes << code;
    codes.sort();
    return codes;
}

void ResponsesPanel::DrawOverlay() {
    if (overlay_ == nullptr)
        return;
    std::vector<tuning::MarkerResult> picked, pickedB;
    const std::vector<tuning::MarkerResult>& resultsB = CompanionResults();
    const QString code = overlay_->Pick();
    if (code.isEmpty()) {
        std::set<int> rows;
        for (const QModelIndex& index : table_->selectionModel()->selectedRows())
            rows.insert(index.row());
        for (const int row : rows) {
            const QTableWidgetItem* time = table_->item(row, 0);
            if (const tuning::MarkerResult* r =
                    feed_->Find(time->data(kTimeRole).toLongLong(),
                                time->data(kPayloadRole).toByteArray().toStdString()))
                picked.push_back(*r);
        }
        std::sort(picked.begin(), picked.end(),
                  [](const auto& a, const auto& b) { return a.t0 < b.t0; });
        // The table holds the source's markers: the companion answers each
        // with its marker of the same command nearest on the source's axis
        // (the earlier of two as near), each once.
        for (const tuning::MarkerResult& a : picked) {
            const tuning::MarkerResult* best = nullptr;
            for (const tuning::MarkerResult& b : resultsB)
                if (b.key == a.key &&
                    (best == nullptr || std::llabs(b.t0 + companionShift_ - a.t0) <
                                            std::llabs(best->t0 + companionShift_ - a.t0)))
                    best = &b;
            if (best != nullptr && std::none_of(pickedB.begin(), pickedB.end(),
                                                [&](const auto& x) { return x.t0 == best->t0; }))
                pickedB.push_back(*best);
        }
    } else {
        const std::string k = code.toStdString();
        for (const tuning::MarkerResult& r : feed_->Results())
            if (r.key == k)
                picked.push_back(r);
        for (const tuning::MarkerResult& r : resultsB)
            if (r.key == k)
                pickedB.push_back(r);
    }
    if (companion_ == nullptr) {
        overlay_->Draw(picked, keys_, captions_);
        return;
    }
    const ResponseOverlayWindow::Runs shown = overlay_->ShownRuns();
    std::vector<ResponseOverlayWindow::Run> runs;
    if (shown != ResponseOverlayWindow::Runs::Second)
        runs.push_back({spectrumRun, &source_, std::move(picked), overlay_->paramsAt});
    if (shown != ResponseOverlayWindow::Runs::First)
        runs.push_back({companionName_, companion_, std::move(pickedB), companionParams_});
    overlay_->Draw(runs, keys_, captions_);
}

void ResponsesPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Nothing is fed while the panel is hidden. The feed remembers how far it has read, so the
    // first tick after showing catches up with what the source still holds.
    timer_->start();
}

void ResponsesPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

} // namespace station::dashboard
