// The main window of the operator station.
//
// The window's controls hold all of the station's state: every value lives in
// the texts of its fields. Event handlers are named after the first control
// they serve (BtnStopClick serves all five motion buttons) and are defined in
// the folder of their subsystem:
//   ui/        construction, layout, FormCreate, field lookup, key routing
//   link/      OpenLink, CloseLink, LinkIsOpen, SendFrame, ReceiveFrame,
//              BtnReconnectClick, FormClose; the auto-reconnect
//   telemetry/ TimerTimer
//   commands/  BtnStopClick, BtnStopKeyPress, the pad, Edit21KeyPress,
//              EditSendKeyPress, accelerator keys
//   ccd/       CheckBoxCCDClick
//   app/       the station menu, added shortcuts, start-up options
//   session/   StartRecording, StopRecording, ToggleRecording
//   params/    parameter sets: save, open / compare, the robot's own set
//   dashboard/ OpenDashboard, PlotField, the numbered fields' context menu
// Every handler runs inside Guard(), which shows what it throws through the
// single error display, as the report gate lets it (notice/report_gate.h).
#pragma once

#include "app/station_context.h"
#include "dashboard/dashboard_feed.h"
#include "link/read_deadline.h"
#include "link/received_line.h"
#include "link/reconnect_policy.h"
#include "link/tcp_client.h"
#include "notice/notice_channel.h"
#include "notice/report_gate.h"
#include "params/params_state.h"
#include "session/recorder.h"
#include "session/session_tap.h"
#include "telemetry/telemetry_core.h"

#include <QChar>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace station::app {
struct StationOptions;
}

class QAction;
class QCheckBox;
class QPoint;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class DashboardWindow;
class PadPanel;
class TForm2;

class TForm1 : public QWidget, public station::app::StationContext {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // --- Controls ---------------------------------------------------------
    QLineEdit* EditIP = nullptr;
    QLineEdit* EditPort = nullptr;
    QLineEdit* EditSend = nullptr;
    QPlainTextEdit* MemoReceive = nullptr;
    QPushButton* BtnStop = nullptr;
    QPushButton* BtnForward = nullptr;
    QPushButton* BtnReconnect = nullptr;
    QPushButton* BtnTurnLeft = nullptr;
    QPushButton* BtnBackward = nullptr;
    QPushButton* BtnTurnRight = nullptr;
    PadPanel* PanelMouse = nullptr;
    QCheckBox* CheckBoxCCD = nullptr;
    QTimer* Timer = nullptr; // poll timer, 10 ms, off until a connect succeeds
    station::TcpClient TCPClient;
    bool PadDragging = false;
    // The CCD window, created hidden at start-up; may be null in tests that
    // run the main window alone.
    TForm2* Form2 = nullptr;

    // The numbered field of a two-digit key ("01"), or nullptr.
    QLineEdit* Field(std::string_view key) const;
    // All numbered fields, in creation order.
    const std::vector<QLineEdit*>& Fields() const { return fields_; }
    // The Tag of fields 22 and 23 (140 and 120); 0 for any other control.
    int Tag(const QObject* control) const;

    // Control lookup by name: the first control, in creation order, whose
    // object name equals `name` with the ASCII letters a-z matched to A-Z.
    QWidget* FindControl(std::string_view name) const;

    // Appends one line (or lines joined by paragraph separators) to the end
    // of the log, which keeps the latest kLogLines lines.
    void Log(const QString& line);
    static constexpr int kLogLines = 100000;

    // The user's locale's decimal separator, as used by number texts.
    char DecimalSeparator() const;

    // Runs `handler`; whatever it throws is shown by the error display, as
    // the report gate lets a report of that origin through.
    template <class F>
    void
    Guard(F&& handler,
          station::notice::ReportOrigin origin = station::notice::ReportOrigin::Operator) noexcept;

    // The seams of the added features: every line read, frame written and
    // link change (session/session_tap.h), and the notices of background
    // work (notice/notice_channel.h), whose lines go to the log.
    station::session::SessionTap& Tap() override { return tap_; }
    station::notice::NoticeChannel& Notices() override { return notices_; }

    // --- the station context (ui/station_context.cpp) ---------------------
    // What the added features may use of the station (app/station_context.h).
    void Guard(const std::function<void()>& handler) noexcept override { Guard<>(handler); }
    QWidget& MainWindow() override { return *this; }
    QString FieldText(std::string_view key) const override;
    bool SetFieldText(std::string_view key, const QString& text) override;
    bool EnterField(std::string_view key) override;
    void WatchFields(QObject* receiver, std::function<void(std::string_view key)> changed) override;
    std::string LinkPeer() const override;
    QVariant Setting(const QString& key, const QVariant& fallback) const override;
    QString SaveSetting(const QString& key, const QVariant& value) override;

