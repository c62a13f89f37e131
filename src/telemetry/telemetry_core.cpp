/*
 * Maps control names to slots and holds a tick's field values and log lines as text until the
 * caller takes them. A slot is a position in the names given to TickState::Build, which sizes the
 * index and the fields from the same list. A slot is opened, then offered values, then drained.
 */
#include "telemetry/telemetry_core.h"

#include "text/shown_text.h"

#include <stdexcept>

namespace station::telemetry {

void ControlIndex::Build(const std::vector<std::string>& names) {
    // At most 65534 names pass, so the last position, 65533, fits a Slot and differs from kNone.
    if (names.size() >= kNone)
        throw std::length_error("too many controls for the field lookup");
    // One entry per pair of key bytes: "78" is 0x37 and 0x38, entry 0x3738.
    table_.assign(std::size_t{1} << 16, kNone);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // This length also makes the reads of name[4] and name[5] below valid.
        if (name.size() != station::protocol::kFieldPrefix.size() + 2)
            continue;
        if (!station::protocol::NamesEqualFolded(
                std::string_view(name).substr(0, station::protocol::kFieldPrefix.size()),
                station::protocol::kFieldPrefix))
            continue;
        Slot& slot = table_[TableIndex(static_cast<unsigned char>(name[4]),
                                       static_cast<unsigned char>(name[5]))];
        // Creation order: an earlier control of the same folded name wins.
        if (slot == kNone)
            slot = static_cast<Slot>(i);
    }
}

void PendingFields::Reset(std::size_t slots) {
    slots_.assign(slots, Entry{});
    open_.clear();
}

void PendingFields::Open(Slot slot, bool accepts, std::optional<std::string_view> text) {
    Entry& e = slots_[slot];
    e.open = true;
    e.accepts = accepts;
    // The value may still be an earlier tick's; it is not read until replaced is set.
    e.replaced = false;
    e.textIsLatin1 = text.has_value();
    e.text.assign(text.value_or(std::string_view{}));
    open_.push_back(slot);
}

void PendingFields::Offer(Slot slot, std::string_view value) {
    Entry& e = slots_[slot];
    if (!e.accepts)
        return;
    // With "5" in the field, the values 5, 7, 5 end as a replacement by "5": once 7 is held, the
    // last 5 must overwrite it.
    if (!e.replaced) {
        // Until a value differs, the field's own text is what each value meets.
        if (e.textIsLatin1 && value == std::string_view(e.text))
            return;
        e.replaced = true;
    }
    e.value.assign(value);
}

std::optional<std::string_view> PendingFields::Replaced(Slot slot) const noexcept {
    const Entry& e = slots_[slot];
    if (!e.open || !e.replaced)
        return std::nullopt;
    return std::string_view(e.value);
}

void LogBatch::AddReceive(std::string_view key, std::string_view value) {
    // The joint precedes every line but the first, so the batch never ends in one.
    if (count_++ != 0)
        lines_.push_back('\n');
    lines_.append("receive: ");
    station::text::AppendLatin1AsUtf8(lines_, key);
    lines_.push_back('/');
    station::text::AppendCut(lines_, value, station::text::kLogValueChars);
}

void TickState::Build(const std::vector<std::string>& names) {
    // The index comes first: the two lookups below read it.
    index.Build(names);
    fields.Reset(names.size());
    log.Clear();
    threshold = index.Find(kThresholdKey);
    address = index.Find(kAddressKey);
}

} // namespace station::telemetry
