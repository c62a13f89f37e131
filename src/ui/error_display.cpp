#include "ui/error_display.h"

#include "ui/bytes_text.h"

#include <QApplication>
#include <QMessageBox>

#include <chrono>

namespace ErrorDisplay {

namespace {
std::function<void(const QString&)>& Sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}
bool showing = false;

// A report identical to the one last shown is not shown again until this long
// after its box closed. A fault that persists (a CCD field that is not a
// number, redrawn on every telemetry cycle) would otherwise reopen the modal
// box within one poll tick of the operator dismissing it, and the operator
// could never reach the window again, not even its Stop button.
constexpr auto kRepeatQuietPeriod = std::chrono::seconds(5);
std::string lastShown;
std::chrono::steady_clock::time_point lastClosed;
} // namespace

std::string WithFullStop(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text.push_back('.');
    return text;
}

void Show(std::string_view message) {
    if (showing)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (message == lastShown && now - lastClosed < kRepeatQuietPeriod)
        return;
    showing = true;
    lastShown = message;
    const QString text = FromBytes(WithFullStop(message));
    try {
        if (Sink()) {
            Sink()(text);
        } else {
            QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                            QMessageBox::Ok, QApplication::activeWindow());
            box.exec();
        }
    } catch (...) {
        // A failing display must not take the handler that called it along.
    }
    lastClosed = std::chrono::steady_clock::now();
    showing = false;
}

void SetSink(std::function<void(const QString&)> sink) {
    Sink() = std::move(sink);
    lastShown.clear();
    lastClosed = {};
}

bool IsShowing() {
    return showing;
}

} // namespace ErrorDisplay
