/*
 * Builds the tool bar and the checkable field list, and turns their signals into the on*
 * callbacks, each tested first because calling an empty std::function throws. Each list item
 * carries its key in Qt::UserRole; that key, not the visible label, is what goes out and what is
 * looked up, so captions can change freely. Changes made by code are kept apart from the
 * operator's in two ways: signal blockers for Pause and for Restore, and syncingList_ for the
 * list.
 */
#include "dashboard/dashboard_window_tools.h"

#include "dashboard/field_label.h"
#include "protocol/field_table.h"

#include <QAction>
#include <QDockWidget>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace station::dashboard {

namespace {

// Passes the length along, so the text is not cut at a zero byte as it would be when read as a C
// string.
QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

DashboardTools::DashboardTools(QMainWindow& window) {
    CreateBar(window);
    CreateFieldList(window);
}

void DashboardTools::CreateBar(QMainWindow& window) {
    bar_ = window.addToolBar(tr("Dashboard"));
    bar_->setObjectName(QStringLiteral("DashboardTools"));
    bar_->setMovable(false);

    pause_ = bar_->addAction(tr("Pause"));
    pause_->setObjectName(QStringLiteral("ActionPause"));
    pause_->setCheckable(true);
    pause_->setShortcut(QKeySequence(Qt::Key_Space));
    pause_->setToolTip(tr("Freeze the view (Space); data keeps arriving"));
    // The action has already flipped its check mark when this runs. The caption follows only when
    // ShowPaused is called.
    QObject::connect(pause_, &QAction::toggled, &window, [this](bool on) {
        if (onPause)
            onPause(on);
    });

    // Kept because an action can only be inserted before another action; what goes in before this
    // separator lands beside Pause.
    markerPlace_ = bar_->addSeparator();
    QAction* overlay = bar_->addAction(tr("Overlay"));
    overlay->setObjectName(QStringLiteral("ActionOverlay"));
    overlay->setToolTip(tr("Plot the fields selected in the list in one row"));
    QObject::connect(overlay, &QAction::triggered, &window, [this] {
        // The selected rows count here, not the checked ones, so a field that is not plotted yet
        // can be passed on too. With nothing selected the list of keys is empty.
        if (onOverlay)
            onOverlay(SelectedKeys());
    });
    QAction* separate = bar_->addAction(tr("Separate"));
    separate->setObjectName(QStringLiteral("ActionSeparate"));
    separate->setToolTip(tr("Give the selected fields a row each"));
    QObject::connect(separate, &QAction::triggered, &window, [this] {
        if (onSeparate)
            onSeparate(SelectedKeys());
    });

    bar_->addSeparator();
    bar_->addWidget(new QLabel(tr(" View "), bar_));
    viewSpin_ = new QSpinBox(bar_);
    viewSpin_->setObjectName(QStringLiteral("ViewSeconds"));
    // The range also clamps values set by code: SetViewSeconds(900) gives 600 and
    // SetViewSeconds(0) gives 1.
    viewSpin_->setRange(1, 600);
    viewSpin_->setSuffix(tr(" s"));
    // Set before the connection is made, so the default is not reported; the window has to read it
    // through ViewSeconds().
    viewSpin_->setValue(kDefaultViewSeconds);
    viewSpin_->setToolTip(tr("How many seconds the live view shows"));
    bar_->addWidget(viewSpin_);
    QObject::connect(viewSpin_, &QSpinBox::valueChanged, &window, [this](int s) {
        if (onViewSeconds)
            onViewSeconds(s);
    });
    bar_->addWidget(new QLabel(tr(" History "), bar_));
    historySpin_ = new QSpinBox(bar_);
    historySpin_->setObjectName(QStringLiteral("HistoryMinutes"));
    historySpin_->setRange(1, 60);
    historySpin_->setSuffix(tr(" min"));
    historySpin_->setValue(kDefaultHistoryMinutes);
    historySpin_->setToolTip(tr("How long each plotted field's history is kept"));
    bar_->addWidget(historySpin_);
    QObject::connect(historySpin_, &QSpinBox::valueChanged, &window, [this](int m) {
        if (onHistoryMinutes)
            onHistoryMinutes(m);
    });
    bar_->addSeparator();
}

void DashboardTools::CreateFieldList(QMainWindow& window) {
    auto* dock = new QDockWidget(tr("Fields"), &window);
    dock->setObjectName(QStringLiteral("FieldsDock"));
    // Movable alone leaves out closing and floating, so the operator cannot lose the list.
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
    // Sorted as text. The rows keep this order, since nothing later sorts the list again.
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        // Giving the list as parent appends the item and hands its ownership to the list.
        auto* item = new QListWidgetItem(Utf8(FieldLabel(key)), fieldList_);
        item->setData(Qt::UserRole, QString::fromStdString(key));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so it is set even for an
        // unplotted field. The connection below comes later, so none of these calls is reported.
        item->setCheckState(Qt::Unchecked);
    }
    column->addWidget(fieldList_, 1);
    panel->setMinimumWidth(190);
    dock->setWidget(panel);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);

    QObject::connect(filter_, &QLineEdit::textChanged, &window, [this] { Filter(); });
    // itemChanged fires for a new text as well as for a tick, hence the flag that the loops in
    // SetCaptions and ShowPlotted raise.
    QObject::connect(fieldList_, &QListWidget::itemChanged, &window, [this](QListWidgetItem* item) {
        if (syncingList_ || !onChecked)
            return;
        onChecked(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
}

void DashboardTools::SetCaptions(Captions captions) {
    // A new text is an item change, not the operator's tick.
    const bool syncing = std::exchange(syncingList_, true);
    for (int i = 0; i < fieldList_->count(); ++i) {
        QListWidgetItem* item = fieldList_->item(i);
        item->setText(
            Utf8(FieldLabel(item->data(Qt::UserRole).toString().toStdString(), captions)));
    }
    // Puts back the value found on entry rather than false, so a caller that had already raised
    // the flag keeps its guard.
    syncingList_ = syncing;
    // The filter matches the visible label, so a row may start or stop matching once its caption
    // changes.
    Filter();
}

void DashboardTools::Filter() {
    const QString text = filter_->text().trimmed();
    for (int i = 0; i < fieldList_->count(); ++i) {
        QListWidgetItem* item = fieldList_->item(i);
        // An empty filter is contained in every label, so clearing it brings all rows back. Hiding
        // a row leaves its check mark alone.
        item->setHidden(!item->text().contains(text, Qt::CaseInsensitive));
    }
}

QStringList DashboardTools::SelectedKeys() const {
    QStringList keys;
    for (QListWidgetItem* item : fieldList_->selectedItems())
        keys << item->data(Qt::UserRole).toString();
    return keys;
}

// The blocker covers the check mark only, so that onPause is not called again for an outcome the
// window is showing. It ends before the caption is set, which lets the action's change signal
// reach the button on the bar.
void DashboardTools::ShowPaused(bool paused) {
    {
        const QSignalBlocker block(pause_);
        pause_->setChecked(paused);
    }
    pause_->setText(paused ? tr("Resume") : tr("Pause"));
}

void DashboardTools::ShowPlotted(const PlotLayout& layout) {
    // Without the flag, each check mark that differs from the layout would call onChecked, as if
    // the operator had ticked it, while the loop is still running.
    syncingList_ = true;
    for (int i = 0; i < fieldList_->count(); ++i) {
        QListWidgetItem* item = fieldList_->item(i);
        const bool plotted = layout.Contains(item->data(Qt::UserRole).toString().toStdString());
        item->setCheckState(plotted ? Qt::Checked : Qt::Unchecked);
    }
    syncingList_ = false;
}

int DashboardTools::ViewSeconds() const {
    return viewSpin_->value();
}

// Reported through onViewSeconds only if the value really changes: at 30, setting 30 tells
// nothing, and setting 45 tells 45.
void DashboardTools::SetViewSeconds(int seconds) {
    viewSpin_->setValue(seconds);
}

int DashboardTools::HistoryMinutes() const {
    return historySpin_->value();
}

void DashboardTools::SetHistoryMinutes(int minutes) {
    historySpin_->setValue(minutes);
}

// Values outside the spin boxes' ranges are clamped here too, and silently. The caller has to read
// back ViewSeconds() and HistoryMinutes() to learn what took effect: 0 and 90 become 1 and 60.
void DashboardTools::Restore(int viewSeconds, int historyMinutes) {
    const QSignalBlocker blockView(viewSpin_);
    const QSignalBlocker blockHistory(historySpin_);
    viewSpin_->setValue(viewSeconds);
    historySpin_->setValue(historyMinutes);
}

} // namespace station::dashboard
