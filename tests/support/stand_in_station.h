// A stand-in for the main window in the station context's roles, so that a
// feature and its windows are tested without the whole station: a real
// top-level window with a real line edit per key of the field table, real
// station actions (from app/station_actions.h, with their shortcuts), a real
// session tap, notice channel, shared time, recorder and settings.
//
// What the main window would do with the robot is left out and recorded
// instead: the link is a flag the test opens and closes (telling the tap,
// as the real link does), the robot's frames are handed in by the test
// (written to their fields and offered to the tap, as the poll tick does),
// Stop is counted, Enter in a field is recorded with the frame it would
// send, and what a guarded handler throws is kept as the error display
// would have shown it.
//
// A feature made from Context() must be destroyed before the stand-in.
#pragma once

#include "app/station_context.h"
#include "notice/notice_channel.h"
#include "session/recorder.h"
#include "session/session_tap.h"
#include "session/time_view.h"
#include "settings/station_settings.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAction;
class QLineEdit;

class StandInStation final : public station::app::Shell,
                             public station::app::NumberedFields,
                             public station::app::LinkView {
public:
    StandInStation();
    ~StandInStation() override;
    StandInStation(const StandInStation&) = delete;
    StandInStation& operator=(const StandInStation&) = delete;

    // What a feature is built with: this stand-in in its roles and its
    // services.
    station::app::StationContext Context();

    station::session::SessionTap& Tap() { return tap_; }
    station::notice::NoticeChannel& Notices() { return notices_; }
    station::session::TimeView& Time() { return time_; }
    station::session::Recorder& SessionRecorder() { return recorder_; }
    station::settings::FeatureSettings& Settings() { return settings_; }

    // The numbered field `key` ("31"), or nullptr.
    QLineEdit* Field(std::string_view key) const;
    QLineEdit* AddressField() const { return address_; }
    QLineEdit* PortField() const { return port_; }

    // What the guard caught, as the error display would have shown it (the
    // message with its full stop), in order.
    const QStringList& Reports() const { return reports_; }
    // The log the main window would show: every notice's line and a
    // "send: PAYLOAD" line for every frame sent, in order.
    const QStringList& LogLines() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Clicks of Stop: the station's "stop" action and every window's Esc.
    int StopClicks() const { return stopClicks_; }
    // The keys Enter was given in (EnterField), in order.
    const std::vector<std::string>& EnteredKeys() const { return entered_; }
    // The payloads sent while the link was open (Enter in a field, Send()),
    // in order; a closed link drops them, as the main window does.
    const QStringList& SentFrames() const { return sent_; }
    // Whether the features asked for auto-reconnect.
    bool AutoReconnect() const { return autoReconnect_; }

    // The link, as the robot's side of a test drives it: opened (the tap is
    // told "host:port", and LinkPeer() says it), closed with a reason.
    void OpenLink(const std::string& peer = "127.0.0.1:4000");
    void CloseLink(const std::string& reason = "closed by the operator");
    // A valid frame from the robot ("02/1.5"): its field shows the value and
    // the tap is offered it; false when the payload is no key/value pair.
    bool Receive(std::string_view payload);
    // Each of `payloads` in turn, then the events pending, as the poll tick
    // returns to the event loop; false when one was no frame.
    bool Receive(const QStringList& payloads);
    // A line from the robot that no frame decodes.
    void Reject(std::string_view line);
    // A frame written to the robot: told to the tap and the log while the
    // link is open; false (and nothing told) while it is closed.
    bool Send(const std::string& payload);

    // The operator's choice of captions, as the station menu's entry makes
    // it: every watcher is told.
    void SetEnglishCaptions(bool english);

    // --- the roles ---------------------------------------------------------
    QWidget& MainWindow() override { return *window_; }
    QList<QRect> ShownWindowFrames() const override;
    QAction* StationAction(std::string_view id) const override;
    QAction* InstallStopShortcut(QWidget* window) override;
    void Guard(const std::function<void()>& handler) noexcept override;
    bool EnglishCaptions() const override { return english_; }
    void WatchCaptions(QObject* receiver, std::function<void(bool english)> changed) override;

    QString FieldText(std::string_view key) const override;
    bool SetFieldText(std::string_view key, const QString& text) override;
    bool EnterField(std::string_view key) override;
    void WatchFields(QObject* receiver, std::function<void(std::string_view key)> changed) override;
    std::string FocusedFieldKey() const override;
    void AddFieldMenuEntries(QObject* owner,
                             std::function<void(std::string_view key, QMenu& menu)> fill) override;

    bool LinkIsOpen() const override { return !peer_.empty(); }
    std::string LinkPeer() const override { return peer_; }
    QString AddressText() const override;
    QString PortText() const override;
    void SetAutoReconnect(bool on) override { autoReconnect_ = on; }

private:
    void ShowFieldMenu(QLineEdit* field, const QPoint& pos);
    void ClickStop() { ++stopClicks_; }

    station::session::SessionTap tap_;
    station::notice::NoticeChannel notices_;
    station::session::TimeView time_;
    station::session::Recorder recorder_;
    station::settings::FeatureSettings settings_{notices_};

    std::unique_ptr<QWidget> window_;
    std::map<std::string, QLineEdit*, std::less<>> fields_;
    QLineEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    std::vector<QAction*> actions_; // in the order of app::kStationActions

    struct MenuEntries {
        QObject* owner;
        std::function<void(std::string_view, QMenu&)> fill;
    };
    std::vector<MenuEntries> fieldMenu_;
    std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> captionWatchers_;

    QStringList reports_;
    QStringList log_;
    QStringList sent_;
    std::vector<std::string> entered_;
    std::string peer_;
    int stopClicks_ = 0;
    bool english_ = false;
    bool autoReconnect_ = false;
};
