// The review's loader on arbitrary files, whole: the file through
// LoadRecording and Recording (with the CCD history of the same pass), then
// every plotted series decimated as a view of the whole recording asks.
// Nothing crashes, loops or overflows whatever the times; the recording is
// in time order within the reader's bound, a marker keeps at most its
// bounded start, and the levels hold no more buckets than samples.
#include "ccd/ccd_history.h"
#include "dashboard/decimation.h"
#include "review/recording_loader.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& Path() {
    static const std::string path =
        "/tmp/fuzz_review_loader-" + std::to_string(::getpid()) + ".csv";
    return path;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace station;
    {
        std::FILE* f = std::fopen(Path().c_str(), "wb");
        if (f == nullptr)
            return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    review::LoadControl control;
    ccd::RecordingHistory ccd(64);
    const review::LoadResult result = review::LoadRecording(Path(), control, &ccd);
    Check(result.recording != nullptr);
    Check(control.bytesRead.load() <= size && control.size.load() == size);
    const review::Recording& r = *result.recording;
    Check(r.End() >= 0 && r.End() <= session::kMaxRowTime);
    const dashboard::MarkerLog& markers = r.Markers();
    for (std::size_t i = 0; i < markers.Size(); ++i) {
        Check(markers[i].text.size() <= dashboard::MarkerLog::kMaxText);
        Check(markers[i].Whole() == (markers[i].text.size() == markers[i].size));
        Check(markers[i].t <= r.End() && (i == 0 || markers[i - 1].t <= markers[i].t));
    }
    for (const std::string& key : r.PlottableKeys()) {
        const dashboard::Series& s = *r.Find(key);
        for (std::size_t i = 1; i < s.Size(); ++i)
            Check(s[i - 1].t <= s[i].t);
        const dashboard::Levels* levels = r.FindLevels(key);
        Check(levels != nullptr);
        const std::vector<dashboard::Bucket>* finest = levels->At(levels->Finest());
        Check(finest != nullptr && finest->size() <= s.Size());
        // A whole view of 1000 columns, as the plot rows ask for it.
        const dashboard::Micros bucket = std::max<dashboard::Micros>(1, r.End() / 1000);
        const dashboard::Micros level = dashboard::PowerOfTwoWidth(bucket);
        dashboard::Decimation d;
        if (levels->At(level) != nullptr)
            d.SyncLevels(*levels, -2 * level, level, r.End() + 2 * level);
        else
            d.Sync(s, -2 * bucket, bucket, r.End() + 2 * bucket);
        std::uint64_t counted = 0;
        for (const dashboard::Bucket& b : d.Buckets())
            counted += b.count;
        Check(counted == s.Size());
        const dashboard::RangeStats stats = d.Stats(0, r.End());
        Check(stats.count == s.Size());
    }
    const ccd::History& rows = ccd.Rows();
    Check(rows.Size() <= rows.Capacity());
    for (std::uint64_t n = rows.First(); n < rows.Total(); ++n) {
        const ccd::HistoryRow* row = rows.At(n);
        Check(row != nullptr && row->time >= 0 && row->time <= r.End());
    }
    return 0;
}
