// TForm1 as the station context of the added features: each member forwards
// to the control or subsystem that already does the work, so a feature gets
// exactly what the operator's own action would do.
#include "ccd/ccd_history_feature.h"
#include "dashboard/dashboard_feature.h"
#include "live/live_outputs.h"
#include "params/params_feature.h"
#include "placement/window_placement.h"
#include "qtext/bytes_text.h"
#include "reconnect/reconnect_feature.h"
#include "recording/recording_feature.h"
#include "review/review_feature.h"
#include "settings/station_settings.h"
#include "sweep/sweep_feature.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// The key of a numbered field ("Edit31" -> "31").
std::string KeyOf(const QLineEdit* field) {
    return station::qtext::ToBytes(field->objectName()).substr(4);
}

} // namespace

void TForm1::CreateFeatures() {
    // The fields' own edit menus give way to the field's menu; a right-click
    // changes neither the text nor what keys do.
    for (QLineEdit* field : fields_) {
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(field, &QWidget::customContextMenuRequested, this,
                [this, field](const QPoint& pos) { Guard([&] { ShowFieldMenu(field, pos); }); });
    }
    // What a feature may be built with besides the context: the recorder
    // the recording feature drives, the link an automatic sender sends
    // through.
    struct Owned {
        station::session::Recorder& recorder;
        station::link::StationLink& link;
    };
    using Make = std::unique_ptr<station::app::Feature> (*)(const station::app::StationContext&,
                                                            const Owned&);
    // In this order: their start-up options apply in it, and a later
    // feature's tap subscription is handed each event after an earlier's.
    const Make kFeatures[] = {
        [](const auto& c, const Owned&) -> std::unique_ptr<station::app::Feature> {
            return std::make_unique<station::params::ParamsFeature>(c);
        },
        [](const auto& c, const Owned& owned) -> std::unique_ptr<station::app::Feature> {
            return std::make_unique<station::recording::RecordingFeature>(c, owned.recorder);
        },
        [](const auto& c, const Owned&) -> std::unique_ptr<station::app::Feature> {
            return std::make_unique<station::reconnect::ReconnectFeature>(c);
        },
        [](const auto& c, const Owned&) -> std::unique_ptr<station::app::Feature> {
            return std::make_unique<station::dashboard::DashboardFeature>(c);
        },
        [](const auto& c, const Owned&) -> std::unique_ptr<station::app::Feature> {
            return std::make_unique<station::review::ReviewFeature>(c);
        },
        [](const auto& c, const Owned&) -> std::unique_ptr<station::app::Feature> {
            return std::make_unique<station::ccd::CcdHistory>(c);
        },
        [](const auto& c, const Owned& owned) -> std::unique_ptr<station::app::Feature> {
            return std::make_unique<station::sweep::SweepFeature>(c, owned.link, &owned.recorder);
        },
        [](const auto& c, const Owned&) -> std::unique_ptr<station::app::Feature> {
            return std::make_unique<station::live::LiveOutputs>(c);
        },
    };
    const station::app::StationContext context = Context();
    for (const Make make : kFeatures)
        features_.push_back(make(context, Owned{recorder_, link_}));
}

station::app::StationContext TForm1::Context() {
    return {*this, *this, *this, tap_, notices_, *timeView_, recorder_, settings_};
}

template <class T> T& TForm1::FeatureOf() const {
    for (const auto& feature : features_)
        if (auto* found = dynamic_cast<T*>(feature.get()))
            return *found;
    throw std::logic_error("no such feature");
}

station::dashboard::DashboardFeature& TForm1::Dashboard() const {
    return FeatureOf<station::dashboard::DashboardFeature>();
}
station::params::ParamsFeature& TForm1::ParamSets() const {
    return FeatureOf<station::params::ParamsFeature>();
}
station::ccd::CcdHistory& TForm1::CcdHistoryFeature() const {
    return FeatureOf<station::ccd::CcdHistory>();
}
station::recording::RecordingFeature& TForm1::Recording() const {
    return FeatureOf<station::recording::RecordingFeature>();
}
station::review::ReviewFeature& TForm1::Review() const {
    return FeatureOf<station::review::ReviewFeature>();
}
const station::live::LiveFeature* TForm1::Live() const {
    return FeatureOf<station::live::LiveOutputs>().Outputs();
}
station::sweep::SweepFeature& TForm1::Sweep() const {
    return FeatureOf<station::sweep::SweepFeature>();
}

