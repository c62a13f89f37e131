// How the dashboard names a numbered field: its key and its caption from the
// field table, without the caption's colon; the parameter grid's fields add
// their column heading ("31 角度环 比例系数P"), and field 24, which has no
// caption of its own, takes the caption to its left (22's).
#pragma once

#include <string>
#include <string_view>

namespace station::dashboard {

// The caption alone ("角度环 比例系数P"), or empty for no numbered field.
std::string FieldCaption(std::string_view key);
// Key and caption ("31 角度环 比例系数P"), or the key alone.
std::string FieldLabel(std::string_view key);

} // namespace station::dashboard
