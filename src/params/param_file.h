// The parameter-set file: UTF-8 text, hand-editable and diffable.
//
//   # a comment: any line whose first non-blank character is "#"
//   31 = 1.5
//
// One field per line, KEY = VALUE: the two-digit key of an editable field,
// "=", and the field's text with the blanks (spaces, tabs) around it
// trimmed; everything after the first "=" is the value, so a value may hold
// "=" and "#". Blank lines are allowed; a line may end in CR LF; a UTF-8
// byte-order mark at the start is skipped. A file may hold only some
// fields. A line with an empty value, or a value longer than a field holds,
// is a warning and is not loaded: nothing sets a field from it or sends it.
//
// The reader never throws: a line it cannot use is a warning with its line
// number and the rest still loads; a file with no usable line is an error.
#pragma once

#include "params/param_set.h"
#include "text/translatable.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace station::params {

// A parameter file is a few kilobytes; anything beyond this is not one.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
// The most a parameter field holds, in UTF-16 code units (a character
// beyond the Basic Multilingual Plane counts two): a longer value would be
// cut by the field and sent cut, so it is not loaded.
inline constexpr std::size_t kMaxFieldChars = 32767;
// Warnings kept in full; further ones are only counted.
inline constexpr std::size_t kMaxWarnings = 100;

struct ParamWarning {
    enum class Kind {
        NoEquals,         // a line that is neither blank, a comment nor KEY = VALUE
        UnknownKey,       // no field has the key
        ReadOnlyKey,      // the key of a read-only field: nothing is sent to it
        DuplicateKey,     // a key given before: this later line wins
        NotUtf8,          // the line is not UTF-8
        ControlCharacter, // the value holds a control character (a tab, a CR, ...)
        EmptyValue,       // nothing after "=": no text to set or send
        TooLong,          // a value longer than a field holds (kMaxFieldChars)
    };
    int line; // 1-based
    Kind kind;
    std::string text; // for the operator, "line N: ..."
};

struct ParamFileRead {
    ParamSet set;
    std::vector<ParamWarning> warnings; // in line order, at most kMaxWarnings
    std::size_t moreWarnings = 0;       // warnings beyond those
    // Empty when the set holds at least one field; else why the file is no
    // parameter set (the set is then empty).
    std::string error;
};

// The warnings' words go through `translate` (the windows show them).
ParamFileRead ReadParamFile(std::string_view bytes,
                            text::TranslateText translate = text::Untranslated);

struct ParamFileHeader {
    std::string what;    // what the set is, e.g. "the fields' texts"
    std::string savedAt; // when, as the caller formats it
    std::string origin;  // e.g. "from the robot at 127.0.0.1:8090"
};

struct ParamFileWrite {
    std::string text; // the whole file; empty when `problems` is not
    // One line per field whose text the file could not keep as it is (see
    // TextProblem), or a key that no editable field has; nothing is
    // written while there is any.
    std::vector<std::string> problems;
};

// The header comment, then for each of the editable fields in key order a
// comment line with its caption and code and its KEY = VALUE line; a field
// the set does not hold, or holds with an empty text, is written as a
// comment saying so (a value line with nothing after "=" is not loaded).
ParamFileWrite WriteParamFile(const ParamSet& set, const ParamFileHeader& header);

} // namespace station::params
