// The poll tick without a window: the split of a received message, the
// window's lookup of "Edit" + key as a table, and the writes and log lines
// that one tick holds back until it ends.
//
// Holding back is safe because nothing can look at a field or the log while
// a tick runs: no event is handled before the tick returns, and the only
// other reader inside a tick, the CCD redraw pass, is fed from the held
// texts. The tick hands everything over when it ends, also when an error
// ends it, so the outcome is that of writing each message at once.
#pragma once

#include "protocol/field_table.h"
#include "protocol/frame.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::telemetry {

// The longest one tick may go on reading and dispatching: just over one
// read wait (5 ms), so that a tick that finds nothing to read still ends by
// its wait and not by the budget, and the poll keeps its rhythm. Below it a
// tick drains the link until a read wait brings nothing, as it always has;
// a robot that never pauses would otherwise hold the window thread for ever.
// A tick that uses up its budget with lines still waiting is followed by
// another after kFloodPause, not a whole poll interval later: the pause is
// the window's, for the events that came during the tick and what they
// cause (a click, and the repaint of what the tick changed), so under a
// flood a click, wherever it falls, waits at most one flood tick's budget,
// the overshoot of the last message and a repaint. Whatever is not read
// yet stays in the link's buffer, in order, for the next tick. When the
// link is quiet nothing of this runs: the ticks keep the poll interval.
inline constexpr std::chrono::milliseconds kTickBudget{6};
inline constexpr std::chrono::milliseconds kFloodPause{1};
// The budget of a tick that follows one that used up its own (the link is
// flooded; its read waits find lines at once, so the rhythm of quiet ticks
// does not come into it): short, so that a click that falls into such a
// tick waits two thirds as long; the shorter pause after it keeps the share
// of the thread the telemetry gets.
inline constexpr std::chrono::milliseconds kFloodTickBudget{4};

// The tick looks at the clock for its budget once every this many lines,
// and at every line in the last millisecond (link/read_deadline.h); the link
// reads it once per receive. A cycle of telemetry, one CCD pass included,
// takes a few tens of microseconds, so the budget holds to well under a
// millisecond, where a look per line cost as much as the rest of the line's
// handling.
inline constexpr std::uint32_t kLinesPerClockLook = 32;

// Held log lines go to the log in blocks of at most this many, also in the
// middle of a tick: the log takes a few microseconds per line, so a tick must
// not save up a budget's worth of lines for its end, and one block per line
// would cost ten times as much. The last block's append (with the full log's
// trim of as many old lines) is what a tick may run over its budget by, and
// so what a click may wait beyond it: blocks of 64 lines take in a few
// percent fewer lines a second than blocks of 512, and overrun an eighth as
// long.
inline constexpr std::size_t kLogLinesPerAppend = 64;

// The field whose every value starts a CCD redraw pass.
inline constexpr std::string_view kThresholdKey = "78";
// The key that reaches the address field EditIP, which the next connect uses.
inline constexpr std::string_view kAddressKey = "IP";

// A message split into its key and value (the protocol's).
using protocol::Message;
using protocol::SplitMessage;

// The window's control lookup for "Edit" + key: the first control, in
// creation order, whose name equals it with the ASCII letters a-z matched to
// A-Z, comparing whole names. Built once from the names; each lookup is one
// table read indexed by the two folded key bytes.
class ControlIndex {
public:
    using Slot = std::uint16_t;
    static constexpr Slot kNone = 0xffff;

    // `names`: the controls' names as bytes, in creation order. Throws
    // std::length_error for kNone names or more.
    void Build(const std::vector<std::string>& names);

    // The position in `names` of the control that "Edit" + key names, or
    // kNone. Only a two-byte key can name one.
    Slot Find(std::string_view key) const noexcept {
        if (key.size() != 2 || table_.empty())
            return kNone;
        return table_[TableIndex(static_cast<unsigned char>(key[0]),
                                 static_cast<unsigned char>(key[1]))];
    }

private:
    static constexpr std::size_t TableIndex(unsigned char a, unsigned char b) noexcept {
        return std::size_t{station::protocol::FoldAscii(a)} << 8 | station::protocol::FoldAscii(b);
    }
    std::vector<Slot> table_; // 65536 entries once built
};

// The field writes of one tick. A slot is opened at its first message with
// what the overwrite rule needs: whether the field takes values at all
// (read-only, or not holding the keyboard focus) and its text. From then on
// each value is offered in turn; a field whose every value met an equal text
// is left untouched, any other gets the last value.
class PendingFields {
public:
    using Slot = ControlIndex::Slot;

    // Forgets everything and makes room for `slots` slots.
    void Reset(std::size_t slots);

    bool IsOpen(Slot slot) const noexcept { return slots_[slot].open; }
    // `text`: the field's text as bytes, or nullopt when it holds a
    // character beyond Latin-1 (which no received value can equal).
    void Open(Slot slot, bool accepts, std::optional<std::string_view> text);
    // Precondition: the slot is open.
    void Offer(Slot slot, std::string_view value);
    // The text the slot's values leave, when they replace the field's own;
    // nullopt while the field's own text stands.
    std::optional<std::string_view> Replaced(Slot slot) const noexcept;

    // Calls apply(slot, text) for every replaced field, in the order the
    // slots were opened, and closes all slots. `apply` must not throw.
    template <class Apply> void Drain(Apply&& apply) noexcept {
        for (const Slot slot : open_) {
            Entry& e = slots_[slot];
            if (e.replaced)
                apply(slot, std::string_view(e.value));
            e.open = e.replaced = false;
        }
        open_.clear();
    }

private:
    struct Entry {
        bool open = false;
        bool accepts = false;
        bool replaced = false;
        bool textIsLatin1 = false;
        std::string text;  // the field's own text at opening
        std::string value; // the last value, once replaced
    };
    std::vector<Entry> slots_;
    std::vector<Slot> open_;
};

// The log lines of one tick as UTF-8 (text/shown_text.h), joined by '\n'. No
// line can hold a '\n' of its own (the link splits lines there), so every
// '\n' is a joint.
class LogBatch {
public:
    // Adds "receive: " + key + "/" + value, the value cut after
    // kLogValueChars characters.
    void AddReceive(std::string_view key, std::string_view value);
    bool Empty() const noexcept { return count_ == 0; }
    std::size_t Count() const noexcept { return count_; }
    std::string_view Lines() const noexcept { return lines_; }
    void Clear() noexcept {
        lines_.clear();
        count_ = 0;
    }

private:
    std::string lines_;
    std::size_t count_ = 0;
};

// Everything the tick keeps between messages.
struct TickState {
    ControlIndex index;
    PendingFields fields;
    LogBatch log;
    ControlIndex::Slot threshold = ControlIndex::kNone;
    ControlIndex::Slot address = ControlIndex::kNone;
    // Lines read that no frame decodes, since start-up: the tick reads on
    // past them, and nothing dropped goes untold.
    std::uint64_t rejectedLines = 0;

    // Builds the lookup from the controls' names (creation order).
    void Build(const std::vector<std::string>& names);
};

} // namespace station::telemetry
