#include "params/params_window.h"

#include "app/station_context.h"
#include "notice/notice_channel.h"
#include "params/param_fields.h"
#include "params/robot_set.h"
#include "settings/station_settings.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace params = station::params;

namespace {

constexpr const char* kGeometryKey = "params/window-geometry";
// Link changes and new reports are noticed by polling, so either can show up to about a fifth of a
// second late.
constexpr int kLinkWatchMs = 200;
const QColor kMarked(255, 236, 179);
// A field whose text is not what the robot reports.
const QColor kNotRun(255, 205, 210);

// An absent text shows as a dash and an empty one as nothing, so the two can be told apart.
QString Text(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QStringLiteral("—");
}

// A text as the tooltip shows it: quoted, so that blanks around it show.
QString Quoted(const std::optional<std::string>& text) {
    return text ? QStringLiteral("“%1”").arg(QString::fromStdString(*text))
                : QCoreApplication::translate("ParamsWindow", "not in this set");
}

// The texts of all editable fields, as the station shows them.
params::ParamSet FieldTexts(const station::app::StationContext& station) {
    params::ParamSet set;
    for (const params::ParamField& f : params::EditableFields())
        set.emplace(f.key, station.fields.FieldText(f.key).toStdString());
    return set;
}

// Sets each field of `texts`, in key order; with `send`, each is then
// entered as the operator enters it (the same frame, the same log line).
void ApplyTexts(const station::app::StationContext& station, const params::ParamSet& texts,
                bool send) {
    for (const auto& [key, text] : texts) {
        if (params::FindEditable(key) == nullptr ||
            !station.fields.SetFieldText(key, QString::fromStdString(text)))
            continue;
        if (send)
            station.fields.EnterField(key);
    }
}

} // namespace

