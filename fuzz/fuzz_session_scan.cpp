// The parallel scan of a session file against the streaming reader on
// arbitrary text: the same rows (times, kinds, keys, values), the same
// warnings and the same error, whatever the blocks' size and the workers.
// The first byte picks the shape: the header put before the rest or not,
// a block size from 64 bytes up, no workers or two.
#include "session/session_file.h"
#include "session/session_scan.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using station::session::RowRef;
using station::session::ScanPart;
using station::session::SessionRow;

class Collect final : public station::session::ScanSink {
public:
    struct Part final : ScanPart {
        void Row(const RowRef& r) override {
            rows.push_back(
                {r.time, r.direction, r.status, std::string(r.key), std::string(r.value)});
        }
        std::vector<SessionRow> rows;
    };
    std::unique_ptr<ScanPart> NewPart() override { return std::make_unique<Part>(); }
    bool Merge(ScanPart& part) override {
        for (SessionRow& r : static_cast<Part&>(part).rows)
            rows.push_back(std::move(r));
        return true;
    }
    std::vector<SessionRow> rows;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const unsigned shape = data[0];
    std::string text;
    if (shape & 1)
        text = "time_s,direction,key,value,status\n";
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    station::session::ScanOptions options;
    options.blockBytes = 64 + ((shape >> 1) & 7) * 37;
    options.threads = (shape & 0x10) ? 2 : 0;
    Collect sink;
    const station::session::ScanResult scan =
        station::session::ScanSessionText(text, sink, options);
    const station::session::ReadResult truth = station::session::ReadSession(text);
    if (scan.stopped || scan.cancelled || !(sink.rows == truth.rows))
        std::abort();
    if (scan.warnings.size() != truth.warnings.size())
        std::abort();
    for (std::size_t i = 0; i < scan.warnings.size(); ++i)
        if (scan.warnings[i].line != truth.warnings[i].line ||
            scan.warnings[i].message != truth.warnings[i].message)
            std::abort();
    if (scan.error.has_value() != truth.error.has_value())
        std::abort();
    if (scan.error &&
        (scan.error->line != truth.error->line || scan.error->message != truth.error->message))
        std::abort();
    return 0;
}
