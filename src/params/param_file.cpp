#include "params/param_file.h"

#include "protocol/field_table.h"

#include <algorithm>
#include <map>

namespace station::params {

namespace {

// The result is a view into the caller's text and lives no longer than that text. A CR does not
// count as blank here, so Line has to take it off before trimming.
std::string_view Trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool HasControl(std::string_view s) {
    return std::ranges::any_of(s, [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7f;
    });
}

// A key as a warning quotes it: at most 16 bytes, cut at a character's start,
// with control characters shown as "?".
std::string Quoted(std::string_view key) {
    // A cut inside a character moves back to its start: if a two-byte character fills bytes 15 and
    // 16, key[16] is a continuation byte, so end drops from 16 to 15 and the character is left out
    // whole.
    std::size_t end = key.size();
    if (end > 16) {
        end = 16;
        while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xc0) == 0x80)
            --end;
    }
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "\"" + string.
    std::string q(1, '"');
    q.append(key.substr(0, end));
    for (std::size_t i = 1; i < q.size(); ++i)
        if (static_cast<unsigned char>(q[i]) < 0x20 || q[i] == 0x7f)
            q[i] = '?';
    if (end < key.size())
        q += "...";
    return q + "\"";
}

// A header text on one comment line: no control character may break it.
std::string OneLine(std::string_view s) {
    // A line break left in a header text would end the comment, and the reader would take the rest
    // for a parameter line.
    std::string line(s);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return line;
}

// The length of valid UTF-8 text in UTF-16 code units, as a text field
// counts it: a four-byte sequence is two units, every other sequence one.
std::size_t Utf16Length(std::string_view utf8) noexcept {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes add nothing, so the count is right only for valid UTF-8; Line checks
        // that first. A three-byte character adds 1, a four-byte one (first byte 0xf0 or above)
        // adds 2.
        if ((byte & 0xc0) != 0x80) // a sequence's first byte
            units += byte >= 0xf0 ? 2 : 1;
    }
    return units;
}

// Holds the state of one pass over one file. Duplicates are recognised across lines, so a new file
// needs a new Reader.
class Reader {
public:
    explicit Reader(text::TranslateText translate) : translate_(translate) {}

    ParamFileRead result;

    void Line(int number, std::string_view line) {
        using Kind = ParamWarning::Kind;
        // Just one CR belongs to the line end. A second one stays in the text and, after a value,
        // is found by HasControl.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view content = Trimmed(line);
        if (content.empty() || content.front() == '#')
            return;
        // Checked after the comment test, so a comment in another encoding gives no warning, and
        // before the key is quoted or the value measured, as both rely on valid UTF-8.
        if (!IsUtf8(content))
            return Warn(number, Kind::NotUtf8,
                        Words(QT_TRANSLATE_NOOP("ParamFile", "not UTF-8 text")));
        // Splitting at the first sign keeps later ones in the value: "31 = a=b" gives key "31" and
        // value "a=b".
        const std::size_t eq = content.find('=');
        if (eq == std::string_view::npos)
            return Warn(number, Kind::NoEquals,
                        Words(QT_TRANSLATE_NOOP("ParamFile",
                                                "no \"=\" (a parameter line is KEY = VALUE)")));
        const std::string_view key = Trimmed(content.substr(0, eq));
        const std::string_view value = Trimmed(content.substr(eq + 1));
        if (FindEditable(key) == nullptr) {
            if (key.empty())
                return Warn(number, Kind::UnknownKey,
                            Words(QT_TRANSLATE_NOOP("ParamFile", "no key before \"=\"")));
            // FindEditable gives nullptr for a read-only field as well, so the full field table is
            // asked to tell that case from an unknown key.
            const station::protocol::FieldSpec* field = station::protocol::FindField(key);
            if (field != nullptr && field->readOnly)
                return Warn(number, Kind::ReadOnlyKey,
                            Words(QT_TRANSLATE_NOOP("ParamFile",
                                                    "field %1 is read-only: nothing is sent to it"),
                                  {key}));
            return Warn(number, Kind::UnknownKey,
                        Words(QT_TRANSLATE_NOOP("ParamFile", "no editable field has the key %1"),
                              {Quoted(key)}));
        }
        // Rejected before the key is recorded, so "31 =" after "31 = 1.5" leaves 1.5 in the set
        // and is not reported as a duplicate.
        if (value.empty())
            return Warn(number, Kind::EmptyValue,
                        Words(QT_TRANSLATE_NOOP("ParamFile",
                                                "field %1 has no value after \"=\"; not loaded"),
                              {key}));
        if (const std::size_t length = Utf16Length(value); length > kMaxFieldChars)
            return Warn(number, Kind::TooLong,
                        Words(QT_TRANSLATE_NOOP("ParamFile",
                                                "the value of field %1 is %2 characters long, more "
                                                "than a field holds (%3); not loaded"),
                              {key, std::to_string(length), std::to_string(kMaxFieldChars)}));
        if (HasControl(value))
            return Warn(number, Kind::ControlCharacter,
                        Words(QT_TRANSLATE_NOOP("ParamFile",
                                                "the value of field %1 holds a control character"),
                              {key}));
        const auto [first, fresh] = firstLine_.try_emplace(std::string(key), number);
        if (!fresh)
            Warn(number, Kind::DuplicateKey,
                 Words(QT_TRANSLATE_NOOP("ParamFile", "field %1 again (first on line %2); this "
                                                      "later value is used"),
                       {key, std::to_string(first->second)}));
        result.set.insert_or_assign(std::string(key), std::string(value));
    }

private:
    // A warning's words in the language of the added texts.
    std::string Words(const char* pattern,
                      std::initializer_list<std::string_view> args = {}) const {
        return text::Substitute(translate_("ParamFile", pattern), args);
    }
    void Warn(int number, ParamWarning::Kind kind, const std::string& text) {
        // The 101st warning and those after it only raise the counter, which bounds the list for a
        // file made up of bad lines.
        if (result.warnings.size() >= kMaxWarnings) {
            ++result.moreWarnings;
            return;
        }
        result.warnings.push_back(
            {number, kind,
             Words(QT_TRANSLATE_NOOP("ParamFile", "line %1: %2"), {std::to_string(number), text})});
    }

