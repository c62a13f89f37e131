#include "stand_in_station.h"

#include "app/station_actions.h"
#include "commands/command_core.h"
#include "placement/window_placement.h"
#include "protocol/field_table.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

const QString kStopActionName = QStringLiteral("Action_stop");

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The key of a numbered field ("Edit31" -> "31").
std::string KeyOf(const QLineEdit* field) {
    return field->objectName().mid(4).toStdString();
}

// The error display's rule: a full stop after a message that does not end
// in one (nor in a character below it).
QString WithFullStop(const QString& message) {
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

} // namespace

StandInStation::StandInStation() : window_(std::make_unique<QWidget>()) {
    window_->setObjectName(QStringLiteral("StandInStation"));
    window_->setWindowTitle(QStringLiteral("stand-in station"));
    window_->resize(800, 600);
    notices_.AddSink([this](std::string_view, std::string_view text) {
        log_ << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    });

    for (const station::protocol::FieldSpec& spec : station::protocol::FieldTable()) {
        auto* field = new QLineEdit(window_.get());
        field->setObjectName(QStringLiteral("Edit") + QString::fromLatin1(spec.key));
        field->setReadOnly(spec.readOnly);
        field->setGeometry(spec.x, spec.y, station::protocol::kFieldWidth,
                           station::protocol::kFieldHeight);
        // The field's menu in place of the edit menu, as the main window has.
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(
            field, &QWidget::customContextMenuRequested, window_.get(),
            [this, field](const QPoint& pos) { Guard([&] { ShowFieldMenu(field, pos); }); });
        fields_.emplace(spec.key, field);
    }
    address_ = new QLineEdit(QStringLiteral("127.0.0.1"), window_.get());
    address_->setObjectName(QStringLiteral("EditIP"));
    address_->setGeometry(10, 560, 120, 20);
    port_ = new QLineEdit(QStringLiteral("4000"), window_.get());
    port_->setObjectName(QStringLiteral("EditPort"));
    port_->setGeometry(140, 560, 60, 20);

    for (const station::app::StationActionSpec& spec : station::app::kStationActions) {
        auto* action = new QAction(QCoreApplication::translate("StationMenu", spec.text.data()),
                                   window_.get());
        action->setObjectName(QStringLiteral("Action_") + Latin1(spec.id));
        action->setCheckable(spec.checkable);
        if (!spec.shortcut.empty()) {
            action->setShortcut(QKeySequence(Latin1(spec.shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // Disabled until the feature behind it connects to it.
        action->setEnabled(false);
        window_->addAction(action);
        actions_.push_back(action);
    }
    QAction* stop = StationAction("stop");
    QObject::connect(stop, &QAction::triggered, window_.get(), [this] { ClickStop(); });
    stop->setEnabled(true);
    QAction* captions = StationAction("captions");
    QObject::connect(captions, &QAction::triggered, window_.get(),
                     [this](bool english) { SetEnglishCaptions(english); });
    captions->setEnabled(true);
}

StandInStation::~StandInStation() {
    recorder_.Stop();
}

station::app::StationContext StandInStation::Context() {
    return {*this, *this, *this, tap_, notices_, time_, recorder_, settings_};
}

QLineEdit* StandInStation::Field(std::string_view key) const {
    const auto it = fields_.find(key);
    return it == fields_.end() ? nullptr : it->second;
}

void StandInStation::OpenLink(const std::string& peer) {
    if (LinkIsOpen())
        CloseLink();
    peer_ = peer;
    tap_.Connected(peer_);
}

void StandInStation::CloseLink(const std::string& reason) {
    if (!LinkIsOpen())
        return;
    peer_.clear();
    tap_.Closed(reason);
}

bool StandInStation::Receive(std::string_view payload) {
    if (payload.size() < 3 || payload[2] != '/')
        return false;
    const std::string_view key = payload.substr(0, 2), value = payload.substr(3);
    tap_.Received(key, value);
    if (QLineEdit* field = Field(key))
        field->setText(QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
    else
        log_ << QStringLiteral("receive: ") + Latin1(payload);
    return true;
}

bool StandInStation::Receive(const QStringList& payloads) {
    bool all = true;
    for (const QString& p : payloads)
        all = Receive(p.toLatin1().toStdString()) && all;
    // The poll tick returns to the event loop: what was posted meanwhile (a
    // window's activation, a timer) happens before the test goes on.
    QCoreApplication::processEvents();
    return all;
}

void StandInStation::Reject(std::string_view line) {
    tap_.Rejected(line);
}

bool StandInStation::Send(const std::string& payload) {
    if (!LinkIsOpen())
        return false;
    tap_.Sent(payload);
    sent_ << Latin1(payload);
    log_ << QStringLiteral("send: ") + Latin1(payload);
    return true;
}

void StandInStation::SetEnglishCaptions(bool english) {
    if (english == english_)
        return;
    english_ = english;
    StationAction("captions")->setChecked(english);
    // A watcher may open or close windows: the live ones are called from a
    // copy.
    std::erase_if(captionWatchers_, [](const auto& w) { return w.first.isNull(); });
    const auto live = captionWatchers_;
    for (const auto& [receiver, changed] : live)
        if (!receiver.isNull())
            changed(english);
}

QList<QRect> StandInStation::ShownWindowFrames() const {
    auto frameOf = [](const QWidget* window) {
        QRect frame = window->frameGeometry();
        if (frame == window->geometry()) // not framed yet
            frame.setSize(frame.size() + station::placement::kFrameAllowance);
        return frame;
    };
    QList<QRect> frames{frameOf(window_.get())};
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window != window_.get() && window->isVisible() && !window->isMinimized() &&
            (type == Qt::Window || type == Qt::Dialog))
            frames.push_back(frameOf(window));
    }
    return frames;
}

QAction* StandInStation::StationAction(std::string_view id) const {
    for (std::size_t i = 0; i < station::app::kStationActions.size(); ++i)
        if (station::app::kStationActions[i].id == id)
            return actions_[i];
    throw std::logic_error("no station action " + std::string(id));
}

QAction* StandInStation::InstallStopShortcut(QWidget* window) {
    if (auto* stop = window->findChild<QAction*>(kStopActionName, Qt::FindDirectChildrenOnly))
        return stop;
    const station::app::StationActionSpec& spec = *station::app::FindStationAction("stop");
    auto* stop = new QAction(QCoreApplication::translate("StationMenu", spec.text.data()), window);
    stop->setObjectName(kStopActionName);
    stop->setShortcut(QKeySequence(Latin1(spec.shortcut)));
    stop->setShortcutContext(Qt::WindowShortcut);
    window->addAction(stop);
    QObject::connect(stop, &QAction::triggered, window, [this] { ClickStop(); });
    return stop;
}

void StandInStation::Guard(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        reports_ << WithFullStop(QString::fromUtf8(e.what()));
    } catch (...) {
        reports_ << QString();
    }
}

void StandInStation::WatchCaptions(QObject* receiver, std::function<void(bool english)> changed) {
    captionWatchers_.emplace_back(receiver, std::move(changed));
}

QString StandInStation::FieldText(std::string_view key) const {
    const QLineEdit* field = Field(key);
    return field != nullptr ? field->text() : QString();
}

bool StandInStation::SetFieldText(std::string_view key, const QString& text) {
    QLineEdit* field = Field(key);
    if (field == nullptr)
        return false;
    field->setText(text);
    return true;
}

bool StandInStation::EnterField(std::string_view key) {
    QLineEdit* field = Field(key);
    if (field == nullptr || field->isReadOnly())
        return false;
    entered_.emplace_back(key);
    const std::string payload =
        station::commands::ParameterPayload(key, field->text().toLatin1().toStdString());
    if (!payload.empty())
        Send(payload);
    return true;
}

void StandInStation::WatchFields(QObject* receiver,
                                 std::function<void(std::string_view key)> changed) {
    for (const auto& [key, field] : fields_)
        QObject::connect(field, &QLineEdit::textChanged, receiver,
                         [changed, key = key] { changed(key); });
}

std::string StandInStation::FocusedFieldKey() const {
    for (const auto& [key, field] : fields_)
        if (QApplication::focusWidget() == field)
            return key;
    return {};
}

void StandInStation::AddFieldMenuEntries(
    QObject* owner, std::function<void(std::string_view key, QMenu& menu)> fill) {
    fieldMenu_.push_back({owner, std::move(fill)});
    QObject::connect(owner, &QObject::destroyed, window_.get(), [this, owner] {
        std::erase_if(fieldMenu_, [owner](const MenuEntries& e) { return e.owner == owner; });
    });
}

void StandInStation::ShowFieldMenu(QLineEdit* field, const QPoint& pos) {
    const std::string key = KeyOf(field);
    QMenu menu(window_.get());
    menu.setObjectName(QStringLiteral("FieldMenu"));
    for (const MenuEntries& entries : fieldMenu_)
        entries.fill(key, menu);
    QAction* copy = menu.addAction(QStringLiteral("Copy the value"));
    copy->setObjectName(QStringLiteral("ActionCopyValue"));
    QObject::connect(copy, &QAction::triggered, window_.get(),
                     [field] { QGuiApplication::clipboard()->setText(field->text()); });
    menu.exec(field->mapToGlobal(pos));
}

QString StandInStation::AddressText() const {
    return address_->text();
}

QString StandInStation::PortText() const {
    return port_->text();
}