// Entries are filled in the order they were added, and one owner may add several. They go when the
// owner is destroyed, so a fill function may use its owner.
void TForm1::AddFieldMenuEntries(QObject* owner,
                                 std::function<void(std::string_view key, QMenu& menu)> fill) {
    fieldMenu_.push_back({owner, std::move(fill)});
    // When destroyed is emitted only the QObject part of the owner is left, so the lambda compares
    // its address and never dereferences it.
    connect(owner, &QObject::destroyed, this, [this, owner] {
        std::erase_if(fieldMenu_, [owner](const FieldMenuEntries& e) { return e.owner == owner; });
    });
}

void TForm1::ShowFieldMenu(QLineEdit* field, const QPoint& pos) {
    const std::string key = KeyOf(field);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("FieldMenu"));
    // A fill function must not add or remove entries, as that would invalidate this loop.
    for (const FieldMenuEntries& entries : fieldMenu_)
        entries.fill(key, menu);
    QAction* copy = menu.addAction(tr("Copy the value"));
    copy->setObjectName(QStringLiteral("ActionCopyValue"));
    connect(copy, &QAction::triggered, this,
            [field] { QGuiApplication::clipboard()->setText(field->text()); });
    // Blocks in a nested event loop until the menu closes, which is why the menu can live on the
    // stack.
    menu.exec(field->mapToGlobal(pos));
}

// This window's frame comes first, even while it is hidden; other windows count only when visible
// and not minimised.
QList<QRect> TForm1::ShownWindowFrames() const {
    auto frameOf = [](const QWidget* window) {
        QRect frame = window->frameGeometry();
        // Before the window system has added a frame both rectangles are equal, so an allowance is
        // added to the size; the top-left corner stays where it is.
        if (frame == window->geometry()) // not framed yet
            frame.setSize(frame.size() + station::placement::kFrameAllowance);
        return frame;
    };
    QList<QRect> frames{frameOf(this)};
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        // The type leaves out popups and tool tips, which are top-level widgets as well.
        const Qt::WindowType type = window->windowType();
        if (window != this && window->isVisible() && !window->isMinimized() &&
            (type == Qt::Window || type == Qt::Dialog))
            frames.push_back(frameOf(window));
    }
    return frames;
}

std::string TForm1::FocusedFieldKey() const {
    // With no focus, or focus on another control such as EditIP, nothing matches and the key is
    // empty.
    const auto it = std::find(fields_.begin(), fields_.end(), QApplication::focusWidget());
    return it == fields_.end() ? std::string() : KeyOf(*it);
}

QString TForm1::AddressText() const {
    return EditIP->text();
}

QString TForm1::PortText() const {
    return EditPort->text();
}

void TForm1::SetAutoReconnect(bool on) {
    link_.SetAutoReconnect(on);
}

// An unknown key reads like an empty field; SetFieldText, by contrast, reports it with false.
QString TForm1::FieldText(std::string_view key) const {
    const QLineEdit* field = Field(key);
    return field != nullptr ? field->text() : QString();
}

bool TForm1::SetFieldText(std::string_view key, const QString& text) {
    QLineEdit* field = Field(key);
    if (field == nullptr)
        return false;
    // Works on read-only fields too, since that flag only stops the user's typing. If the text
    // differs, textChanged fires and the WatchFields callbacks run.
    field->setText(text);
    return true;
}

bool TForm1::EnterField(std::string_view key) {
    QLineEdit* field = Field(key);
    if (field == nullptr || field->isReadOnly())
        return false;
    // Carriage return is what eventFilter passes on for Enter, so the handler takes the same path
    // without focus or a key event. There is no Guard here: what the handler throws reaches the
    // caller.
    QChar enter(13);
    Edit21KeyPress(field, enter);
    return true;
}

void TForm1::WatchFields(QObject* receiver, std::function<void(std::string_view key)> changed) {
    for (QLineEdit* field : fields_) {
        const std::string key = KeyOf(field);
        // textChanged fires for typing and for setText alike, but not when the same text is set
        // again. The receiver is the connection's context, so its destruction ends the watch.
        connect(field, &QLineEdit::textChanged, receiver, [changed, key] { changed(key); });
    }
}

void TForm1::WatchCaptions(QObject* receiver, std::function<void(bool english)> changed) {
    // Nothing is called at registration; the first call comes with the next real switch in
    // ShowEnglishCaptions, which also drops watchers whose receiver is gone.
    captions_.watchers.emplace_back(receiver, std::move(changed));
}

std::string TForm1::LinkPeer() const {
    return link_.Peer();
}
