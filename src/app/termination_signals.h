// SIGTERM and SIGINT as an event of the event loop, so that a station told
// to stop closes its window as the close box does (the link closed, a
// recording flushed) and exits with code 0.
//
// A signal handler may do almost nothing safely; this one only writes the
// signal's number to a pipe. A socket notifier on the pipe's other end then
// calls `onSignal` on the thread of the event loop, between two events.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace station::app {

class TerminationSignals : public QObject {
public:
    // Installs the handlers; at most one instance at a time. `onSignal`
    // gets the signal's number.
    explicit TerminationSignals(std::function<void(int)> onSignal, QObject* parent = nullptr);
    // Restores the default handlers.
    ~TerminationSignals() override;

private:
    void Drain();
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace station::app
