/*
 * Builds wide CSV text by appending to strings the caller owns. The writer holds one ready-made
 * cell text per column: the setters replace cells, and AppendLine writes them all as a row and
 * decides which stay for the next. The header is written only when the caller asks for it, so that
 * call belongs before the first line.
 */
#include "text/wide_csv_writer.h"

#include <charconv>

namespace station::text {

void AppendShortestNumber(std::string& out, double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string ShortestNumber(double v) {
    std::string s;
    AppendShortestNumber(s, v);
    return s;
}

void AppendSeconds(std::string& out, std::int64_t micros) {
    // Magnitudes in unsigned arithmetic: the most negative value has none
    // of its own.
    const bool negative = micros < 0;
    // Inverting the bits and adding one gives the magnitude even for the minimum, where negating
    // the signed value would overflow.
    const std::uint64_t m =
        negative ? ~static_cast<std::uint64_t>(micros) + 1 : static_cast<std::uint64_t>(micros);
    char buf[32];
    char* p = buf;
    if (negative)
        *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, m / 1'000'000).ptr;
    *p++ = '.';
    std::uint64_t frac = m % 1'000'000;
    // Filled from the right so that leading zeros are kept: a remainder of 345 gives "000345".
    for (int i = 5; i >= 0; --i) {
        p[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    out.append(buf, static_cast<std::size_t>(p + 6 - buf));
}

void AppendCsvField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

WideCsvWriter::WideCsvWriter(std::vector<WideColumn> columns, WideCsvOptions options)
    : columns_(std::move(columns)), options_(options), cells_(columns_.size()),
      set_(columns_.size(), false) {}

void WideCsvWriter::AppendHeader(std::string& out) const {
    if (options_.captions) {
        out += "# time_s";
        for (const WideColumn& c : columns_) {
            out.push_back(',');
            AppendCsvField(out, c.caption.empty() ? c.name : c.caption);
        }
        out.push_back('\n');
    }
    out += "time_s";
    for (const WideColumn& c : columns_) {
        out.push_back(',');
        AppendCsvField(out, c.name);
    }
    out.push_back('\n');
}

void WideCsvWriter::SetNumber(std::size_t column, double v) {
    // The append helpers add to what is there, so a carried or earlier value must be cleared
    // first. The column must be below Columns(); the index is not checked.
    cells_[column].clear();
    AppendShortestNumber(cells_[column], v);
    set_[column] = true;
}

void WideCsvWriter::SetText(std::size_t column, std::string_view text) {
    cells_[column].clear();
    // Stored already quoted, so AppendLine can copy the cell as it is.
    AppendCsvField(cells_[column], text);
    set_[column] = true;
}

void WideCsvWriter::AppendLine(std::string& out, std::int64_t micros) {
    AppendSeconds(out, micros);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        out.push_back(',');
        out += cells_[i]; // set now, carried, or empty
        // A cell survives only with both fill and carry: a 5 set on one line is then repeated on
        // the next, while otherwise the next line shows an empty cell.
        if (!options_.fill || !columns_[i].carry)
            cells_[i].clear();
        set_[i] = false;
    }
    out.push_back('\n');
}

} // namespace station::text
