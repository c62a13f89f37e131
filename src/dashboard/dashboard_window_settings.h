// The dashboard window's settings: the keys its parts keep, and the one way
// they write them (only a changed value, so that a window used as it came
// writes nothing).
#pragma once

#include "settings/station_settings.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace station::dashboard {

inline constexpr char kGeometryKey[] = "dashboard/geometry";
inline constexpr char kRowsKey[] = "dashboard/rows";
inline constexpr char kViewKey[] = "dashboard/view_seconds";
inline constexpr char kHistoryKey[] = "dashboard/history_minutes";
inline constexpr char kMarkersKey[] = "dashboard/markers";
inline constexpr char kFolderKey[] = "dashboard/folder";
inline constexpr char kResponseWindowKey[] = "dashboard/response_window_s";

inline void SaveDashboardValue(const QString& name, const QVariant& value) {
    const auto settings = station::settings::OpenSettings();
    if (!settings->contains(name) || settings->value(name) != value)
        settings->setValue(name, value);
}

} // namespace station::dashboard
