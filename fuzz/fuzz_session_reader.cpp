// The session file reader on arbitrary text: it never crashes or throws,
// every row it returns keeps the row rules, and the rows it read write back
// to a file that reads to the very same rows.
#include "session/session_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace station::session;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ReadResult r = ReadSession(text);
    // Only a last line is ever a warning: one at most.
    if (r.warnings.size() > 1)
        std::abort();
    for (const SessionRow& row : r.rows) {
        const bool rxOk = row.direction == Direction::Rx && row.status == RowStatus::Ok;
        if (rxOk ? row.key.size() != 2 : !(row.key.empty() || row.direction == Direction::Tx))
            std::abort();
        if (row.time < 0)
            std::abort();
    }
    const ReadResult again = ReadSession(FormatSession(r.rows));
    if (!again.Ok() || !again.warnings.empty() || again.rows != r.rows)
        std::abort();
    return 0;
}
