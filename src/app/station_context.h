// The station context: all that an added feature (the dashboard, parameter
// sets, recording, auto-reconnect, review, CCD history, ...) may use of the
// station, by role. The main window implements the roles; a test's stand-in
// station (tests/support/) implements them too, so a feature and its
// windows are built and tested without the main window. A feature never
// sees the main window's class, so it cannot reach into another feature's
// state or into the specified controls beyond what the roles list.
//
// Everything here runs on the window thread.
#pragma once

#include <QList>
#include <QRect>

#include <functional>
#include <string>
#include <string_view>

class QAction;
class QMenu;
class QObject;
class QString;
class QWidget;

namespace station::session {
class SessionTap;
class Recorder;
class TimeView;
} // namespace station::session

namespace station::notice {
class NoticeChannel;
}

namespace station::settings {
class FeatureSettings;
}

namespace station::app {

// The station's windows and what every window of a feature shares with
// them: the parent, where windows are, the station menu's actions, Stop,
// the error display and the captions.
class Shell {
public:
    virtual ~Shell() = default;

    // The main window, as the parent and the anchor of a feature's windows
    // and dialogs (placement, modality). Not for reaching its controls.
    virtual QWidget& MainWindow() = 0;
    // The frames (title bar and borders included, screen coordinates) of
    // the station's windows on the screen, for placing a new window clear
    // of them: the main window (also before it is first shown), then every
    // other top-level window shown (the CCD window, the features' windows,
    // dialogs). A window the window manager has not framed yet counts with
    // placement::kFrameAllowance added to its size.
    virtual QList<QRect> ShownWindowFrames() const = 0;
    // The station menu's action with this id (app/station_actions.h); throws
    // std::logic_error for an unknown id. A feature connects to its own
    // actions and enables them.
    virtual QAction* StationAction(std::string_view id) const = 0;
    // Esc as Stop in `window`, a station window of its own: the same click
    // as 停止G, logged as it is, whatever control of `window` has the focus;
    // and the station menu's Ctrl chords there, as in the main window.
    virtual QAction* InstallStopShortcut(QWidget* window) = 0;
    // Runs `handler`; what it throws is shown by the error display, as every
    // handler's error is.
    virtual void Guard(const std::function<void()>& handler) noexcept = 0;
    // Whether the main window shows its English captions (the operator's
    // choice in the station menu); the features name the numbered fields as
    // the main window does. `changed` is called with the new choice
    // whenever it changes, for as long as `receiver` lives.
    virtual bool EnglishCaptions() const = 0;
    virtual void WatchCaptions(QObject* receiver, std::function<void(bool english)> changed) = 0;
};

// The numbered fields of the main window, by their two-digit keys ("31").
class NumberedFields {
public:
    virtual ~NumberedFields() = default;

    // The text of the field `key`; empty for no such field.
    virtual QString FieldText(std::string_view key) const = 0;
    // Sets the text of the field `key`, as typing it would; false when there
    // is no such field.
    virtual bool SetFieldText(std::string_view key, const QString& text) = 0;
    // Enters the field's text as the operator's Enter in it does (the same
    // frame, the same "send: " log line); false when `key` names no editable
    // field.
    virtual bool EnterField(std::string_view key) = 0;
    // Calls `changed` with the key whenever a field's text changes, for as
    // long as `receiver` lives.
    virtual void WatchFields(QObject* receiver,
                             std::function<void(std::string_view key)> changed) = 0;
    // The key of the field that has the keyboard focus, or empty.
    virtual std::string FocusedFieldKey() const = 0;
    // A right-click on a field opens its menu: `fill` adds the entries of a
    // feature (for the field `key`) and handles their choice itself, for as
    // long as `owner` lives. The station adds its own entries after those of
    // the features.
    virtual void
    AddFieldMenuEntries(QObject* owner,
                        std::function<void(std::string_view key, QMenu& menu)> fill) = 0;
};

// The link to the robot, as the features may see and steer it.
class LinkView {
public:
    virtual ~LinkView() = default;

    // Whether the link to the robot is open.
    virtual bool LinkIsOpen() const = 0;
    // The robot's address as the link uses it ("host:port"), or empty while
    // the link is closed.
    virtual std::string LinkPeer() const = 0;
    // The texts of the address and port fields (what a connect would dial).
    virtual QString AddressText() const = 0;
    virtual QString PortText() const = 0;
    // Turns the link's auto-reconnect on or off (off ends a reconnect under
    // way, with a notice).
    virtual void SetAutoReconnect(bool on) = 0;
};

// What a feature is built with: the roles, and the station's shared
// services as plain references. Copied freely (it holds references only);
// everything referred to outlives every feature.
struct StationContext {
    Shell& shell;
    NumberedFields& fields;
    LinkView& link;
    // Every line read, frame written and link change (session/session_tap.h).
    session::SessionTap& tap;
    // Background work's one-line notices; their lines go to the log.
    notice::NoticeChannel& notices;
    // The time the open windows of the features share: pause, the range in
    // view and the cursor (session/time_view.h); a window joins while shown.
    session::TimeView& time;
    // The recorder, read-only: whether it runs, its figures.
    const session::Recorder& recorder;
    // The settings of the added features (settings/station_settings.h).
    settings::FeatureSettings& settings;
};

} // namespace station::app
