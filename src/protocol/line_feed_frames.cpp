/*
 * Detects payloads whose bytes sum to 0x0A in both directions: outgoing ones get another zero
 * where the value is a number, and rejected incoming lines are tested for the same sum and turned
 * back into a message.
 */
#include "protocol/line_feed_frames.h"

#include "protocol/frame.h"

namespace station::protocol {

namespace {

bool HasFrameLayout(std::string_view bytes) noexcept {
    return bytes.size() >= 3 && bytes[2] == '/';
}

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Where the value's separator stands, npos for an integer; false when the
// value is no plain decimal number.
bool PlainDecimal(std::string_view value, char separator, std::size_t& point) noexcept {
    point = std::string_view::npos;
    std::size_t i = 0;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        ++i;
    bool digits = false;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (IsDigit(c)) {
            digits = true;
        } else if ((c == '.' || c == separator) && point == std::string_view::npos) {
            // Only the first separator is accepted; a second one falls through to the refusal, so
            // "1.2.3" is no number.
            point = i;
        } else {
            return false;
        }
    }
    return digits;
}

} // namespace

OutgoingPayload PayloadForRobot(std::string_view payload, char decimalSeparator) {
    OutgoingPayload out{std::string(payload), OutgoingPayload::Kind::AsIs};
    if (Checksum(payload) != kLineFeed)
        return out;
    std::size_t point = 0;
    // The layout test must come first: substr(3) throws on a payload shorter than three bytes.
    if (!HasFrameLayout(payload) || !PlainDecimal(payload.substr(3), decimalSeparator, point)) {
        out.kind = OutgoingPayload::Kind::Unreadable;
        return out;
    }
    // For "10" the sum goes from 0x0A to 0x0A + 0x2E + 0x30 = 0x68.
    if (point == std::string_view::npos)
        out.payload.push_back(decimalSeparator);
    out.payload.push_back('0');
    out.kind = OutgoingPayload::Kind::Padded;
    return out;
}

bool IsCutFramePayload(std::string_view line) noexcept {
    return HasFrameLayout(line) && Checksum(line) == kLineFeed;
}

std::string CutFrameMessage(std::string_view line) {
    std::string message(line.substr(0, 2));
    // Skips the slash; a three-byte line leaves an empty value.
    message.append(line.substr(3));
    return message;
}

} // namespace station::protocol
