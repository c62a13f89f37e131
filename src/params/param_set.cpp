#include "params/param_set.h"

namespace station::params {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Takes an unsigned char: as a negative signed char, a byte of a longer UTF-8 sequence would count
// as below 0x20.
bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

} // namespace

const char* TextProblem(std::string_view text) {
    if (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back())))
        return "it begins or ends with a space or tab, which a parameter file trims";
    for (const char c : text)
        if (IsControl(static_cast<unsigned char>(c)))
            return "it holds a control character, which a parameter file cannot hold";
    if (!IsUtf8(text))
        return "it is not UTF-8 text";
    return nullptr;
}

bool IsUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false; // a continuation byte, an overlong lead, or beyond U+10FFFF
        }
        if (bytes.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(bytes[i + k]);
            if ((cont & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (cont & 0x3f);
        }
        // Overlong forms, surrogates and code points beyond U+10FFFF.
        if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10ffff ||
            (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

std::vector<ParamRow> CompareSets(const ParamSet& current, const ParamSet& other) {
    std::vector<ParamRow> rows;
    rows.reserve(EditableFields().size());
    for (const ParamField& field : EditableFields()) {
        // The row points into the field list and copies nothing from it, so it is usable only
        // while that entry stays in place.
        ParamRow row{&field, {}, {}, false};
        if (const auto it = current.find(field.key); it != current.end())
            row.current = it->second;
        if (const auto it = other.find(field.key); it != other.end())
            row.other = it->second;
        // ParamsWindow::ShowRow repeats this test after an edit; the two must agree.
        row.changed = row.other.has_value() && row.current != row.other;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace station::params
