// The CCD history feed on arbitrary values: the live feed (values offered
// on the tap's side, read into rows by its worker) and a recording's
// history, given the same values in the same order, build the same rows,
// and every row keeps its bounds whatever the texts.
//
// Input: lines; a line's first byte picks the key (71 + byte % 8), its
// second the time step in milliseconds, the rest is the value.
#include "ccd/ccd_history.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void CheckRow(const station::ccd::HistoryRow& r) {
    using namespace station::ccd;
    Check(r.rawCount <= kSampleCount && r.binaryCount <= kSampleCount &&
          r.deglitchedCount <= kSampleCount);
    for (const std::uint16_t v : r.raw)
        Check(v <= kRawFullScale);
    for (const std::int16_t i : {r.rising, r.falling, r.centre})
        Check(i >= 0 && i <= kSampleCount);
    Check(r.threshold >= -1 && r.threshold <= kRawFullScale);
}

bool Same(const station::ccd::HistoryRow& a, const station::ccd::HistoryRow& b) {
    return a.time == b.time && a.raw == b.raw && a.binary == b.binary &&
           a.deglitched == b.deglitched && a.rawCount == b.rawCount &&
           a.binaryCount == b.binaryCount && a.deglitchedCount == b.deglitchedCount &&
           a.rising == b.rising && a.falling == b.falling && a.centre == b.centre &&
           a.threshold == b.threshold && a.lineLost == b.lineLost;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace station;
    constexpr std::size_t kCapacity = 16; // small: the ring wraps
    ccd::HistoryFeed live(kCapacity);
    ccd::RecordingHistory recorded(kCapacity);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    session::Micros time = 0;
    for (std::size_t at = 0; at < input.size();) {
        std::size_t end = input.find('\n', at);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view line = input.substr(at, end - at);
        at = end + 1;
        if (line.size() < 2)
            continue;
        const std::string key = {'7', char('1' + static_cast<unsigned char>(line[0]) % 8)};
        time += static_cast<unsigned char>(line[1]) * 1000;
        const std::string_view value = line.substr(2);
        live.Offer(key, value, time);
        session::SessionRow row;
        row.time = time;
        row.key = key;
        row.value = std::string(value);
        recorded.Add(row);
    }
    live.Sync();
    const auto lock = live.Lock();
    const ccd::History& a = live.Rows();
    const ccd::History& b = recorded.Rows();
    Check(a.Total() == b.Total() && a.Size() == b.Size() && a.Size() <= kCapacity);
    Check(live.Malformed() == recorded.Malformed());
    for (std::uint64_t n = a.First(); n < a.Total(); ++n) {
        Check(a.At(n) != nullptr && b.At(n) != nullptr && Same(*a.At(n), *b.At(n)));
        CheckRow(*a.At(n));
    }
    // The recording's last scan, still open at its end, is committed.
    recorded.Finish();
    Check(b.Total() >= a.Total() && b.Total() <= a.Total() + 1);
    if (b.Total() > 0)
        CheckRow(*b.At(b.Total() - 1));
    return 0;
}
