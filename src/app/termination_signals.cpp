/*
 * Carries a signal from its handler to a callback on the event loop's thread. OnSignal() writes
 * one byte to a pipe, the socket notifier sees it arrive, and Drain() hands each byte to the
 * callback. The pipe's ends are globals because the handler gets no object, which is why a second
 * instance is refused.
 */
#include "app/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace station::app {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The pipe's ends; the write end is all the handler touches.
int g_readFd = -1;
volatile sig_atomic_t g_writeFd = -1;

extern "C" void OnSignal(int signo) {
    // write() may change errno under the code that was interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a wake-up; nothing is lost by dropping this.
    (void)!::write(g_writeFd, &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (g_readFd >= 0)
        throw std::logic_error("TerminationSignals: one instance at a time");
    int fds[2];
    // Non-blocking on both ends: the handler cannot hang on a full pipe, and Drain() stops once it
    // is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0)
        throw std::runtime_error("TerminationSignals: no pipe");
    g_readFd = fds[0];
    g_writeFd = fds[1];
    notifier_ = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // The handlers go first, so that none writes to a closed descriptor.
    for (const int s : kSignals)
        std::signal(s, SIG_DFL);
    delete notifier_;
    ::close(g_readFd);
    ::close(g_writeFd);
    g_readFd = -1;
    g_writeFd = -1;
}

void TerminationSignals::Drain() {
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(g_readFd, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            onSignal_(bytes[i]);
}

} // namespace station::app
