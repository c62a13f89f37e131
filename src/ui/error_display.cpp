#include "ui/error_display.h"

#include "qtext/bytes_text.h"
#include "text/number_text.h"
#include "text/shown_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>

namespace ErrorDisplay {

namespace {

std::function<void(const QString&)>& Sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}
bool showing = false;

// The box, telling Esc apart from the other ways of closing it.
class ErrorBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool escaped = false;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Shift+Esc does not match, so a box closed that way still counts as Ok.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
            escaped = true;
        QMessageBox::keyPressEvent(event); // Esc closes it as OK does
    }
};

} // namespace

std::string WithFullStop(std::string_view message) {
    std::string text(message);
    // The cast keeps bytes from 0x80 up positive where char is signed, so a text ending in a
    // Chinese character gets its stop. "Done!" stays as it is, since '!' (0x21) lies below '.'
    // (0x2E).
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text.push_back('.');
    return text;
}

std::string ReportText(const std::exception* error) {
    if (error == nullptr)
        return {};
    if (const auto* convert = dynamic_cast<const station::text::ConvertError*>(error))
        return convert->ReportText();
    return station::text::Latin1ToUtf8(error->what());
}

Dismissal Show(std::string_view message) {
    if (showing)
        return Dismissal::NotShown;
    showing = true;
    Dismissal dismissal = Dismissal::Ok;
    try {
        const std::string shown = WithFullStop(message);
        const QString text = station::qtext::FromUtf8(shown);
        if (Sink()) {
            Sink()(text);
        } else {
            ErrorBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                         QMessageBox::Ok, QApplication::activeWindow());
            box.setObjectName(QStringLiteral("ErrorBox"));
            box.setTextFormat(Qt::PlainText);
            box.exec();
            if (box.escaped)
                dismissal = Dismissal::Escape;
        }
    } catch (...) {
        // A failing display must not take the handler that called it along.
    }
    showing = false;
    return dismissal;
}

void SetSink(std::function<void(const QString&)> sink) {
    Sink() = std::move(sink);
}

bool IsShowing() {
    return showing;
}

} // namespace ErrorDisplay
