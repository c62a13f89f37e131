// Parameter entry and the console line: Enter sends the text exactly as
// typed, never trimmed, checked or reformatted.
#include "commands/command_core.h"
#include "qtext/bytes_text.h"
#include "ui/unit1.h"

#include <QLineEdit>

void TForm1::Edit21KeyPress(QObject* sender, QChar& key) {
    auto* field = qobject_cast<QLineEdit*>(sender);
    if (key != QChar(13) || field == nullptr)
        return;
    link_.BeginOperatorAction();
    field->selectAll();
    const std::string name = station::qtext::ToBytes(field->objectName());
    const std::string payload = station::commands::ParameterPayload(
        station::protocol::FieldKeyOfName(name), station::qtext::ToBytes(field->text()));
    // A parameter write never opens the link: while it is down the payload
    // is dropped, and a notice line names it.
    if (!payload.empty())
        SendFrame(payload, true);
}

void TForm1::EditSendKeyPress(QObject*, QChar& key) {
    if (key != QChar(13))
        return;
    link_.BeginOperatorAction();
    EditSend->selectAll();
    OpenLink();
    const std::string line = station::qtext::ToBytes(EditSend->text());
    if (!line.empty())
        SendFrame(line, true);
}
