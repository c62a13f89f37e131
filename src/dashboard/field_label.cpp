#include "dashboard/field_label.h"

#include "protocol/field_table.h"

namespace station::dashboard {

namespace {

std::string WithoutColon(std::string text) {
    static constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A"; // ：
    if (text.size() >= kFullWidthColon.size() &&
        std::string_view(text).substr(text.size() - kFullWidthColon.size()) == kFullWidthColon)
        text.resize(text.size() - kFullWidthColon.size());
    return text;
}

} // namespace

std::string FieldCaption(std::string_view key) {
    const station::protocol::FieldSpec* f = station::protocol::FindField(key);
    if (f == nullptr)
        return {};
    std::string caption = f->caption;
    if (caption.empty()) {
        // The nearest captioned field to its left in the same row carries
        // the row's caption.
        const station::protocol::FieldSpec* left = nullptr;
        for (const station::protocol::FieldSpec& other : station::protocol::FieldTable())
            if (other.y == f->y && other.x < f->x && *other.caption != '\0' &&
                (left == nullptr || other.x > left->x))
                left = &other;
        if (left != nullptr)
            caption = left->caption;
    }
    caption = WithoutColon(caption);
    // The column headings name the four loops' coefficients (keys 31-66).
    const bool loopGrid =
        key.size() == 2 && key[0] >= '3' && key[0] <= '6' && key[1] >= '1' && key[1] <= '6';
    if (loopGrid)
        for (const station::protocol::Heading& h : station::protocol::ColumnHeadings())
            if (h.x > f->x && h.x < f->x + station::protocol::kFieldWidth)
                return caption + " " + h.text;
    return caption;
}

std::string FieldLabel(std::string_view key) {
    const std::string caption = FieldCaption(key);
    return caption.empty() ? std::string(key) : std::string(key) + " " + caption;
}

} // namespace station::dashboard
