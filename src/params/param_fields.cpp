#include "params/param_fields.h"

#include <algorithm>

namespace station::params {

namespace {

std::vector<ParamField> MakeEditableFields() {
    const auto& table = station::protocol::FieldTable();
    std::vector<ParamField> fields;
    for (const station::protocol::FieldSpec& f : table) {
        if (f.readOnly)
            continue;
        std::string caption = f.caption;
        std::string captionEn = f.captionEn;
        // A row caption that six fields share is a row of the coefficient
        // grid: each field is told apart by the heading above its column.
        const auto sharing =
            std::count_if(table.begin(), table.end(), [&](const station::protocol::FieldSpec& o) {
                return std::string_view(o.caption) == f.caption;
            });
        if (sharing == static_cast<long>(station::protocol::ColumnHeadings().size()))
            for (const station::protocol::Heading& h : station::protocol::ColumnHeadings())
                if (h.x >= f.x && h.x < f.x + station::protocol::kFieldWidth) {
                    caption += h.text;
                    captionEn = captionEn + " " + h.textEn;
                }
        fields.push_back({f.key, station::protocol::CommandCodeForKey(f.key), std::move(caption),
                          std::move(captionEn)});
    }
    std::sort(fields.begin(), fields.end(),
              [](const ParamField& a, const ParamField& b) { return a.key < b.key; });
    return fields;
}

} // namespace

const std::vector<ParamField>& EditableFields() {
    static const std::vector<ParamField> fields = MakeEditableFields();
    return fields;
}

const ParamField* FindEditable(std::string_view key) {
    for (const ParamField& f : EditableFields())
        if (f.key == key)
            return &f;
    return nullptr;
}

bool IsMotionSetpoint(std::string_view key) {
    // The setpoints are the fields whose Tag holds a motion scale.
    const station::protocol::FieldSpec* field = station::protocol::FindField(key);
    return field != nullptr && !field->readOnly && field->tag != 0;
}

} // namespace station::params
