// A writer of MCAP files (the robotics tools' container for recorded,
// timestamped messages): magic, header, chunked records with a message index
// per channel after each chunk, metadata, and the summary section (schemas,
// channels, statistics, metadata and chunk indexes, the offsets of each
// group) before the footer and the closing magic.
//
// Memory is bounded by the chunk: a chunk's records and its message indexes
// are kept until it is full, then compressed (zstd) and handed to the sink;
// what stays for the summary is one small entry per chunk, schema and
// channel. Every CRC is zlib's CRC-32: of each chunk's uncompressed records,
// of the data section (from the magic up to the data end record) and of the
// summary section through the footer's offsets.
//
// A writer knows nothing of what its messages mean; the caller names the
// schemas and channels and passes message bytes in their encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace station::mcap {

// Where the file's bytes go, in order. Write returns false when the bytes
// could not be written; the writer then stops and reports the sink's error.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const char* data, std::size_t size) = 0;
    virtual std::string Error() const = 0;
};

// A sink into memory (tests, small files).
class StringSink final : public Sink {
public:
    std::string bytes;
    bool Write(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return true;
    }
    std::string Error() const override { return {}; }
};

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct WriterOptions {
    std::string profile;
    std::string library;
    // Uncompressed bytes of records after which a chunk is closed.
    std::size_t chunkSize = 1u << 20;
    // zstd's level; 0 stores chunks uncompressed.
    int compressionLevel = 3;
};

// What a writer has written, for the caller's own report.
struct WriterFigures {
    std::uint64_t messages = 0;
    std::uint32_t chunks = 0;
    std::uint64_t bytes = 0; // of the file so far
};

class Writer {
public:
    Writer(Sink& sink, WriterOptions options);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The magic and the header. Must come first.
    bool Start();
    // A schema (ids from 1) and a channel (ids from 0). Both are written
    // into the current chunk, so they precede the channel's first message,
    // and repeated in the summary. `schemaId` 0: a channel without schema.
    std::uint16_t AddSchema(std::string_view name, std::string_view encoding,
                            std::string_view data);
    std::uint16_t AddChannel(std::uint16_t schemaId, std::string_view topic,
                             std::string_view messageEncoding, const KeyValues& metadata = {});
    // One message; times in nanoseconds. Closes the chunk when it is full.
    bool AddMessage(std::uint16_t channelId, std::uint32_t sequence, std::uint64_t logTime,
                    std::uint64_t publishTime, std::string_view data);
    // A metadata record (outside the chunks), indexed in the summary.
    bool AddMetadata(std::string_view name, const KeyValues& entries);
    // The last chunk, the data end, the summary, the footer and the magic.
    bool Finish();

    // Why the last call failed (the sink's or the compressor's error).
    const std::string& Error() const noexcept { return error_; }
    WriterFigures Figures() const noexcept;

private:
    struct State;
    bool Emit(const std::string& bytes);
    bool CloseChunk();
    std::unique_ptr<State> s_;
    Sink& sink_;
    std::string error_;
};

} // namespace station::mcap
