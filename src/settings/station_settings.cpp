#include "settings/station_settings.h"

#include <QHash>

namespace station::app {

std::unique_ptr<QSettings> OpenSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("robot-station"),
                                       QStringLiteral("robot-station"));
}

namespace {

// Files found unreadable in this run, with their problem. QSettings parses a
// file once per process and, while it is unchanged, a later QSettings on it
// reports no error; the file must still never be overwritten.
QHash<QString, QString>& KnownProblems() {
    static QHash<QString, QString> problems;
    return problems;
}

} // namespace

QString SettingsProblem(const QSettings& settings) {
    QString problem;
    switch (settings.status()) {
    case QSettings::NoError:
        return KnownProblems().value(settings.fileName());
    case QSettings::AccessError:
        problem = QStringLiteral("settings: cannot read %1; using the defaults");
        break;
    case QSettings::FormatError:
        problem = QStringLiteral("settings: %1 is not a settings file; using the defaults");
        break;
    }
    problem = problem.arg(settings.fileName());
    KnownProblems().insert(settings.fileName(), problem);
    return problem;
}

QString SaveSetting(const QString& key, const QVariant& value) {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    if (QString problem = SettingsProblem(*settings); !problem.isEmpty())
        return problem;
    settings->setValue(key, value);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        return QStringLiteral("settings: cannot write %1").arg(settings->fileName());
    return {};
}

} // namespace station::app
