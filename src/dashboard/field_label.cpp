/*
 * Builds a field's display text from the field table: FieldCaption finds the field, borrows a
 * caption from its row when it has none, strips the colon and adds a column heading for the loop
 * grid; FieldLabel puts the key in front. Nothing is kept between calls.
 */
#include "dashboard/field_label.h"

#include "protocol/field_table.h"

namespace station::dashboard {

namespace {

// Takes off one trailing colon, the three-byte full-width one or the ASCII one; the break keeps a
// text ending in both from losing two.
std::string WithoutColon(std::string text) {
    for (const std::string_view colon : {std::string_view("\xEF\xBC\x9A"), std::string_view(":")})
        if (text.size() >= colon.size() &&
            std::string_view(text).substr(text.size() - colon.size()) == colon) {
            text.resize(text.size() - colon.size());
            break;
        }
    return text;
}

const char* CaptionOf(const station::protocol::FieldSpec& f, Captions captions) {
    return captions == Captions::English ? f.captionEn : f.caption;
}

} // namespace

std::string FieldCaption(std::string_view key, Captions captions) {
    const station::protocol::FieldSpec* f = station::protocol::FindField(key);
    if (f == nullptr)
        return {};
    std::string caption = CaptionOf(*f, captions);
    if (caption.empty()) {
        // The nearest captioned field to its left in the same row carries
        // the row's caption.
        const station::protocol::FieldSpec* left = nullptr;
        // The test reads `caption` whatever language is asked for, so both languages borrow from
        // the same neighbour.
        for (const station::protocol::FieldSpec& other : station::protocol::FieldTable())
            if (other.y == f->y && other.x < f->x && *other.caption != '\0' &&
                (left == nullptr || other.x > left->x))
                left = &other;
        if (left != nullptr)
            caption = CaptionOf(*left, captions);
    }
    caption = WithoutColon(caption);
    // The column headings name the four loops' coefficients (keys 31-66).
    const bool loopGrid =
        key.size() == 2 && key[0] >= '3' && key[0] <= '6' && key[1] >= '1' && key[1] <= '6';
    // A heading belongs to the field when its x falls strictly inside the field's width; with no
    // such heading the caption stands alone.
    if (loopGrid)
        for (const station::protocol::Heading& h : station::protocol::ColumnHeadings())
            if (h.x > f->x && h.x < f->x + station::protocol::kFieldWidth)
                return caption + " " + (captions == Captions::English ? h.textEn : h.text);
    return caption;
}

std::string FieldLabel(std::string_view key, Captions captions) {
    const std::string caption = FieldCaption(key, captions);
    return caption.empty() ? std::string(key) : std::string(key) + " " + caption;
}

} // namespace station::dashboard
