/*
 * Converts raw bytes to UTF-8 for display and shortens long values on the way. Both cutting
 * functions end up in AppendLatin1AsUtf8, and the functions that return a string append to a fresh
 * one.
 */
#include "text/shown_text.h"

namespace station::text {

void AppendLatin1AsUtf8(std::string& out, std::string_view bytes) {
    // Runs of ASCII go over in one piece: telemetry is nearly all ASCII.
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80)
            continue;
        out.append(bytes.substr(from, i - from));
        // Codes 0x80 to 0xFF need two bytes, the top two bits and then the low six: 0xE9 becomes
        // 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        from = i + 1;
    }
    out.append(bytes.substr(from));
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendLatin1AsUtf8(out, bytes);
    return out;
}

void AppendCut(std::string& out, std::string_view value, std::size_t limit) {
    if (value.size() <= limit) {
        AppendLatin1AsUtf8(out, value);
        return;
    }
    // Cutting the input before conversion means a two-byte character is never split.
    AppendLatin1AsUtf8(out, value.substr(0, limit));
    out.append("\xE2\x80\xA6 ("); // U+2026 HORIZONTAL ELLIPSIS
    out.append(std::to_string(value.size()));
    out.append(" bytes)");
}

std::string Cut(std::string_view value, std::size_t limit) {
    std::string out;
    AppendCut(out, value, limit);
    return out;
}

} // namespace station::text
