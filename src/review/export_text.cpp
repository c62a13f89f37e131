#include "review/export_text.h"

namespace station::review {

namespace {

std::string ValueOf(const std::optional<ParamEvent>& event) {
    return event ? event->text : std::string("–");
}

} // namespace

std::string ComparisonTitle(std::string_view nameA, std::string_view nameB,
                            const std::vector<ParamDifference>& differences,
                            std::size_t maxDifferences) {
    std::string title = "A: " + std::string(nameA);
    if (!nameB.empty())
        title += " · B: " + std::string(nameB);
    for (std::size_t i = 0; i < differences.size(); ++i) {
        title += i == 0 ? " — " : ", ";
        if (i == maxDifferences) {
            title += "…";
            break;
        }
        const ParamDifference& d = differences[i];
        title += (d.code.empty() ? d.key : d.code) + " " + ValueOf(d.a) + " / " + ValueOf(d.b);
    }
    return title;
}

std::string TableText(const std::vector<std::vector<std::string>>& rows, TableFormat format) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                out += format == TableFormat::Csv ? ',' : '\t';
            const std::string& cell = row[c];
            if (format == TableFormat::Tsv) {
                for (const char ch : cell)
                    out += ch == '\t' || ch == '\n' || ch == '\r' ? ' ' : ch;
            } else if (cell.find_first_of(",\"\r\n") != std::string::npos) {
                out += '"';
                for (const char ch : cell) {
                    if (ch == '"')
                        out += '"';
                    out += ch;
                }
                out += '"';
            } else {
                out += cell;
            }
        }
        out += '\n';
    }
    return out;
}

} // namespace station::review
