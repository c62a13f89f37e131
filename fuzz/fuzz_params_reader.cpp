// The parameter-set reader on arbitrary bytes: it never fails, every field it
// takes is editable and holds a text the writer keeps, and what it took
// survives a write and a second read unchanged and without a warning.
#include "params/param_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace station::params;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const ParamFileRead read = ReadParamFile(input);

    if (read.error.empty() == read.set.empty())
        std::abort();
    if (read.warnings.size() > kMaxWarnings ||
        (read.moreWarnings > 0 && read.warnings.size() != kMaxWarnings))
        std::abort();
    int previous = 0;
    for (const ParamWarning& w : read.warnings) {
        // At most one warning per line, in line order.
        if (w.line <= previous)
            std::abort();
        previous = w.line;
    }
    for (const auto& [key, text] : read.set)
        if (FindEditable(key) == nullptr || TextProblem(text) != nullptr)
            std::abort();
    if (read.set.empty())
        return 0;

    const ParamFileWrite written = WriteParamFile(read.set, {"fuzz", "now", "here"});
    if (!written.problems.empty())
        std::abort();
    const ParamFileRead again = ReadParamFile(written.text);
    if (again.set != read.set || !again.warnings.empty() || !again.error.empty())
        std::abort();
    return 0;
}
