// The main window's added inputs: the actions of the station menu with their
// shortcuts (one table, app/station_actions.h), the menu itself on a
// right-click on the window's background, Esc as Stop in every station
// window, and the start-up options.
#include "app/station_actions.h"
#include "app/station_options.h"
#include "ccd/ccd_history_feature.h"
#include "dashboard/dashboard_feature.h"
#include "live/live_feature.h"
#include "params/params_feature.h"
#include "review/review_feature.h"
#include "session/recording_feature.h"
#include "settings/station_settings.h"
#include "ui/bytes_text.h"
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

namespace {

const QString kStopActionName = QStringLiteral("Action_stop");

// Keeps Esc from being claimed by the control that has the focus in a window
// with the Stop action: a text box, a list or an editor may ask for Esc
// first (a ShortcutOverride), which would keep the window's shortcut from
// firing. Windows without the action (dialogs, message boxes, menus) keep
// their own Esc.
class EscapeForStop : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape ||
            (key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window()->findChild<QAction*>(
                                     kStopActionName, Qt::FindDirectChildrenOnly) == nullptr)
            return false;
        event->ignore();
        return true;
    }
};

} // namespace

void TForm1::CreateStationActions() {
    for (const station::app::StationActionSpec& spec : station::app::kStationActions) {
        auto* action =
            new QAction(QCoreApplication::translate("StationMenu", spec.text.data()), this);
        action->setObjectName(QStringLiteral("Action_") +
                              QString::fromLatin1(spec.id.data(), spec.id.size()));
        action->setCheckable(spec.checkable);
        if (!spec.shortcut.empty()) {
            action->setShortcut(
                QKeySequence(QString::fromLatin1(spec.shortcut.data(), spec.shortcut.size())));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // Disabled until the feature behind it connects to it.
        action->setEnabled(false);
        addAction(action);
        app_.actions.push_back(action);
    }
    WireStop(StationAction("stop"));
    // Captions: the specified Chinese unless the operator asks for English;
    // the choice is saved only when the operator changes it.
    QAction* captions = StationAction("captions");
    connect(captions, &QAction::triggered, this, [this](bool english) {
        ShowEnglishCaptions(english);
        SaveSetting(QLatin1String(station::settings::kCaptionsKey),
                    QString::fromUtf8(english ? station::settings::kCaptionsEnglish
                                              : station::settings::kCaptionsChinese));
    });
    captions->setEnabled(true);
    qApp->installEventFilter(new EscapeForStop(this));
    // Not an entry of the menu: it opens the menu, at the focused control
    // (or the window's middle when no control of it has the focus).
    auto* openMenu = new QAction(this);
    openMenu->setObjectName(QStringLiteral("StationMenuKey"));
    QList<QKeySequence> keys;
    for (const std::string_view key : station::app::kStationMenuKeys)
        keys << QKeySequence(QString::fromLatin1(key.data(), key.size()));
    openMenu->setShortcuts(keys);
    openMenu->setShortcutContext(Qt::WindowShortcut);
    addAction(openMenu);
    connect(openMenu, &QAction::triggered, this, [this] {
        QWidget* focused = QApplication::focusWidget();
        const QPoint at = focused != nullptr && focused->window() == this
                              ? focused->mapToGlobal(QPoint(0, focused->height()))
                              : mapToGlobal(rect().center());
        ShowStationMenu(at);
    });
}

void TForm1::WireStop(QAction* stop) {
    // The same click as 停止G, logged as it is.
    connect(stop, &QAction::triggered, this, [this] { Guard([this] { BtnStopClick(BtnStop); }); });
    stop->setEnabled(true);
}

QAction* TForm1::InstallStopShortcut(QWidget* window) {
    if (auto* stop = window->findChild<QAction*>(kStopActionName, Qt::FindDirectChildrenOnly))
        return stop;
    const station::app::StationActionSpec& spec = *station::app::FindStationAction("stop");
    auto* stop = new QAction(QCoreApplication::translate("StationMenu", spec.text.data()), window);
    stop->setObjectName(kStopActionName);
    stop->setShortcut(
        QKeySequence(QString::fromLatin1(spec.shortcut.data(), spec.shortcut.size())));
    stop->setShortcutContext(Qt::WindowShortcut);
    window->addAction(stop);
    WireStop(stop);
    return stop;
}

QAction* TForm1::StationAction(std::string_view id) const {
    for (std::size_t i = 0; i < station::app::kStationActions.size(); ++i)
        if (station::app::kStationActions[i].id == id)
            return app_.actions[i];
    throw std::logic_error("no station action " + std::string(id));
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    // The background only (a label is background): the text boxes keep their
    // own menus, and the pad and the buttons take right-clicks for themselves.
    QWidget* under = childAt(event->pos());
    if (under != nullptr && qobject_cast<QLabel*>(under) == nullptr) {
        event->ignore();
        return;
    }
    ShowStationMenu(event->globalPos());
}

void TForm1::ShowStationMenu(const QPoint& at) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("StationMenu"));
    for (QAction* action : app_.actions)
        menu.addAction(action);
    menu.exec(at);
}

void TForm1::ApplyStartOptions(const station::app::StationOptions& options) {
    // The added features' settings; a file that cannot be read is a notice,
    // and every feature keeps its default.
    const auto settings = station::settings::OpenSettings();
    const QString problem = station::settings::SettingsProblem(*settings);
    if (!problem.isEmpty())
        Notices().Post("settings", problem.toStdString());
    const bool readable = problem.isEmpty();
    if (options.autoReconnect ||
        (readable && settings->value(QLatin1String(station::settings::kAutoReconnectKey)).toBool()))
        StationAction("auto-reconnect")->setChecked(true);
    if (readable && settings->value(QLatin1String(station::settings::kCaptionsKey)).toString() ==
                        QString::fromUtf8(station::settings::kCaptionsEnglish)) {
        StationAction("captions")->setChecked(true);
        ShowEnglishCaptions(true);
    }
    if (options.host)
        EditIP->setText(*options.host);
    if (options.port)
        EditPort->setText(*options.port);
    {
        station::live::LiveConfig live{options.livePort, options.liveBind.value_or(QString()),
                                       options.mqtt.value_or(QString()),
                                       options.mqttRobot.value_or(QString())};
        if (readable)
            live = station::live::WithSettings(
                live, [&](const char* key) { return settings->value(QLatin1String(key)); });
        // With neither on, nothing listens, connects or subscribes.
        if (live.port || !live.mqtt.isEmpty())
            live_ =
                std::make_unique<station::live::LiveFeature>(tap_, notices_, live, EditIP->text());
    }
    // Before the connect below, so that the recording holds the link's row.
    if (options.recordFile)
        Guard([&] { recording_->Start(QFile::encodeName(*options.recordFile).toStdString()); });
    dashboard_->ApplyOptions(options);
    review_->ApplyOptions(options);
    if (options.ccdHistory)
        QTimer::singleShot(0, this, [this] { Guard([this] { ccdHistory_->Open(); }); });
    if (options.connect) {
        // Once the window is shown, exactly as the reconnect button does.
        QTimer::singleShot(0, this, [this] { Guard([this] { BtnReconnectClick(BtnReconnect); }); });
    }
    if (options.paramsFile)
        QTimer::singleShot(
            0, this, [this, path = *options.paramsFile] { Guard([&] { params_->Open(path); }); });
}
