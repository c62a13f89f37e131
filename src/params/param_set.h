// A parameter set: texts for some or all of the editable fields, and the
// comparison of two sets field by field.
//
// Texts are UTF-8, as the window shows them and a file holds them. A field
// text whose characters are wire bytes (Latin-1, as the telemetry writes
// them) converts with Latin1ToUtf8.
#pragma once

#include "params/param_fields.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::params {

// Editable field key -> the field's text. Iterates in key order, which is
// the order in which a set is written and sent.
using ParamSet = std::map<std::string, std::string, std::less<>>;

// Why a parameter file cannot keep `text` as it is, or nullptr when it can.
// A file's line is cut at line feeds and its value trimmed of blanks, so a
// text that begins or ends with a space or tab, or holds any control
// character (tab, carriage return, line feed, ... and DEL), would come back
// different; so would a text that is not UTF-8. "#" and "=" in a text are
// kept: a comment starts only a line, and a value is all after the first
// "=".
const char* TextProblem(std::string_view text);

bool IsUtf8(std::string_view bytes);

// One editable field in a comparison.
struct ParamRow {
    const ParamField* field;
    std::optional<std::string> current; // the text on one side (the fields)
    std::optional<std::string> other;   // the text on the other (a file, the robot)
    // The other side has a text for the field and it differs from the
    // current one (or there is none).
    bool changed = false;
};

// One row per editable field, in key order.
std::vector<ParamRow> CompareSets(const ParamSet& current, const ParamSet& other);

} // namespace station::params
