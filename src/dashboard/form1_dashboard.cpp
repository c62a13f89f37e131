// The main window's side of the dashboard: the station menu's entry and
// Ctrl+P open it (and plot the focused numbered field), a right-click on a
// numbered field offers to plot it, to remove it from the plots or to copy
// its value, and --dashboard / --plot open it at start-up. Left clicks,
// typing and Enter in the fields stay exactly as they are.
#include "app/station_options.h"
#include "dashboard/dashboard_window.h"
#include "protocol/field_table.h"
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace {

// The key of a numbered field; fields are in the field table's order.
std::string_view KeyOf(const std::vector<QLineEdit*>& fields, const QWidget* field) {
    const auto it = std::find(fields.begin(), fields.end(), field);
    if (it == fields.end())
        return {};
    return station::FieldTable()[static_cast<std::size_t>(it - fields.begin())].key;
}

QString KeyText(std::string_view key) {
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace

TForm1::DashboardState::~DashboardState() {
    delete window;
}

void TForm1::WireDashboard() {
    QAction* open = StationAction("dashboard");
    connect(open, &QAction::triggered, this, [this] {
        Guard([this] { OpenDashboard(KeyOf(fields_, QApplication::focusWidget())); });
    });
    open->setEnabled(true);
    // The fields' own edit menus give way to the field's actions; a
    // right-click changes neither the text nor what keys do.
    for (QLineEdit* field : fields_) {
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(field, &QWidget::customContextMenuRequested, this,
                [this, field](const QPoint& pos) { Guard([&] { ShowFieldMenu(field, pos); }); });
    }
}

void TForm1::ShowFieldMenu(QLineEdit* field, const QPoint& pos) {
    const std::string key(KeyOf(fields_, field));
    const bool plotted = dashboard_.window != nullptr && dashboard_.window->IsPlotted(KeyText(key));
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("FieldMenu"));
    QAction* plot =
        menu.addAction(plotted ? QStringLiteral("Remove from plot") : QStringLiteral("Plot"));
    plot->setObjectName(plotted ? QStringLiteral("ActionUnplot") : QStringLiteral("ActionPlot"));
    QAction* copy = menu.addAction(QStringLiteral("Copy the value"));
    copy->setObjectName(QStringLiteral("ActionCopyValue"));
    QAction* chosen = menu.exec(field->mapToGlobal(pos));
    if (chosen == plot)
        PlotField(key, !plotted);
    else if (chosen == copy)
        QGuiApplication::clipboard()->setText(field->text());
}

DashboardWindow& TForm1::MakeDashboard() {
    if (dashboard_.window == nullptr) {
        station::dashboard::Feed& feed = dashboard_.feed;
        feed.SetReconnectQuery(
            [](void* form) {
                return static_cast<TForm1*>(form)->StationAction("auto-reconnect")->isChecked();
            },
            this);
        feed.Attach(tap_);
        if (LinkIsOpen())
            feed.Link().Connected(tap_.Now(),
                                  TCPClient.Host + ":" + std::to_string(TCPClient.Port));
        dashboard_.window = new DashboardWindow(*this, feed, this);
    }
    return *dashboard_.window;
}

void TForm1::OpenDashboard(std::string_view key) {
    DashboardWindow& window = MakeDashboard();
    if (!key.empty())
        window.AddField(KeyText(key));
    window.show();
    window.raise();
    window.activateWindow();
}

void TForm1::PlotField(std::string_view key, bool plot) {
    if (plot)
        OpenDashboard(key);
    else if (dashboard_.window != nullptr)
        dashboard_.window->RemoveField(KeyText(key));
}

void TForm1::ApplyDashboardOptions(const station::app::StationOptions& options) {
    if (!options.dashboard && options.plotKeys.isEmpty())
        return;
    // Made now, so that it sees a --connect from its first line; shown with
    // this window, which keeps the focus.
    DashboardWindow& window = MakeDashboard();
    if (!options.plotKeys.isEmpty())
        window.SetPlotted(options.plotKeys);
    QTimer::singleShot(0, this, [this] {
        Guard([this] {
            dashboard_.window->setAttribute(Qt::WA_ShowWithoutActivating, true);
            dashboard_.window->show();
            dashboard_.window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        });
    });
}
