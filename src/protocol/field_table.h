// The numbered fields of the main window: the keys the robot and the station
// share, with each field's caption, access, command code, Tag, position and
// place in the tab order, and how a key names a control. Qt-free so that
// tests and the simulator can use it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace station::protocol {

struct FieldSpec {
    const char* key;     // two decimal digits, e.g. "01"
    const char* caption; // UTF-8 row caption, or "" where the field has none of its own
    bool readOnly;
    int tag;  // 140 for field 22, 120 for field 23, else 0
    int x, y; // top-left corner in client pixels
    int tab;  // place in the window's tab order
    // The English caption shown instead of `caption` when the operator asks
    // for English captions (an added setting); "" where `caption` is "".
    const char* captionEn;
};

inline constexpr int kFieldCount = 67;
inline constexpr int kFieldWidth = 65;
inline constexpr int kFieldHeight = 20;

const std::array<FieldSpec, kFieldCount>& FieldTable();

// The field with this two-character key, or nullptr.
const FieldSpec* FindField(std::string_view key);
// The field's position in FieldTable() (its creation order).
inline std::size_t FieldIndex(const FieldSpec& field) {
    return static_cast<std::size_t>(&field - FieldTable().data());
}

// A key names the control "Edit" + key.
inline constexpr std::string_view kFieldPrefix = "Edit";

// The field key in a numbered field's control name ("Edit21" -> "21"), or
// empty when the name is not one.
std::string_view FieldKeyOfName(std::string_view name);

// Control names are compared whole, with the ASCII letters a-z matched to
// A-Z and no other byte folded: this is the one fold of the station.
constexpr unsigned char FoldAscii(unsigned char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}
constexpr bool NamesEqualFolded(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(static_cast<unsigned char>(a[i])) !=
            FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Command code of an editable field key by the station's rule: a letter for
// the first digit (2 A, 3 B, 4 C, 5 D, 6 E, 9 F) followed by the second
// digit. Empty for any other key (read-only fields have no code).
std::string CommandCodeForKey(std::string_view key);

// The six column headings of the coefficient grid (UTF-8) and their x.
struct Heading {
    const char* text;
    int x;
    const char* textEn; // the English heading, as FieldSpec::captionEn
};
const std::array<Heading, 6>& ColumnHeadings();

} // namespace station::protocol
