// The settings of the added features (auto-reconnect, dashboard geometry and
// plotted fields, history lengths, last folders): INI in the user's config
// directory. Nothing specified is ever restored from them. Reading creates
// no file; the file is written only when a feature changes a value, so a
// station used only in the specified ways writes nothing.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace station::settings {

// The largest settings file that is parsed; a larger one is a problem, and
// the defaults are used.
inline constexpr qint64 kMaxSettingsBytes = qint64{1} << 20;

// The station's settings file (robot-station/robot-station.ini under the
// user's config directory, $XDG_CONFIG_HOME or ~/.config). A file that is
// not regular (a FIFO, a device) or larger than kMaxSettingsBytes is not
// opened: the settings returned then hold nothing, keep nothing written to
// them, and SettingsProblem names the file.
std::unique_ptr<QSettings> OpenSettings();

// Empty when the file can be read (or does not exist); otherwise a notice
// text naming the file, after which the defaults are used.
QString SettingsProblem(const QSettings& settings);

// Writes one setting to the file (creating it). A file that cannot be read
// is left as it is: the change is not saved, and the problem's text is
// returned (empty on success).
QString SaveSetting(const QString& key, const QVariant& value);

// The keys, one per added feature's setting.
inline constexpr char kAutoReconnectKey[] = "link/auto-reconnect"; // bool
// The main window's captions: kCaptionsChinese (the default) or
// kCaptionsEnglish.
inline constexpr char kCaptionsKey[] = "window/captions";
inline constexpr char kCaptionsChinese[] = "中文";
inline constexpr char kCaptionsEnglish[] = "English";

} // namespace station::settings

namespace station::notice {
class NoticeChannel;
}

namespace station::settings {

// The settings as the added features share them: a value read from the file
// as it is now, and a change written at once. A problem with the file is
// posted to `notices` (topic "settings") when a change cannot be saved.
class FeatureSettings {
public:
    explicit FeatureSettings(notice::NoticeChannel& notices) : notices_(notices) {}

    // The value of `key`, or `fallback` when unset or the file cannot be
    // read.
    QVariant Value(const QString& key, const QVariant& fallback) const;
    // Writes `key`; the problem's text, also posted, or empty on success.
    QString Save(const QString& key, const QVariant& value);

private:
    notice::NoticeChannel& notices_;
};

} // namespace station::settings
