// The station's link to the robot: the one TCP client, whether the link is
// open as the session tap was told, and the opt-in auto-reconnect with its
// schedule. The main window's link methods (OpenLink, CloseLink, LinkIsOpen,
// SendFrame, ReceiveFrame, BtnReconnectClick) forward here.
//
// The link calls no window code. What it wants done in the window goes
// through its hooks: the log lines the operator is owed ("connect success",
// "connect failure", the "send: " echo), the poll's start and stop, and the
// tick of the reconnect's schedule (a scheduler, so that this stays free of
// an event loop). Everything else it has to say is a notice.
//
// Every frame written and line read is offered to the tap (a valid frame's
// key and value as it is read, whoever reads it: the poll tick or a
// ReceiveFrame of a handler; a rejected line as its bytes), and the link's
// opening and closing once each: the link is the one source of what crossed
// it. A frame whose checksum byte is a line feed
// is cut short by every line reader (protocol/line_feed_frames.h): Send
// writes a number with one more trailing zero instead, or says that the robot
// will not read the line; Receive puts such a frame from the robot back
// together.
//
// With auto-reconnect on, a loss of the link for any reason but the
// operator's own close, and a connect of the operator's that fails, start
// the reconnect: the same address is dialled again in the background on the
// schedule of ReconnectPolicy, never waiting on the socket, until it
// connects, the operator turns it off, or the operator closes the link. Such
// a loss is then told as a notice and raises nothing; without auto-reconnect
// the loss raises its error as the specified link does, and a notice also
// says that the link was lost and why.
//
// Everything here runs on the window thread.
#pragma once

#include "link/read_deadline.h"
#include "link/received_line.h"
#include "link/reconnect_policy.h"
#include "link/tcp_client.h"
#include "text/translatable.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace station::session {
class SessionTap;
}
namespace station::notice {
class NoticeChannel;
}

namespace station::link {

// How often the reconnect's tick is due while it runs; never while it does
// not.
inline constexpr std::chrono::milliseconds kReconnectTick{10};

class StationLink {
public:
    using Clock = TcpClient::Clock;

    struct Hooks {
        // One line for the log, as bytes (each byte is the character of the
        // same code): "connect success", "connect failure", "send: ...".
        std::function<void(std::string_view line)> log;
        // The link opened (a connect, or the reconnect): the poll starts.
        std::function<void()> opened;
        // A connect failed: the poll stops.
        std::function<void()> connectFailed;
        // The link came back by itself: what the operator had under way when
        // it was lost (a drag of the pad) is over.
        std::function<void()> reconnected;
        // The scheduler: while `run` is true, ReconnectTick() is to be called
        // every kReconnectTick.
        std::function<void(bool run)> scheduleReconnect;
        // The words of the link's notices, in the language of the added
        // texts (UTF-8 patterns with %1-style arguments); the log lines
        // above are never translated.
        text::TranslateText translate = text::Untranslated;
    };

    StationLink(session::SessionTap& tap, notice::NoticeChannel& notices);
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    TcpClient& Client() { return client_; }
    const TcpClient& Client() const { return client_; }

    // The client's Connected(): never does I/O, never throws.
    bool IsOpen() const { return client_.Connected(); }
    // "host:port" as the link was opened, or empty while closed.
    std::string Peer() const;

    // Connects to `host` at the port `portText` names, unless open. Every
    // error of the attempt is dropped: the log line is the only error
    // report ("connect failure"), and a notice says why and what was tried.
    void Open(const std::string& host, std::string_view portText);
    // The operator's close; also ends a reconnect under way.
    void Close();
    // Writes one frame of `payload`; with `echo`, logs "send: " and what is
    // written. False when the link is closed (the first such send of an
    // operator's action is told), or when the write lost a link that the
    // reconnect now brings back. Otherwise a write error is raised.
    bool Send(std::string payload, bool echo, char decimalSeparator);
    // One line as the poll tick reads: nothing read at or after `deadline`
    // (none for max()), and a rejected line told apart from nothing read.
    ReceivedLine Receive(Clock::time_point deadline);
    // As above, the deadline looked at as `deadline` says (read_deadline.h),
    // into `into`, whose message buffer is reused: a tick reads thousands.
    // A valid frame is told by its key and value only (`message` stays
    // empty unless a cut frame was put back together).
    void Receive(ReadDeadline& deadline, ReceivedLine& into);
    // An operator's action begins: the first command of it that the closed
    // link cannot send is told again.
    void BeginOperatorAction();

    // The auto-reconnect: on or off (turning it off ends a reconnect under
    // way), its schedule (whose clock tests replace), and its tick.
    void SetAutoReconnect(bool on);
    bool AutoReconnect() const { return autoReconnect_; }
    ReconnectPolicy& Reconnect() { return reconnect_; }
    void ReconnectTick() noexcept;

private:
    void NoteOpened();
    // Both Receives: `message` fills ReceivedLine::message (a line handed
    // back by value), else its key and value views (the poll tick's).
    void Read(ReadDeadline& deadline, ReceivedLine& into, bool message);
    // A valid frame read: its key and value to the tap.
    void PublishReceived(const ReceivedLine& line);
    // Returns whether the reconnect took the loss over.
    bool NoteClosed(std::string_view reason);
    // `notice`: a text marked for translation in the context "Notice".
    bool StartReconnect(std::string host, std::string peer, int port, const char* notice);
    // A notice text in the language of the added texts.
    std::string Words(const char* text) const { return hooks_.translate("Notice", text); }
    void Reconnected();
    void StopReconnect();
    void Log(std::string_view line) const;

    session::SessionTap& tap_;
    notice::NoticeChannel& notices_;
    Hooks hooks_;
    TcpClient client_;
    // Whether the tap has been told that the link is open.
    bool open_ = false;
    bool autoReconnect_ = false;
    ReconnectPolicy reconnect_;
    // The link the reconnect brings back: the host text and port as
    // connected, and the address dialled.
    std::string lostHost_;
    std::string lostPeer_;
    int lostPort_ = 0;
};

} // namespace station::link
