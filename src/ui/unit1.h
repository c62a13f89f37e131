// The main window of the operator station.
//
// The window's controls hold all of the station's state: every value lives in
// the texts of its fields. Event handlers are named after the first control
// they serve (BtnStopClick serves all five motion buttons) and are defined in
// the folder of their subsystem:
//   ui/        construction, layout, FormCreate, field lookup, key routing
//   link/      OpenLink, CloseLink, LinkIsOpen, SendFrame, ReceiveFrame,
//              BtnReconnectClick, FormClose: each forwards to the station's
//              link (link/station_link.h), which owns TCPClient
//   telemetry/ TimerTimer
//   commands/  BtnStopClick, BtnStopKeyPress, the pad, Edit21KeyPress,
//              EditSendKeyPress, accelerator keys
//   ccd/       CheckBoxCCDClick
//   app/       the station menu, added shortcuts, start-up options
// The added features are objects of their own folders (the dashboard,
// parameter sets, recording, auto-reconnect, review, CCD history), created in
// one loop over their common base (app/feature.h) with the station context:
// this window in its roles (app/station_context.h, implemented in
// ui/station_context.cpp) and the shared services below.
// Every handler runs inside Guard(), which shows what it throws through the
// single error display, as the report gate lets it (notice/report_gate.h).
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include "commands/command_state.h"
#include "link/read_deadline.h"
#include "link/received_line.h"
#include "link/station_link.h"
#include "link/tcp_client.h"
#include "notice/notice_channel.h"
#include "notice/report_gate.h"
#include "session/recorder.h"
#include "session/session_tap.h"
#include "settings/station_settings.h"
#include "telemetry/telemetry_core.h"

#include <QChar>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace station::app {
struct StationOptions;
}
namespace station::dashboard {
class DashboardFeature;
}
namespace station::params {
class ParamsFeature;
}
namespace station::recording {
class RecordingFeature;
}
namespace station::session {
class TimeView;
}
namespace station::reconnect {
class ReconnectFeature;
}
namespace station::review {
class ReviewFeature;
}
namespace station::sweep {
class SweepFeature;
}
namespace station::ccd {
class CcdHistory;
}
namespace station::live {
class LiveFeature;
}

class QAction;
class QCheckBox;
class QPoint;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class PadPanel;
class TForm2;