    // --- ui/ ----------------------------------------------------------------
    void FormCreate();
    void AlignFieldRight(QLineEdit* field);

    // --- link/ --------------------------------------------------------------
    bool LinkIsOpen() const override;
    void OpenLink();
    void CloseLink();
    bool SendFrame(std::string payload, bool echo);
    std::string ReceiveFrame();
    // ReceiveFrame as the poll tick reads: no read at or after `deadline`,
    // and a rejected line told apart from nothing read.
    station::link::ReceivedLine ReceiveLine(station::TcpClient::Clock::time_point deadline);
    // As above, the deadline looked at as `deadline` says (read_deadline.h),
    // into `into`, whose message buffer is reused: a tick reads thousands.
    void ReceiveLine(station::link::ReadDeadline& deadline, station::link::ReceivedLine& into);
    void BtnReconnectClick(QObject* sender);
    void FormClose();
    // The auto-reconnect's schedule (its clock can be replaced in tests).
    station::link::ReconnectPolicy& Reconnect() { return link_.reconnect; }
    // An operator's action begins (a click, a key, Enter, a drag): the first
    // command of it that the closed link cannot send is told in the log.
    void BeginOperatorAction();

    // --- telemetry/ ---------------------------------------------------------
    void TimerTimer(QObject* sender);
    // Builds the poll tick's field lookup from the controls; FormCreate.
    void BuildTelemetryLookup();
    // Lines the robot sent that no frame decodes, since start-up.
    std::uint64_t RejectedLines() const { return telemetry_.rejectedLines; }

