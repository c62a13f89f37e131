#include "settings/station_settings.h"

#include "files/regular_file.h"
#include "notice/notice_channel.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace station::settings {

namespace {

// Files found unreadable in this run, with their problem. QSettings parses a
// file once per process and, while it is unchanged, a later QSettings on it
// reports no error; the file must still never be overwritten.
QHash<QString, QString>& KnownProblems() {
    static QHash<QString, QString> problems;
    return problems;
}

// The directory QSettings keeps user INI files in ($XDG_CONFIG_HOME,
// ~/.config, or what QSettings::setPath chose). QSettings reads its files as
// it is constructed, so the directory is learnt from one for a name that no
// file has, and the station's own file is checked before it is parsed.
QString SettingsDirectory() {
    const QSettings unused(QSettings::IniFormat, QSettings::UserScope,
                           QStringLiteral(".robot-station-no-such-file"));
    return QFileInfo(unused.fileName()).path();
}

// Why the file `name` must not be parsed, as a notice; empty when it may be
// (also when it does not exist). A FIFO or device would block the reading
// thread, a huge file would take seconds and memory at start-up.
QString RefusalOf(const QString& name) {
    // A directory cannot block a read: QSettings reports it as unreadable.
    const QFileInfo info(name);
    if (files::IsNonRegular(QFile::encodeName(name).toStdString()) && !info.isDir())
        return QStringLiteral("settings: %1 is not a regular file; using the defaults").arg(name);
    if (info.size() > kMaxSettingsBytes)
        return QStringLiteral("settings: %1 is larger than 1 MiB; using the defaults").arg(name);
    return {};
}

} // namespace

std::unique_ptr<QSettings> OpenSettings() {
    // The file itself and the fallback QSettings reads beside it for the
    // organisation.
    const QString dir = SettingsDirectory();
    const QString file = dir + QStringLiteral("/robot-station/robot-station.ini");
    for (const QString& name : {file, dir + QStringLiteral("/robot-station.ini")}) {
        if (QString refusal = RefusalOf(name); !refusal.isEmpty()) {
            // Settings of no file: every value its default, every write lost
            // (sync has no file to write), and the problem told by name.
            auto none = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
            KnownProblems().insert(none->fileName(), refusal);
            return none;
        }
    }
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("robot-station"),
                                       QStringLiteral("robot-station"));
}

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

} // namespace station::settings

namespace station::settings {

QVariant FeatureSettings::Value(const QString& key, const QVariant& fallback) const {
    const auto settings = OpenSettings();
    if (!SettingsProblem(*settings).isEmpty())
        return fallback;
    return settings->value(key, fallback);
}

QString FeatureSettings::Save(const QString& key, const QVariant& value) {
    const QString problem = SaveSetting(key, value);
    if (!problem.isEmpty())
        notices_.Post("settings", problem.toStdString());
    return problem;
}

} // namespace station::settings
