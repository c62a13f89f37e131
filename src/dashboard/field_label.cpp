#include "dashboard/field_label.h"

#include "protocol/field_table.h"
#include <algorithm>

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

// The names the features give where the main window's captions do not tell
// two fields apart: field 24 has no caption of its own (it stands on field
// 22's row, the speed the robot measures beside the setpoint the operator
// sets), and 22's English caption would read as either. Null keeps the
// window's caption.
struct FeatureName {
    std::string_view key;
    const char* zh;
    const char* en;
};
constexpr FeatureName kFeatureNames[] = {
    {"22", nullptr, "Speed setpoint"},
    {"24", "实测速度", "Measured speed"},
};

} // namespace

std::string FieldCaption(std::string_view key, Captions captions) {
    const station::protocol::FieldSpec* f = station::protocol::FindField(key);
    if (f == nullptr)
        return {};
    std::string caption = CaptionOf(*f, captions);
    for (const FeatureName& n : kFeatureNames)
        if (n.key == key) {
            const char* name = captions == Captions::English ? n.en : n.zh;
            if (name != nullptr)
                caption = name;
        }
    caption = WithoutColon(caption);
    // The column headings name the four loops' coefficients (keys 31-66).
    const bool loopGrid =
        key.size() == 2 && key[0] >= '3' && key[0] <= '6' && key[1] >= '1' && key[1] <= '6';
    if (loopGrid)
        for (const station::protocol::Heading& h : station::protocol::ColumnHeadings())
            if (h.x > f->x && h.x < f->x + station::protocol::kFieldWidth)
                return caption + " " + (captions == Captions::English ? h.textEn : h.text);
    return caption;
}

bool HasFeatureName(std::string_view key) {
    return std::ranges::any_of(kFeatureNames, [key](const FeatureName& n) { return n.key == key; });
}

std::string FieldLabel(std::string_view key, Captions captions) {
    const std::string caption = FieldCaption(key, captions);
    return caption.empty() ? std::string(key) : std::string(key) + " " + caption;
}

} // namespace station::dashboard
