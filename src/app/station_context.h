// The station context: all that an added feature (the dashboard, parameter
// sets, recording, auto-reconnect, responses, review, CCD history) may use of
// the station. The main window implements it; a feature object and its
// windows are built with a StationContext& and never see the main window's
// class, so a feature cannot reach into another's state or into the
// specified controls beyond what is listed here.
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
class QVariant;
class QWidget;

namespace station::session {
class SessionTap;
class Recorder;
class TimeView;
} // namespace station::session

namespace station::notice {
class NoticeChannel;
}

namespace station::app {

class StationContext {
public:
    virtual ~StationContext() = default;

    // Every line read, frame written and link change (session/session_tap.h).
    virtual session::SessionTap& Tap() = 0;
    // Background work's one-line notices; their lines go to the log.
    virtual notice::NoticeChannel& Notices() = 0;
    // The time the open windows of the features share: pause, the range in
    // view and the cursor (session/time_view.h); a window joins while shown.
    virtual session::TimeView& SharedTime() = 0;

    // The station menu's action with this id (app/station_actions.h), or
    // nullptr. A feature connects to its own actions and enables them.
    virtual QAction* StationAction(std::string_view id) const = 0;
    // Esc as Stop in `window`, a station window of its own: the same click
    // as 停止G, logged as it is, whatever control of `window` has the focus.
    virtual QAction* InstallStopShortcut(QWidget* window) = 0;
    // Runs `handler`; what it throws is shown by the error display, as every
    // handler's error is.
    virtual void Guard(const std::function<void()>& handler) noexcept = 0;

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

    // The text of the numbered field `key` ("31"); empty for no such field.
    virtual QString FieldText(std::string_view key) const = 0;
    // Sets the text of the numbered field `key`, as typing it would; false
    // when there is no such field.
    virtual bool SetFieldText(std::string_view key, const QString& text) = 0;
    // Enters the field's text as the operator's Enter in it does (the same
    // frame, the same "send: " log line); false when `key` names no editable
    // field.
    virtual bool EnterField(std::string_view key) = 0;
    // Calls `changed` with the key whenever a numbered field's text changes,
    // for as long as `receiver` lives.
    virtual void WatchFields(QObject* receiver,
                             std::function<void(std::string_view key)> changed) = 0;
    // Whether the main window shows its English captions (the operator's
    // choice in the station menu); the features name the numbered fields as
    // the main window does. `changed` is called with the new choice
    // whenever it changes, for as long as `receiver` lives.
    virtual bool EnglishCaptions() const = 0;
    virtual void WatchCaptions(QObject* receiver, std::function<void(bool english)> changed) = 0;
    // The key of the numbered field that has the keyboard focus, or empty.
    virtual std::string FocusedFieldKey() const = 0;
    // A right-click on a numbered field opens its menu: `fill` adds the
    // entries of a feature (for the field `key`) and handles their choice
    // itself, for as long as `owner` lives. The station adds its own entries
    // after those of the features.
    virtual void
    AddFieldMenuEntries(QObject* owner,
                        std::function<void(std::string_view key, QMenu& menu)> fill) = 0;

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

    // The recorder, read-only: whether it runs, its figures.
    virtual const session::Recorder& SessionRecorder() const = 0;

    // The settings of the added features (settings/station_settings.h): a value,
    // or `fallback` when unset or the file cannot be read; and a change,
    // written at once, whose problem (if any) is returned and posted.
    virtual QVariant Setting(const QString& key, const QVariant& fallback) const = 0;
    virtual QString SaveSetting(const QString& key, const QVariant& value) = 0;
};

} // namespace station::app
