// The review's index read back after damage of any kind: a manifest whose
// body is arbitrary bytes (with a checksum that passes, so the parser sees
// them), or a field's blocks overwritten with them. Opening never crashes
// and never reads outside the mapped files; a damaged manifest is rebuilt
// with a notice, and whatever is opened answers every lookup within its
// own bounds.
#include "review/recording_loader.h"
#include "review/review_index.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using station::review::IndexFolder;
using station::review::LoadControl;
using station::review::OpenIndex;

struct Fixture {
    std::string recording, root, folder, manifest, levels;

    Fixture() {
        char dir[] = "/tmp/fuzz_review_index_XXXXXX";
        const std::string base = ::mkdtemp(dir);
        recording = base + "/run.csv";
        root = base + "/cache";
        std::string text = "time_s,direction,key,value,status\n0.000000,state,31,25,ok\n";
        char line[96];
        for (int i = 0; i < 3000; ++i) {
            std::snprintf(line, sizeof line, "%d.%06d,rx,01,%d.5,ok\n", i / 200, i % 200 * 5000,
                          (i * 37) % 101 - 50);
            text += line;
            if (i % 200 == 0) {
                std::snprintf(line, sizeof line, "%d.%06d,tx,B1,%d,ok\n", i / 200, i % 200 * 5000,
                              i / 200);
                text += line;
            }
        }
        std::ofstream(recording, std::ios::binary) << text;
        LoadControl control;
        if (OpenIndex(recording, root, control).index == nullptr)
            std::abort();
        folder = IndexFolder(root, recording);
        manifest = Slurp(folder + "/index");
        levels = Slurp(folder + "/01.lvl");
    }

    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
};

// The manifest's own checksum (FNV-1a, 64 bits, over all bytes before it).
std::uint64_t Fnv1a(const std::string& s) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Each input starts from the index as built.
    std::filesystem::create_directories(fixture.folder);
    Fixture::Put(fixture.folder + "/01.lvl", fixture.levels);
    if (data[0] % 2 == 0) {
        // The key (magic and the recording's size, time and head hash, 32
        // bytes) kept, the rest replaced.
        std::string manifest = fixture.manifest.substr(0, 32) + input;
        const std::uint64_t sum = Fnv1a(manifest);
        manifest.append(reinterpret_cast<const char*>(&sum), sizeof sum);
        Fixture::Put(fixture.folder + "/index", manifest);
    } else {
        Fixture::Put(fixture.folder + "/index", fixture.manifest);
        // The blocks (after the 4096-byte header) overwritten, the size kept.
        std::string levels = fixture.levels;
        const std::size_t n = std::min(input.size(), levels.size() - 4096);
        std::memcpy(levels.data() + 4096, input.data(), n);
        Fixture::Put(fixture.folder + "/01.lvl", levels);
    }
    LoadControl control;
    const station::review::IndexResult r = OpenIndex(fixture.recording, fixture.root, control);
    if (r.index == nullptr)
        std::abort(); // a damaged index is rebuilt, never the end
    for (const std::string& key : r.index->PlottableKeys()) {
        const station::review::IndexedField& f = *r.index->Field(key);
        std::vector<station::dashboard::Sample> samples;
        f.Read(0, f.Size(), samples);
        if (samples.size() != f.Size())
            std::abort();
        for (std::uint64_t i = 0; i < f.Size(); i += 97)
            (void)f.At(i);
        for (const std::uint64_t a : {std::uint64_t(0), f.Size() / 3, f.Size() - 1})
            if (!f.Range(a, f.Size()).has_value())
                std::abort();
        for (const station::dashboard::Micros t :
             {std::int64_t(-1), std::int64_t(0), std::int64_t(7'000'000), r.index->End()}) {
            if (f.LowerBound(t) > f.Size())
                std::abort();
            (void)f.ValueAt(t);
        }
        // The blocks in view lie within one level.
        const auto blocks = f.InView(0, r.index->End(), 10);
        bool inside = blocks.empty();
        for (std::size_t k = 0; k < f.LevelCount(); ++k)
            inside =
                inside || (blocks.data() >= f.Level(k).data() &&
                           blocks.data() + blocks.size() <= f.Level(k).data() + f.Level(k).size());
        if (!inside)
            std::abort();
    }
    return 0;
}