ParamsWindow::ParamsWindow(const station::app::StationContext& context,
                           const params::LatestReports& reports)
    : QMainWindow(&context.shell.MainWindow(), Qt::Window), station_(context), reports_(reports) {
    setObjectName(QStringLiteral("ParamsWindow"));
    setWindowTitle(tr("Parameter set"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* tools = addToolBar(tr("Parameter sets"));
    tools->setObjectName(QStringLiteral("ParamsToolBar"));
    tools->setMovable(false);
    for (const char* id : {"params-open", "params-save", "params-robot", "params-robot-save"})
        tools->addAction(station_.shell.StationAction(id));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    Source = new QLabel(central);
    Source->setObjectName(QStringLiteral("ParamsSource"));
    Source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Source->setWordWrap(true);
    layout->addWidget(Source);

    Warnings = new QListWidget(central);
    Warnings->setObjectName(QStringLiteral("ParamsWarnings"));
    Warnings->hide();
    layout->addWidget(Warnings);

    layout->addWidget(MakeTable(central), 1);
    layout->addLayout(MakeButtons(central));
    setCentralWidget(central);

    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("ParamsSummary"));
    statusBar()->addPermanentWidget(Summary, 1);

    // Esc is Stop here too: the same click as 停止G, whatever has the focus.
    station_.shell.InstallStopShortcut(this);

    FollowStation();

    linkWatch_ = new QTimer(this);
    linkWatch_->setInterval(kLinkWatchMs);
    connect(linkWatch_, &QTimer::timeout, this, [this] {
        FollowReports();
        UpdateState();
    });

    resize(820, 760);
    restoreGeometry(station::settings::OpenSettings()->value(kGeometryKey).toByteArray());
}

QTableWidget* ParamsWindow::MakeTable(QWidget* central) {
    Table = new QTableWidget(0, kColumns, central);
    Table->setObjectName(QStringLiteral("ParamsTable"));
    Table->setHorizontalHeaderLabels({tr("Field (tick to fill or send)"), tr("Key"), tr("Code"),
                                      tr("Current text"), QString(), tr("The robot reports")});
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setSectionResizeMode(kField, QHeaderView::ResizeToContents);
    Table->horizontalHeader()->setSectionResizeMode(kKey, QHeaderView::ResizeToContents);
    Table->horizontalHeader()->setSectionResizeMode(kCode, QHeaderView::ResizeToContents);
    Table->horizontalHeader()->setSectionResizeMode(kCurrent, QHeaderView::Stretch);
    Table->horizontalHeader()->setSectionResizeMode(kOther, QHeaderView::Stretch);
    Table->horizontalHeader()->setSectionResizeMode(kRobot, QHeaderView::Stretch);
    connect(Table, &QTableWidget::itemChanged, this, [this] { UpdateState(); });
    return Table;
}

QHBoxLayout* ParamsWindow::MakeButtons(QWidget* central) {
    auto* buttons = new QHBoxLayout;
    BtnFill = new QPushButton(tr("Fill the ticked fields"), central);
    BtnFill->setObjectName(QStringLiteral("BtnFill"));
    BtnFill->setToolTip(tr("Set the ticked fields' texts; nothing is sent"));
    BtnSend = new QPushButton(tr("Send the ticked fields"), central);
    BtnSend->setObjectName(QStringLiteral("BtnSend"));
    BtnSend->setToolTip(tr("Set and enter each ticked field, as Enter in the field does"));
    BtnCancel = new QPushButton(tr("Cancel"), central);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    for (QPushButton* b : {BtnFill, BtnSend, BtnCancel})
        b->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(BtnFill);
    buttons->addWidget(BtnSend);
    buttons->addWidget(BtnCancel);
    connect(BtnFill, &QPushButton::clicked, this, &ParamsWindow::FillClick);
    connect(BtnSend, &QPushButton::clicked, this, &ParamsWindow::SendClick);
    connect(BtnCancel, &QPushButton::clicked, this, &ParamsWindow::close);
    return buttons;
}

void ParamsWindow::FollowStation() {
    // The fields' captions and current texts follow the main window's.
    station_.shell.WatchCaptions(this, [this](bool) {
        for (int row = 0; row < Table->rowCount() && std::size_t(row) < rows_.size(); ++row)
            if (QTableWidgetItem* field = Table->item(row, kField))
                field->setText(Caption(*rows_[std::size_t(row)].field));
    });
    station_.fields.WatchFields(this, [this](std::string_view key) {
        if (params::FindEditable(key) == nullptr)
            return;
        if (const int row = RowOf(key); row >= 0) {
            rows_[std::size_t(row)].current = station_.fields.FieldText(key).toStdString();
            ShowRow(row);
            UpdateState();
        }
    });
}

QString ParamsWindow::Caption(const params::ParamField& field) const {
    // The fields are named as the main window names them.
    return QString::fromStdString(station_.shell.EnglishCaptions() ? field.captionEn
                                                                   : field.caption);
}

void ParamsWindow::Compare(const params::ParamSet& other, const QString& source,
                           const QString& heading, const QStringList& warnings) {
    other_ = other;
    rows_ = params::CompareSets(FieldTexts(station_), other_);
    Source->setText(source);
    setWindowTitle(tr("Parameter set — %1").arg(heading));
    Warnings->clear();
    Warnings->addItems(warnings);
    Warnings->setVisible(!warnings.isEmpty());
    if (!warnings.isEmpty()) {
        // As tall as five lines at most; a longer list scrolls.
        const int lines = std::min<int>(static_cast<int>(warnings.size()), 5);
        Warnings->setFixedHeight(lines * Warnings->sizeHintForRow(0) + 2 * Warnings->frameWidth() +
                                 4);
    }
    Table->horizontalHeaderItem(kOther)->setText(heading);

    const QSignalBlocker quiet(Table);
    Table->setRowCount(static_cast<int>(rows_.size()));
    for (int row = 0; row < Table->rowCount(); ++row) {
        const params::ParamRow& r = rows_[std::size_t(row)];
        for (int column = 0; column < kColumns; ++column)
            Table->setItem(row, column, new QTableWidgetItem);
        QTableWidgetItem* field = Table->item(row, kField);
        field->setText(Caption(*r.field));
        Table->item(row, kKey)->setText(QString::fromStdString(r.field->key));
        Table->item(row, kCode)->setText(QString::fromStdString(r.field->code));
        if (r.other) {
            field->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // A setpoint moves the robot: it is sent only when ticked by hand.
            const bool tick = r.changed && !params::IsMotionSetpoint(r.field->key);
            field->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
            if (params::IsMotionSetpoint(r.field->key))
                field->setToolTip(
                    tr("A motion setpoint: sending it sets the robot moving, so it is never "
                       "ticked for you"));
        } else {
            field->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        ShowRow(row);
    }
    UpdateState();
}

// Gives the compared set's text for each ticked field. It comes from rows_ and not from the table
// cell, where an absent text is a dash. The loop is bounded by the table, so rows_ must never be
// shorter than it.
params::ParamSet ParamsWindow::Ticked() const {
    params::ParamSet ticked;
    for (int row = 0; row < Table->rowCount(); ++row) {
        const params::ParamRow& r = rows_[std::size_t(row)];
        if (r.other && Table->item(row, kField)->checkState() == Qt::Checked)
            ticked.emplace(r.field->key, *r.other);
    }
    return ticked;
}

bool ParamsWindow::IsMarked(std::string_view key) const {
    const int row = RowOf(key);
    return row >= 0 && rows_[std::size_t(row)].changed;
}

// A field the robot has not reported does not count as differing. Where there is a report,
// MatchesReport decides instead of a plain comparison, and an absent current text is taken as
// empty.
bool ParamsWindow::DiffersFromRobot(std::string_view key) const {
    const int row = RowOf(key);
    if (row < 0)
        return false;
    const params::ParamRow& r = rows_[std::size_t(row)];
    const auto it = reports_.Values().find(r.field->key);
    return it != reports_.Values().end() &&
           !params::MatchesReport(r.current.value_or(""), it->second);
}

void ParamsWindow::FollowReports() {
    if (reports_.Changes() == reportsShown_)
        return;
    for (int row = 0; row < Table->rowCount(); ++row)
        ShowRow(row);
}

void ParamsWindow::FillClick() {
    station_.shell.Guard([this] {
        const params::ParamSet ticked = Ticked();
        ApplyTexts(station_, ticked, false);
        statusBar()->showMessage(tr("Filled %1 fields; nothing sent").arg(ticked.size()));
    });
}

void ParamsWindow::SendClick() {
    station_.shell.Guard([this] {
        // The button may be a poll behind the link.
        if (!station_.link.LinkIsOpen())
            return UpdateState();
        const params::ParamSet ticked = Ticked();
        ApplyTexts(station_, ticked, true);
        statusBar()->showMessage(tr("Sent %1 fields").arg(ticked.size()));
    });
}

void ParamsWindow::closeEvent(QCloseEvent* event) {
    // Stored at each close; the constructor reads it back when the window is next created.
    station::settings::SaveSetting(QString::fromLatin1(kGeometryKey), saveGeometry());
    QMainWindow::closeEvent(event);
}

void ParamsWindow::showEvent(QShowEvent* event) {
    linkWatch_->start();
    // No polling took place while the window was hidden, so the link may have changed; this
    // corrects the buttons without waiting for the first tick.
    UpdateState();
    QMainWindow::showEvent(event);
}

void ParamsWindow::hideEvent(QHideEvent* event) {
    linkWatch_->stop();
    QMainWindow::hideEvent(event);
}

// The result serves as an index into both rows_ and the table, which holds because Compare fills
// the table in the order of rows_. Sorting the table would break it. A key without a row gives -1,
// which callers must test.
int ParamsWindow::RowOf(std::string_view key) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].field->key == key)
            return static_cast<int>(i);
    return -1;
}

