// The dashboard's texts: a robot's value read as a number, and the plotted
// rows as the settings keep them ("01+02,13"). No crash on any text; the
// quick path of the number reader agrees with the full one bit for bit;
// rows read back from their own text are the same rows.
#include "dashboard/plot_layout.h"
#include "dashboard/robot_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

using namespace station::dashboard;

namespace {

void CheckNumber(std::string_view text) {
    const std::optional<double> v = ParseRobotNumber(text);
    // The reference: from_chars on the whole text, after one leading '+'
    // that is not followed by a sign, finite values only.
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '+' && !(rest.size() > 1 && rest[1] == '-'))
        rest.remove_prefix(1);
    const bool word = !rest.empty() && rest.front() != '-' && rest.front() != '.' &&
                      (rest.front() < '0' || rest.front() > '9');
    const bool signedWord = rest.size() > 1 && rest.front() == '-' && rest[1] != '.' &&
                            (rest[1] < '0' || rest[1] > '9');
    double ref = 0;
    const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), ref);
    const bool refOk = !rest.empty() && !word && !signedWord && r.ec == std::errc() &&
                       r.ptr == rest.data() + rest.size() && std::isfinite(ref) &&
                       !(text.size() > 1 && text[0] == '+' && text[1] == '-');
    if (v.has_value() != refOk)
        std::abort();
    if (v && std::memcmp(&*v, &ref, sizeof ref) != 0)
        std::abort();
}

void CheckRows(std::string_view text) {
    auto valid = [](std::string_view k) {
        return k.size() == 2 && k[0] >= '0' && k[0] <= '9' && k[1] >= '0' && k[1] <= '9';
    };
    const PlotLayout layout = PlotLayout::FromText(text, valid);
    std::set<std::string> seen;
    for (const PlotLayout::Row& row : layout.Rows()) {
        if (row.empty())
            std::abort();
        for (const std::string& key : row)
            if (!valid(key) || !seen.insert(key).second)
                std::abort();
    }
    if (PlotLayout::FromText(layout.ToText(), valid).ToText() != layout.ToText())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckNumber(text);
    CheckRows(text);
    return 0;
}
