// How the dashboard names a numbered field: its key and its caption from the
// field table, without the caption's colon; the parameter grid's fields add
// their column heading ("31 角度环 比例系数P"), and field 24, which has no
// caption of its own, takes the caption to its left (22's).
#pragma once

#include <string>
#include <string_view>

namespace station::dashboard {

// Which captions: the main window's own (Chinese) or the English ones it
// shows when the operator asks for English captions.
enum class Captions { Chinese, English };

// The caption alone ("角度环 比例系数P", "Angle loop P gain"), or empty for no
// numbered field.
std::string FieldCaption(std::string_view key, Captions captions = Captions::Chinese);
// Whether the features name the field otherwise than the main window does
// (22 the speed setpoint, 24 the measured speed): a table that shows the
// window's captions takes FieldCaption for these, so that every window
// calls a field by one name.
bool HasFeatureName(std::string_view key);
// Key and caption ("31 角度环 比例系数P"), or the key alone.
std::string FieldLabel(std::string_view key, Captions captions = Captions::Chinese);

} // namespace station::dashboard
