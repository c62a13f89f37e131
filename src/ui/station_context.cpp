// TForm1 as the station context of the added features: each member forwards
// to the control or subsystem that already does the work, so a feature gets
// exactly what the operator's own action would do.
#include "app/station_settings.h"
#include "ui/bytes_text.h"
#include "ui/unit1.h"

#include <QLineEdit>
#include <QVariant>

QString TForm1::FieldText(std::string_view key) const {
    const QLineEdit* field = Field(key);
    return field != nullptr ? field->text() : QString();
}

bool TForm1::SetFieldText(std::string_view key, const QString& text) {
    QLineEdit* field = Field(key);
    if (field == nullptr)
        return false;
    field->setText(text);
    return true;
}

bool TForm1::EnterField(std::string_view key) {
    QLineEdit* field = Field(key);
    if (field == nullptr || field->isReadOnly())
        return false;
    QChar enter(13);
    Edit21KeyPress(field, enter);
    return true;
}

void TForm1::WatchFields(QObject* receiver, std::function<void(std::string_view key)> changed) {
    for (QLineEdit* field : fields_) {
        const std::string key = ToBytes(field->objectName()).substr(4); // "Edit31" -> "31"
        connect(field, &QLineEdit::textChanged, receiver, [changed, key] { changed(key); });
    }
}

std::string TForm1::LinkPeer() const {
    if (!LinkIsOpen())
        return {};
    return TCPClient.Host + ":" + std::to_string(TCPClient.Port);
}

QVariant TForm1::Setting(const QString& key, const QVariant& fallback) const {
    const auto settings = station::app::OpenSettings();
    if (!station::app::SettingsProblem(*settings).isEmpty())
        return fallback;
    return settings->value(key, fallback);
}

QString TForm1::SaveSetting(const QString& key, const QVariant& value) {
    const QString problem = station::app::SaveSetting(key, value);
    if (!problem.isEmpty())
        notices_.Post("settings", problem.toStdString());
    return problem;
}
