#include "ui/error_display.h"

#include "ui/bytes_text.h"

#include <QApplication>
#include <QMessageBox>

namespace ErrorDisplay {

namespace {
std::function<void(const QString&)>& Sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}
bool showing = false;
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
    showing = true;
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
    showing = false;
}

void SetSink(std::function<void(const QString&)> sink) {
    Sink() = std::move(sink);
}

bool IsShowing() {
    return showing;
}

} // namespace ErrorDisplay