void ParamsWindow::ShowRow(int row) {
    params::ParamRow& r = rows_[std::size_t(row)];
    // Worked out again, because the current text may have been edited since CompareSets set the
    // mark.
    r.changed = r.other.has_value() && r.current != r.other;
    // Inside Compare the signals are already blocked. QSignalBlocker restores the state it found,
    // so they stay blocked there when this one ends.
    const QSignalBlocker quiet(Table);
    Table->item(row, kCurrent)->setText(Text(r.current));
    Table->item(row, kCurrent)->setToolTip(Quoted(r.current));
    Table->item(row, kOther)->setText(Text(r.other));
    Table->item(row, kOther)->setToolTip(Quoted(r.other));
    const auto report = reports_.Values().find(r.field->key);
    const bool notRun = DiffersFromRobot(r.field->key);
    QTableWidgetItem* robot = Table->item(row, kRobot);
    robot->setText(report == reports_.Values().end() ? QStringLiteral("—")
                                                     : QString::fromStdString(report->second));
    robot->setToolTip(report == reports_.Values().end() ? tr("not reported since the link opened")
                      : notRun ? tr("the field shows “%1”; the robot runs “%2”")
                                     .arg(Text(r.current), QString::fromStdString(report->second))
                               : tr("the robot runs what the field shows"));
    reportsShown_ = reports_.Changes();
    // Every cell is repainted, marked or not, so a row that no longer differs loses its bold font
    // and colour. This has to precede the robot's colour, which it would otherwise wipe out.
    for (int column = 0; column < kColumns; ++column) {
        QTableWidgetItem* item = Table->item(row, column);
        QFont font = item->font();
        font.setBold(r.changed);
        item->setFont(font);
        item->setBackground(r.changed ? QBrush(kMarked) : QBrush());
    }
    // Over the row's own mark: the cells that disagree with the robot.
    if (notRun) {
        Table->item(row, kCurrent)->setBackground(QBrush(kNotRun));
        robot->setBackground(QBrush(kNotRun));
    }
    Table->viewport()->update();
}

void ParamsWindow::UpdateState() {
    int differ = 0;
    int notRun = 0;
    for (const params::ParamRow& r : rows_) {
        differ += r.changed ? 1 : 0;
        notRun += DiffersFromRobot(r.field->key) ? 1 : 0;
    }
    const std::size_t ticked = Ticked().size();
    const bool open = station_.link.LinkIsOpen();
    BtnFill->setEnabled(ticked > 0);
    BtnSend->setEnabled(open && ticked > 0);
    Summary->setText(tr("%1 of %2 fields differ, %3 ticked; %4 not what the robot reports. %5")
                         .arg(differ)
                         .arg(rows_.size())
                         .arg(ticked)
                         .arg(notRun)
                         .arg(open ? tr("Link open.") : tr("Link closed: sending is disabled.")));
}