    text::TranslateText translate_;
    // Key to the line that first loaded it; lines turned down by an earlier check are not entered.
    std::map<std::string, int, std::less<>> firstLine_;
};

} // namespace

ParamFileRead ReadParamFile(std::string_view bytes, text::TranslateText translate) {
    Reader reader(translate);
    // Tested before any line is parsed. A caller may therefore pass just one byte more than the
    // limit, as OpenParams does, instead of the whole file.
    if (bytes.size() > kMaxFileBytes) {
        reader.result.error = "it is larger than " + std::to_string(kMaxFileBytes >> 20) +
                              " MiB, which no parameter set is";
        return reader.result;
    }
    constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
    // Left in place, the mark would become part of the first line: a "#" there would no longer
    // start a comment, and a key would not be found.
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        bytes.remove_prefix(kByteOrderMark.size());
    int number = 0;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        reader.Line(++number, bytes.substr(0, end));
        // The last line may lack a newline; substr has then already taken the rest. A file that
        // does end in a newline leaves no bytes, so no extra empty line is counted.
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    // The warnings stay in the result beside the error, so the caller can show why no line was
    // usable.
    if (reader.result.set.empty())
        reader.result.error = "it holds no KEY = VALUE line of an editable field";
    return reader.result;
}

ParamFileWrite WriteParamFile(const ParamSet& set, const ParamFileHeader& header) {
    ParamFileWrite out;
    // Goes through the whole set instead of stopping at the first problem, so the caller can tell
    // how many fields are affected.
    for (const auto& [key, text] : set) {
        const ParamField* field = FindEditable(key);
        if (field == nullptr)
            out.problems.push_back("no editable field has the key " + Quoted(key));
        else if (const char* problem = TextProblem(text))
            out.problems.push_back("field " + key + " (" + field->code + "): " + problem);
    }
    if (!out.problems.empty())
        return out;

    std::string& f = out.text;
    f += "# robot-station parameter set: " + OneLine(header.what) + "\n";
    f += "# saved " + OneLine(header.savedAt) + " " + OneLine(header.origin) + "\n";
    f += "# One field per line, KEY = VALUE: the field's key and its text, sent as typed.\n";
    f += "# Lines starting with # are comments.\n";
    // Walks the editable fields, not the set, so a field missing from the set still gets its
    // caption. No entry is lost by this, since a key outside these fields has already ended the
    // call above.
    for (const ParamField& field : EditableFields()) {
        f += "\n# " + field.caption + " (" + field.code + ")\n";
        const auto it = set.find(field.key);
        if (it == set.end())
            f += "# " + field.key + " is not in this set\n";
        else if (it->second.empty())
            f += "# " + field.key + " is empty in this set\n";
        else
            f += field.key + " = " + it->second + "\n";
    }
    return out;
}

} // namespace station::params
