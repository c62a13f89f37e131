/*
 * Provides a translator that returns its text unchanged, and fills numbered placeholders in a
 * pattern in a single pass.
 */
#include "text/translatable.h"

#include <vector>

namespace station::text {

std::string Untranslated(const char*, const char* text) {
    return text;
}

std::string Substitute(std::string_view pattern, std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> values(args);
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A number without an argument stays as written. Inserted values are not scanned
            // again, so a "%1" inside an argument survives, and "%10" reads as %1 followed by '0'.
            if (n < values.size()) {
                out += values[n];
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

} // namespace station::text
