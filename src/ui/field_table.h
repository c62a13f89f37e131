// The numbered fields of the main window: the keys the robot and the station
// share, with each field's caption, access, command code, Tag, position and
// place in the tab order. Qt-free so that tests and the simulator can use it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace station {

struct FieldSpec {
    const char* key;     // two decimal digits, e.g. "01"
    const char* caption; // UTF-8 row caption, or "" where the field has none of its own
    bool readOnly;
    int tag;  // 140 for field 22, 120 for field 23, else 0
    int x, y; // top-left corner in client pixels
    int tab;  // place in the window's tab order
};

inline constexpr int kFieldCount = 67;
inline constexpr int kFieldWidth = 65;
inline constexpr int kFieldHeight = 20;

const std::array<FieldSpec, kFieldCount>& FieldTable();

// The field with this two-character key, or nullptr.
const FieldSpec* FindField(std::string_view key);

// Command code of an editable field key by the station's rule: a letter for
// the first digit (2 A, 3 B, 4 C, 5 D, 6 E, 9 F) followed by the second
// digit. Empty for any other key (read-only fields have no code).
std::string CommandCodeForKey(std::string_view key);

// The six column headings of the coefficient grid (UTF-8) and their x.
struct Heading {
    const char* text;
    int x;
};
const std::array<Heading, 6>& ColumnHeadings();

} // namespace station