class TForm1 : public QWidget,
               public station::app::Shell,
               public station::app::NumberedFields,
               public station::app::LinkView {
    Q_OBJECT

    // session/ and notice/: every line read, frame written and link change,
    // and the notices of background work (see Tap(), Notices()); and the
    // link, which offers its changes to them. First, so that everything
    // declared below can use them while it is built and destroyed.
    station::session::SessionTap tap_;
    station::notice::NoticeChannel notices_;
    // Shared by the open windows of the features (pause, range, cursor).
    const std::unique_ptr<station::session::TimeView> timeView_;
    station::link::StationLink link_{tap_, notices_};
    // commands/: the setpoint hold (SendFrame arms it, the poll tick asks it)
    // and the pad's drag.
    station::commands::CommandState commands_;
    // The added features' settings and the session's recorder, shared with
    // the features through the context.
    station::settings::FeatureSettings settings_{notices_};
    station::session::Recorder recorder_;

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
    station::link::TcpClient& TCPClient = link_.Client(); // owned by the link
    bool& PadDragging = commands_.PadDragging();          // the commands side's state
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
    station::session::SessionTap& Tap() { return tap_; }
    station::notice::NoticeChannel& Notices() { return notices_; }
    station::session::TimeView& SharedTime() { return *timeView_; }
    const station::session::Recorder& SessionRecorder() const { return recorder_; }
    // What the added features are built with: this window in its roles and
    // the shared services.
    station::app::StationContext Context();

    // --- the station context's roles (ui/station_context.cpp) --------------
    // What the added features may use of the station (app/station_context.h).
    void Guard(const std::function<void()>& handler) noexcept override { Guard<>(handler); }
    QWidget& MainWindow() override { return *this; }
    QList<QRect> ShownWindowFrames() const override;
    QString FieldText(std::string_view key) const override;
    bool SetFieldText(std::string_view key, const QString& text) override;
    bool EnterField(std::string_view key) override;
    void WatchFields(QObject* receiver, std::function<void(std::string_view key)> changed) override;
    std::string FocusedFieldKey() const override;
    void AddFieldMenuEntries(QObject* owner,
                             std::function<void(std::string_view key, QMenu& menu)> fill) override;
    std::string LinkPeer() const override;
    QString AddressText() const override;
    QString PortText() const override;
    void SetAutoReconnect(bool on) override;

    // --- ui/ ----------------------------------------------------------------
    void FormCreate();
    void AlignFieldRight(QLineEdit* field);

    // --- link/ --------------------------------------------------------------
    bool LinkIsOpen() const override;
    void OpenLink();
    void CloseLink();
    bool SendFrame(std::string payload, bool echo);
    std::string ReceiveFrame();
    void BtnReconnectClick(QObject* sender);
    void FormClose();
    // The link itself (link/station_link.h): the reads as the poll tick
    // makes them, the operator's action, the reconnect's schedule.
    station::link::StationLink& Link() { return link_; }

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
    // (later calls return it), and the menu's actions with a Ctrl chord, so
    // that every chord works there too; the main window has them all from
    // the start.
    QAction* InstallStopShortcut(QWidget* window) override;

    // ui/: English captions for the field labels, column heads, buttons and
    // the CCD box (each button keeping its access key), or the specified
    // Chinese again. Positions, names, tab order and handlers stay.
    void ShowEnglishCaptions(bool english);
    bool EnglishCaptions() const override { return captions_.english; }
    void WatchCaptions(QObject* receiver, std::function<void(bool english)> changed) override;

    // --- the added features ---------------------------------------------
    // Each feature by its type (tests and benchmarks drive them).
    station::dashboard::DashboardFeature& Dashboard() const;
    station::params::ParamsFeature& ParamSets() const;
    station::ccd::CcdHistory& CcdHistoryFeature() const;
    station::recording::RecordingFeature& Recording() const;
    station::review::ReviewFeature& Review() const;
    station::sweep::SweepFeature& Sweep() const;
    // The live outputs, or null while none is on.
    const station::live::LiveFeature* Live() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void WireHandlers();
    void SetTabOrder();
    void CreateStationActions();
    void CreateFeatures();
    // ui/: one report through the gate to the error display, and the notice
    // of what the gate held back.
    void ReportError(const std::exception* error, station::notice::ReportOrigin origin) noexcept;
    void TellHeldBackReports();
    void WireStop(QAction* stop);
    // app/: the station menu, at `at` (global coordinates).
    void ShowStationMenu(const QPoint& at);
    // link/: what the link wants done in this window (its hooks), and the
    // timer of its reconnect's schedule.
    void WireLink();
    // telemetry/: one message of the poll tick, the CCD redraw pass, and the
    // hand-over of the writes and log lines the tick held back.
    void DispatchMessage(std::string_view key, std::string_view value);
    void RedrawCcd();
    void ApplyHeldTelemetry() noexcept;
    // A robot value has replaced the text of EditIP: a notice says so.
    void NoteAddressChanged(const QString& before, const QString& after) noexcept;
    // ui/ (station_context.cpp): a numbered field's menu, with the entries
    // of the features that added any.
    void ShowFieldMenu(QLineEdit* field, const QPoint& pos);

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
    // ui/: the error reports' gate; whether the log has said it is full.
    struct ReportState {
        station::notice::ReportGate gate;
    } reports_;
    struct LogState {
        bool full = false;
    } log_;
    // ui/: the caption labels, with the edge they keep (a row label's right,
    // a heading's left) and both their texts.
    struct CaptionLabel {
        QLabel* label;
        int edge;
        int fieldY;
        const char* zh;
        const char* en;
    };
    struct CaptionState {
        bool english = false;
        std::vector<CaptionLabel> labels;
        std::vector<CaptionLabel> headings;
        // The features' windows that name fields as this window does.
        std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> watchers;
    } captions_;
    // app/: the station menu's actions, in the order of their table.
    struct AppState {
        std::vector<QAction*> actions;
    } app_;
    // ui/: the fillers of the numbered fields' menu, with their owners.
    struct FieldMenuEntries {
        QObject* owner;
        std::function<void(std::string_view key, QMenu& menu)> fill;
    };
    std::vector<FieldMenuEntries> fieldMenu_;
    // The added features, in the order they were created; built after the
    // station menu's actions and destroyed, last first, before everything
    // above (the tap and the recorder included).
    std::vector<std::unique_ptr<station::app::Feature>> features_;
    template <class T> T& FeatureOf() const;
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
