// The index's files as its writer (review_index_build.cpp) and its reader
// (review_index.cpp) both lay them out; for those two alone.
#pragma once

#include "review/recording_loader.h"
#include "review/review_index.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace station::review::index_files {

// The last bytes name the layout: an index of another one (an older
// station's) is built again, as a changed recording's is, without a notice.
inline constexpr char kManifestMagic[8] = {'R', 'S', 'I', 'D', 'X', '0', '0', '3'};
inline constexpr std::size_t kMagicFamily = 5; // "RSIDX": some index's manifest
inline constexpr char kLevelsMagic[8] = {'R', 'S', 'I', 'D', 'X', 'L', 'V', '2'};
inline constexpr char kCcdMagic[8] = {'R', 'S', 'I', 'D', 'X', 'C', 'C', '1'};
// The ccd.rows header: magic, rows, sizeof(HistoryRow), its checksum; the
// rows then start 8-aligned, as the mapped span reads them.
inline constexpr std::uint64_t kCcdHeader = 64;
// The .lvl header: magic, samples, level count, (offset, count) a level,
// and its checksum in the last 8 bytes. A page, so the blocks stay aligned.
inline constexpr std::uint64_t kLevelsHeader = 4096;
inline constexpr std::size_t kMaxLevels = (kLevelsHeader - 32) / 16;
inline constexpr std::uint64_t kSampleBytes = 12;
// The bytes of the recording's head that its key hashes: a file rewritten
// to the same size and time differs there first (its header, its first rows).
inline constexpr std::uint64_t kHeadBytes = 64 * 1024;
// As the loader's: rows between two looks at the cancel request.
inline constexpr unsigned kRowsPerStep = 4096;

inline std::uint64_t Fnv1a(const void* data, std::size_t n,
                           std::uint64_t h = 14695981039346656037ull) noexcept {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

inline int Slot(std::string_view key) noexcept {
    if (key.size() != 2 || key[0] < '0' || key[0] > '9' || key[1] < '0' || key[1] > '9')
        return -1;
    return (key[0] - '0') * 10 + (key[1] - '0');
}

inline std::string KeyOf(std::size_t slot) {
    return {char('0' + slot / 10), char('0' + slot % 10)};
}

// What makes an index belong to one state of the recording.
struct RecordingKey {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t headHash = 0;
    bool operator==(const RecordingKey&) const = default;
};

inline std::string ColPath(const std::string& folder, std::size_t slot) {
    return folder + "/" + KeyOf(slot) + ".col";
}
inline std::string LvlPath(const std::string& folder, std::size_t slot) {
    return folder + "/" + KeyOf(slot) + ".lvl";
}
inline std::string CcdPath(const std::string& folder) {
    return folder + "/ccd.rows";
}
inline std::string ManifestPath(const std::string& folder) {
    return folder + "/index";
}

// Reads the recording at `path` into a fresh index in `folder` (what was
// there is removed first); the result's index is left null, for the caller
// reads the index back from its files. A cancelled build or one that could
// not be written leaves no index behind.
IndexResult BuildIndex(const std::string& path, const std::string& folder, const RecordingKey& key,
                       LoadControl& control);

} // namespace station::review::index_files