    // --- commands/ ----------------------------------------------------------
    void BtnStopClick(QObject* sender);
    void BtnStopKeyPress(QObject* sender, QChar& key);
    void PanelMouseMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                             int x, int y);
    void PanelMouseMouseMove(QObject* sender, Qt::KeyboardModifiers shift, int x, int y);
    void PanelMouseMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                           int x, int y);
    void Edit21KeyPress(QObject* sender, QChar& key);
    void EditSendKeyPress(QObject* sender, QChar& key);
    // The access keys of the button captions. Returns true when the key
    // clicked a button (and so is consumed); for a ShortcutOverride event it
    // only claims the key, which then arrives as a key press.
    bool HandleAccelerator(QObject* target, const QKeyEvent& event);

    // --- ccd/ ---------------------------------------------------------------
    void CheckBoxCCDClick(QObject* sender);

    // --- app/ (added inputs) -------------------------------------------------
    // The action of the station menu with this id (app/station_actions.h).
    // A feature connects to it and enables it.
    QAction* StationAction(std::string_view id) const override;
    // The command line's start-up options, applied before the window shows.
    void ApplyStartOptions(const station::app::StationOptions& options);
    // Esc as Stop in `window`, a station window of its own (the CCD window,
    // the dashboard, the parameter-set window): the same click as 停止G on
    // this window's BtnStop, logged as it is, whatever control of `window`
    // has the focus. Adds the station menu's Stop action to `window` once
    // (later calls return it); the main window has it from the start.
    QAction* InstallStopShortcut(QWidget* window) override;

    // --- session/ -----------------------------------------------------------
    // Records the session to `path`, or to a new file in the default
    // directory when it is empty; a notice tells where. Throws, naming the
    // file, when it cannot be written. Does nothing while recording.
    void StartRecording(const std::string& path);
    // Flushes and closes the recording; a notice tells how many rows it
    // holds. Does nothing when not recording (the close path calls it).
    void StopRecording();
    void ToggleRecording();
    bool IsRecording() const { return session_.recorder.Recording(); }
    const station::session::Recorder& SessionRecorder() const override { return session_.recorder; }

    // --- params/ (added: parameter sets) --------------------------------------
    // The station menu's actions; each asks for its file in a dialog.
    void ParamsSaveClick();      // Ctrl+S: save the fields' texts
    void ParamsOpenClick();      // Ctrl+O: open a set and compare it
    void ParamsRobotClick();     // compare with the robot's set
    void ParamsRobotSaveClick(); // save the robot's set
    // The same without a dialog (the command line, tests).
    void SaveParams(const QString& path, bool robotSet);
    void OpenParams(const QString& path);
    // Sets each field of `texts`, in key order; with `send`, each is then
    // entered as the operator enters it (Edit21KeyPress).
    void ApplyParams(const station::params::ParamSet& texts, bool send);
    // The texts of all editable fields.
    station::params::ParamSet FieldParams() const;
    const station::params::RobotSet& RobotParams() const { return params_.robot; }
    // The comparison window, or nullptr before its first use.
    ParamsWindow* ParamsView() const { return params_.window; }

    // --- dashboard/ (added window) -------------------------------------------
    // Shows the dashboard (made on first use) and plots `key` when it names a
    // numbered field.
    void OpenDashboard(std::string_view key = {});
    // Adds the field to the dashboard's plots (showing it) or removes it.
    void PlotField(std::string_view key, bool plot);
    // The dashboard, or nullptr until it is first opened.
    DashboardWindow* Dashboard() const { return dashboard_.window; }
    // --dashboard and --plot: the dashboard shows with this window.
    void ApplyDashboardOptions(const station::app::StationOptions& options);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void WireHandlers();
    void SetTabOrder();
    void CreateStationActions();
    void SetUpParams();
    // ui/: one report through the gate to the error display, and the notice
    // of what the gate held back.
    void ReportError(const std::exception* error, station::notice::ReportOrigin origin) noexcept;
    void TellHeldBackReports();
    void WireStop(QAction* stop);
    // link/: offers the link's opening and closing to the tap, once each.
    void NoteLinkOpened();
    void NoteLinkClosed(std::string_view reason);
    // link/ (form1_reconnect.cpp): the station menu's "auto-reconnect" item;
    // after a loss that was not the operator's own close, the link is
    // brought back in the background, without ever waiting on the socket.
    void WireReconnectAction();
    void SetAutoReconnect(bool on);
    void ReconnectAfterLoss(std::string_view reason);
    void ReconnectTick() noexcept;
    void Reconnected();
    void StopReconnect();
    // telemetry/: one message of the poll tick, the CCD redraw pass, and the
    // hand-over of the writes and log lines the tick held back.
    void DispatchMessage(std::string_view message, station::TcpClient::Clock::time_point received);
    void RedrawCcd();
    void ApplyHeldTelemetry() noexcept;
    // A robot value has replaced the text of EditIP: a notice says so.
    void NoteAddressChanged(const QString& before, const QString& after) noexcept;
    // session/: connects the station menu's "record" action (Ctrl+R), and
    // posts the recorder's state when it changes.
    void WireRecordingAction();
    void WatchRecording();
    // dashboard/: Ctrl+P and the numbered fields' context menus; the window.
    void WireDashboard();
    void ShowFieldMenu(QLineEdit* field, const QPoint& pos);
    DashboardWindow& MakeDashboard();

    std::vector<QLineEdit*> fields_;
    std::vector<QLineEdit*> editableFields_;
    std::vector<QPushButton*> motionButtons_;
    // The poll tick's lookup table and held-back writes; its slots index
    // telemetryTargets_ (nullptr for a control that is no text box).
    station::telemetry::TickState telemetry_;
    std::vector<QLineEdit*> telemetryTargets_;
    // The poll timer's own interval while a flood has it run at the short
    // pause between ticks; 0 when it runs at its own.
    int quietIntervalMs_ = 0;
    // link/: whether the tap has been told the link is open; the
    // auto-reconnect: on or off, its schedule and timer, and the link it
    // brings back (the host text and port as connected, the peer's address).
    struct LinkState {
        bool open = false;
        bool autoReconnect = false;
        station::link::ReconnectPolicy reconnect;
        QTimer* reconnectTimer = nullptr;
        std::string lostHost;
        std::string lostPeer;
        int lostPort = 0;
    } link_;
    // ui/: the error reports' gate; whether the log has said it is full.
    struct ReportState {
        station::notice::ReportGate gate;
    } reports_;
    struct LogState {
        bool full = false;
    } log_;
    // session/ and notice/: the seams above.
    station::session::SessionTap tap_;
    station::notice::NoticeChannel notices_;
    // params/: after the tap, so that the robot's set leaves it first.
    station::params::FormState params_;
    // app/: the station menu's actions, in the order of their table.
    struct AppState {
        std::vector<QAction*> actions;
    } app_;
    // session/: the recorder (declared after the tap: it unsubscribes while
    // the tap still stands) and the timer that turns its figures into
    // notices while it runs.
    struct SessionState {
        station::session::Recorder recorder;
        QTimer* watch = nullptr;
    } session_;
    // dashboard/: the plots' feed from the tap (declared after the tap: it
    // unsubscribes while the tap still stands) and the window, a child
    // window made when first opened and deleted before the feed.
    struct DashboardState {
        station::dashboard::Feed feed;
        DashboardWindow* window = nullptr;
        ~DashboardState();
    } dashboard_;
};

template <class F> void TForm1::Guard(F&& handler, station::notice::ReportOrigin origin) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        ReportError(&e, origin);
    } catch (...) {
        ReportError(nullptr, origin);
    }
}
