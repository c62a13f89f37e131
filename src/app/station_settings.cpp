/*
 * Opens the station's per-user INI settings and words a failed read of them for the operator.
 */
#include "app/station_settings.h"

namespace station::app {

// The names are given outright, so the file does not depend on the application's own organisation
// and name.
std::unique_ptr<QSettings> OpenSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("robot-station"),
                                       QStringLiteral("robot-station"));
}

// An empty result means no problem.
QString SettingsProblem(const QSettings& settings) {
    switch (settings.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return QStringLiteral("settings: cannot read %1; using the defaults")
            .arg(settings.fileName());
    case QSettings::FormatError:
        return QStringLiteral("settings: %1 is not a settings file; using the defaults")
            .arg(settings.fileName());
    }
    return {};
}

} // namespace station::app
