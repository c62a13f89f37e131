#include "session/session_export.h"

#include "protocol/field_table.h"

#include <algorithm>
#include <charconv>

namespace station::session {

namespace {

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Characters, not bytes, of UTF-8 text: what a terminal aligns by.
std::size_t Width(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: a two-byte
        // character such as C3 A9 counts once.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Left-aligned text in a column of `width` characters (one blank at least
// after it).
void Pad(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    const std::size_t w = Width(text);
    // In a column of 22, "duration" (8 characters) gets 14 blanks; text of 22 or more still gets
    // one, so it never runs into the next cell.
    out.append(w < width ? width - w : 1, ' ');
}

std::string Fixed(double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the end it returns sets the length.
    return std::string(buf, r.ptr);
}

std::string SecondsText(Micros t) {
    std::string s;
    AppendTime(s, t);
    return s;
}

void AppendKeyTable(std::string& out, const SessionSummary& s) {
    if (s.keys.empty())
        return;

    // The key table, each column as wide as its widest cell.
    std::vector<std::array<std::string, 7>> table;
    table.push_back({"dir", "key", "count", "first_s", "last_s", "min", "max"});
    for (const KeyFigures& f : s.keys)
        table.push_back({std::string(DirectionName(f.direction)), EscapeBytes(f.key),
                         std::to_string(f.count), SecondsText(f.first), SecondsText(f.last),
                         f.numeric ? NumberText(f.min) : "-", f.numeric ? NumberText(f.max) : "-"});
    std::array<std::size_t, 7> width{};
    for (const auto& r : table)
        for (std::size_t c = 0; c < r.size(); ++c)
            width[c] = std::max(width[c], Width(r[c]) + 2);
    out += "\n";
    for (const auto& r : table) {
        std::string line;
        for (std::size_t c = 0; c < r.size(); ++c)
            if (c + 1 < r.size())
                Pad(line, r[c], width[c]);
            else
                line += r[c];
        out += line + "\n";
    }
}

} // namespace

// Accepts blanks around an optional sign, digits with an optional point, and an optional exponent:
// " +1.50 " gives 1.5, and ".5" and "5." are numbers, while ".", "1e" and "0x10" are not. The
// whole text must match.
std::optional<double> NumericValue(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // The grammar first: from_chars alone would take "inf" and "nan".
    std::size_t i = 0;
    const bool plus = i < text.size() && text[i] == '+';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++exponent;
        if (exponent == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // from_chars takes a leading minus but no plus.
    if (plus)
        text.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // A number that fits the grammar but not a double, such as 1e999, ends here as no number.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

// --- Summary --------------------------------------------------------------

void SummaryBuilder::Add(const SessionRow& row) {
    ++s_.rows;
    s_.duration = std::max(s_.duration, row.time);
    if (const std::size_t k = RowKindIndex(row.direction, row.status); k < kRowKinds.size())
        ++s_.byKind[k];
    if (row.direction == Direction::Note) {
        if (s_.notes.size() < kMaxNotesListed)
            s_.notes.emplace_back(row.time, row.value);
        else
            ++s_.notesNotListed;
    }
    const bool keyed = (row.direction == Direction::Rx && row.status == RowStatus::Ok) ||
                       (row.direction == Direction::Tx && !row.key.empty());
    if (!keyed)
        return;
    auto it = keys_.find(std::pair(row.direction, row.key));
    if (it == keys_.end()) {
        it = keys_.emplace(std::pair(row.direction, row.key), KeyFigures{}).first;
        it->second.direction = row.direction;
        it->second.key = row.key;
        it->second.first = row.time;
    }
    KeyFigures& f = it->second;
    ++f.count;
    f.last = row.time;
    if (const std::optional<double> v = NumericValue(row.value)) {
        f.min = f.numeric == 0 ? *v : std::min(f.min, *v);
        f.max = f.numeric == 0 ? *v : std::max(f.max, *v);
        ++f.numeric;
    }
}

SessionSummary SummaryBuilder::Result() const {
    SessionSummary s = s_;
    // Without a duration the rate stays unset and is printed as "-". 600 frames in 3000000
    // microseconds give 200. Index 0 ties the rate to the first entry of kRowKinds.
    if (s.duration > 0)
        s.rxFramesPerSecond = double(s.byKind[0]) / (double(s.duration) * 1e-6);
    // The map orders by direction (rx before tx), then by key bytes.
    for (const auto& [id, figures] : keys_)
        s.keys.push_back(figures);
    return s;
}

std::string FormatSummary(const SessionSummary& s) {
    constexpr std::size_t kLabel = 22;
    std::string out;
    Pad(out, "duration", kLabel);
    out += SecondsText(s.duration) + " s\n";
    Pad(out, "rows", kLabel);
    out += std::to_string(s.rows) + "\n";
    for (std::size_t k = 0; k < kRowKinds.size(); ++k) {
        if (kRowKinds[k].direction == Direction::Note && s.byKind[k] == 0)
            continue;
        Pad(out,
            "  " + std::string(DirectionName(kRowKinds[k].direction)) + " " +
                std::string(StatusName(kRowKinds[k].status)),
            kLabel);
        out += std::to_string(s.byKind[k]) + "\n";
    }
    Pad(out, "rx frames per second", kLabel);
    out += (s.rxFramesPerSecond ? Fixed(*s.rxFramesPerSecond, 2) : std::string("-")) + "\n";
    AppendKeyTable(out, s);
    if (!s.notes.empty()) {
        out += "\nnotes\n";
        for (const auto& [time, text] : s.notes)
            out += "  " + SecondsText(time) + "  " + EscapeNote(text) + "\n";
        if (s.notesNotListed > 0)
            out += "  and " + std::to_string(s.notesNotListed) + " more\n";
    }
    return out;
}

// --- Wide layout ----------------------------------------------------------

WideExport::WideExport(WideOptions options) : options_(std::move(options)) {
    if (options_.keys == WideOptions::Keys::Chosen)
        for (const std::string& key : options_.chosen) {
            columns_.emplace(key, 0);
            chosenSeen_.emplace(key, false);
        }
}

std::vector<std::string> WideExport::ChosenNotFound() const {
    std::vector<std::string> missing;
    for (const std::string& key : options_.chosen)
        if (const auto it = chosenSeen_.find(key); it != chosenSeen_.end() && !it->second &&
                                                   std::ranges::find(missing, key) == missing.end())
            missing.push_back(key);
    return missing;
}

void WideExport::AddColumns(const SessionRow& row) {
    if (row.direction == Direction::Note) {
        notes_ = true;
        return;
    }
    if (row.direction != Direction::Rx || row.status != RowStatus::Ok)
        return;
    if (options_.keys == WideOptions::Keys::Chosen) {
        if (const auto it = chosenSeen_.find(row.key); it != chosenSeen_.end())
            it->second = true;
        return;
    }
    if (columns_.contains(row.key))
        return;
    if (options_.keys == WideOptions::Keys::Station &&
        station::protocol::FindField(row.key) == nullptr)
        return;
    if (NumericValue(row.value))
        columns_.emplace(row.key, 0);
}

void WideExport::Header(std::string& out) {
    std::vector<text::WideColumn> heads;
    std::vector<std::string> order; // the keys by column
    if (options_.keys == WideOptions::Keys::Chosen) {
        for (const std::string& key : options_.chosen)
            if (std::find(order.begin(), order.end(), key) == order.end())
                order.push_back(key);
    } else {
        for (const auto& [key, column] : columns_)
            order.push_back(key);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        columns_[order[i]] = i;
        std::string caption;
        if (options_.caption) {
            caption = options_.caption(order[i]);
        } else if (const station::protocol::FieldSpec* field =
                       station::protocol::FindField(order[i])) {
            caption = field->caption;
        }
        heads.push_back({EscapeBytes(order[i]), std::move(caption)});
    }
    heads.push_back({"sent", "sent", false});
    if (notes_)
        heads.push_back({"note", "note", false});
    writer_ = std::make_unique<text::WideCsvWriter>(
        std::move(heads), text::WideCsvOptions{options_.fill, options_.captions});
    writer_->AppendHeader(out);
}

void WideExport::Put(Micros time, std::size_t column, std::string& out) {
    if (lineTime_ && (*lineTime_ != time || writer_->IsSet(column)))
        writer_->AppendLine(out, *lineTime_);
    lineTime_ = time;
}

void WideExport::Row(const SessionRow& row, std::string& out) {
    if (row.direction == Direction::Note) {
        if (notes_) {
            Put(row.time, columns_.size() + 1, out);
            writer_->SetText(columns_.size() + 1, EscapeNote(row.value));
        }
        return;
    }
    if (row.direction == Direction::Tx) {
        Put(row.time, columns_.size(), out);
        writer_->SetText(columns_.size(), EscapeBytes(RowPayload(row)));
        return;
    }
    if (row.direction != Direction::Rx || row.status != RowStatus::Ok)
        return;
    const auto it = columns_.find(row.key);
    if (it == columns_.end())
        return;
    const std::optional<double> v = NumericValue(row.value);
    if (!v)
        return;
    Put(row.time, it->second, out);
    writer_->SetNumber(it->second, *v);
}

void WideExport::Finish(std::string& out) {
    if (lineTime_)
        writer_->AppendLine(out, *lineTime_);
    lineTime_.reset();
}

} // namespace station::session
