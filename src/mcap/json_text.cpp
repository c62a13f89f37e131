#include "mcap/json_text.h"

#include "session/session_file.h"
#include "text/wide_csv_writer.h"

namespace station::mcap {

namespace {

// Appends byte `b` escaped when JSON needs it; false when it is a byte that
// needs no escape (left to the caller).
bool AppendEscape(std::string& out, unsigned char b) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (b) {
    case '"':
        out.append("\\\"");
        return true;
    case '\\':
        out.append("\\\\");
        return true;
    case '\n':
        out.append("\\n");
        return true;
    case '\r':
        out.append("\\r");
        return true;
    case '\t':
        out.append("\\t");
        return true;
    default:
        if (b < 0x20 || b == 0x7F) {
            const char e[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
            out.append(e, 6);
            return true;
        }
        return false;
    }
}

} // namespace

void AppendJsonUtf8(std::string& out, std::string_view utf8) {
    out.push_back('"');
    for (const char ch : utf8)
        if (!AppendEscape(out, static_cast<unsigned char>(ch)))
            out.push_back(ch);
    out.push_back('"');
}

void AppendJsonString(std::string& out, std::string_view bytes) {
    out.push_back('"');
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (AppendEscape(out, b))
            continue;
        if (b >= 0x80) {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
}

void AppendJsonNote(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = session::Utf8CharAt(text, i);
        if (len > 0) {
            out.append(text.substr(i, len));
            i += len;
            continue;
        }
        const auto b = static_cast<unsigned char>(text[i++]);
        if (AppendEscape(out, b))
            continue;
        if (b >= 0x80) {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    out.push_back('"');
}

void AppendJsonNumber(std::string& out, double v) {
    text::AppendShortestNumber(out, v);
}

} // namespace station::mcap
