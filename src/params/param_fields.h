// The 39 editable fields as a parameter set knows them: in key order, each
// with its command code and the caption an operator reads (for the
// coefficient grid, the row caption followed by the column heading). All of
// it is derived from the field table.
#pragma once

#include "protocol/field_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace station::params {

struct ParamField {
    std::string key;       // two digits, e.g. "31"
    std::string code;      // the command code Enter sends, e.g. "B1"
    std::string caption;   // UTF-8, e.g. "角度环：比例系数P"
    std::string captionEn; // the same in the English captions, e.g. "Angle loop: P gain"
};

// Every editable field, in increasing key order.
const std::vector<ParamField>& EditableFields();

// The editable field of this key, or nullptr (also for a read-only field).
const ParamField* FindEditable(std::string_view key);

// The motion setpoints (22 speed, 23 turn): sending them moves the robot.
bool IsMotionSetpoint(std::string_view key);

} // namespace station::params
