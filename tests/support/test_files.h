// Files in the tests: what a folder holds, a temporary config home, and the
// settings files that the station must refuse. Header only, Qt Core.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

// Every file under `dir` (hidden ones too, in every subfolder), relative to
// it: what a test checks to see that nothing was written.
inline QStringList FilesUnder(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    return files;
}

// A temporary folder made the user's config folder (XDG_CONFIG_HOME) for the
// rest of the run, so that the station's settings file is one the test can
// look at and remove.
class ConfigHome {
public:
    // False when the folder could not be made; else it is the config home
    // from now on.
    bool install() {
        return dir_.isValid() && qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    QString path() const { return dir_.path(); }
    // Where the station keeps its settings.
    QString settingsFile() const { return dir_.filePath("robot-station/robot-station.ini"); }
    // So that a test starts without the settings of the one before.
    void removeSettings() const { QFile::remove(settingsFile()); }

private:
    QTemporaryDir dir_;
};

// A text that is no settings file: a group heading left open.
inline QByteArray BadSettingsText() {
    return "[link\nauto-reconnect=true\n";
}

// Puts a settings file at `path` that cannot be used: with `directory`, a
// folder in its place (which even root cannot read as a file), otherwise a
// file of BadSettingsText(). False when it cannot be made.
inline bool WriteBadSettingsFile(const QString& path, bool directory) {
    if (directory)
        return QDir().mkpath(path);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(BadSettingsText()) == BadSettingsText().size();
}
