// The session file reader on arbitrary text: it never crashes or throws,
// every row it returns keeps the row rules and comes in time order within
// the bound, its records are the same in
// chunks of any size, and the rows it read write back to a file that reads
// to the very same rows.
#include "session/csv_record.h"
#include "session/session_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace station::session;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ReadResult r = ReadSession(text);
    // A cut last line, rows going back, rows beyond the bound: one warning
    // each at most, however many rows.
    if (r.warnings.size() > 3)
        std::abort();
    Micros last = 0; // of the rows in time order: a note keeps its own time
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        const SessionRow& row = r.rows[i];
        if (row.time > kMaxRowTime || (row.direction != Direction::Note && row.time < last))
            std::abort();
        if (row.direction != Direction::Note)
            last = row.time;
        const bool twoBytes = (row.direction == Direction::Rx && row.status == RowStatus::Ok) ||
                              row.direction == Direction::State;
        const bool either = row.direction == Direction::Tx;
        if (twoBytes ? row.key.size() != 2
            : either ? !(row.key.empty() || row.key.size() == 2)
                     : !row.key.empty())
            std::abort();
        if (RowKindIndex(row.direction, row.status) == kRowKinds.size())
            std::abort();
        if (row.time < 0)
            std::abort();
    }
    // Records do not depend on where the chunks of the input end.
    {
        TextSource whole(text), small(text);
        RecordReader a(whole, text.size() + 4), b(small, 5);
        std::vector<std::string> fa, fb;
        for (;;) {
            const RecordReader::Step sa = a.Next(fa), sb = b.Next(fb);
            if (sa != sb || (sa == RecordReader::Step::Record && fa != fb) ||
                a.RecordLine() != b.RecordLine() || a.RecordOffset() != b.RecordOffset())
                std::abort();
            if (sa != RecordReader::Step::Record)
                break;
        }
    }
    const ReadResult again = ReadSession(FormatSession(r.rows));
    if (!again.Ok() || !again.warnings.empty() || again.rows != r.rows)
        std::abort();
    return 0;
}
