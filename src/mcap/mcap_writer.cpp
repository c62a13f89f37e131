#include "mcap/mcap_writer.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <tuple>

namespace station::mcap {

namespace {

constexpr char kMagic[] = {'\x89', 'M', 'C', 'A', 'P', '0', '\r', '\n'};

enum Op : std::uint8_t {
    kHeader = 0x01,
    kFooter = 0x02,
    kSchema = 0x03,
    kChannel = 0x04,
    kMessage = 0x05,
    kChunk = 0x06,
    kMessageIndex = 0x07,
    kChunkIndex = 0x08,
    kStatistics = 0x0B,
    kMetadata = 0x0C,
    kMetadataIndex = 0x0D,
    kSummaryOffset = 0x0E,
    kDataEnd = 0x0F,
};

// Little-endian fields, appended.
template <class T> void Put(std::string& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
}

void PutString(std::string& out, std::string_view s) {
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

void PutMap(std::string& out, const KeyValues& map) {
    std::string body;
    for (const auto& [k, v] : map) {
        PutString(body, k);
        PutString(body, v);
    }
    PutString(out, body);
}

// A record: opcode, content length, content.
void PutRecord(std::string& out, Op op, std::string_view content) {
    out.push_back(static_cast<char>(op));
    Put<std::uint64_t>(out, content.size());
    out.append(content);
}

std::uint32_t Crc(std::uint32_t crc, std::string_view bytes) {
    // zlib takes uInt lengths: feed large buffers in pieces.
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = static_cast<std::uint32_t>(
            ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n)));
        bytes.remove_prefix(n);
    }
    return crc;
}

struct ChunkIndexEntry {
    std::uint64_t start = 0, end = 0;
    std::uint64_t offset = 0, length = 0;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> indexOffsets;
    std::uint64_t indexLength = 0;
    std::uint64_t compressedSize = 0, uncompressedSize = 0;
};

} // namespace

struct Writer::State {
    WriterOptions options;
    std::uint64_t position = 0;
    std::uint32_t dataCrc = 0;
    bool inData = true; // the data CRC runs until the data end record

    std::vector<std::string> schemas;  // records' content, by id - 1
    std::vector<std::string> channels; // by id
    // The current chunk.
    std::string records;
    std::uint64_t chunkStart = 0, chunkEnd = 0;
    bool chunkHasMessages = false;
    // Per channel of the chunk, in the order of their first message.
    std::vector<std::uint16_t> chunkChannels;
    std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> chunkIndex; // by channel
    std::string compressed;
    ZSTD_CCtx* zstd = nullptr;

    std::vector<ChunkIndexEntry> chunkIndexes;
    std::vector<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>> metadata;
    std::vector<std::uint64_t> channelCounts; // by channel
    std::uint64_t messages = 0;
    std::uint64_t firstTime = 0, lastTime = 0;
    bool started = false, finished = false;

    ~State() { ZSTD_freeCCtx(zstd); }
};

Writer::Writer(Sink& sink, WriterOptions options) : s_(std::make_unique<State>()), sink_(sink) {
    s_->options = std::move(options);
    s_->options.chunkSize = std::max<std::size_t>(s_->options.chunkSize, 1024);
}

Writer::~Writer() = default;

bool Writer::Emit(const std::string& bytes) {
    if (!error_.empty())
        return false;
    if (s_->inData)
        s_->dataCrc = Crc(s_->dataCrc, bytes);
    if (!sink_.Write(bytes.data(), bytes.size())) {
        error_ = sink_.Error();
        if (error_.empty())
            error_ = "write failed";
        return false;
    }
    s_->position += bytes.size();
    return true;
}

bool Writer::Start() {
    std::string out(kMagic, sizeof kMagic);
    std::string header;
    PutString(header, s_->options.profile);
    PutString(header, s_->options.library);
    PutRecord(out, kHeader, header);
    s_->started = true;
    return Emit(out);
}

std::uint16_t Writer::AddSchema(std::string_view name, std::string_view encoding,
                                std::string_view data) {
    std::string content;
    const auto id = static_cast<std::uint16_t>(s_->schemas.size() + 1);
    Put<std::uint16_t>(content, id);
    PutString(content, name);
    PutString(content, encoding);
    PutString(content, data);
    PutRecord(s_->records, kSchema, content);
    s_->schemas.push_back(std::move(content));
    return id;
}

std::uint16_t Writer::AddChannel(std::uint16_t schemaId, std::string_view topic,
                                 std::string_view messageEncoding, const KeyValues& metadata) {
    std::string content;
    const auto id = static_cast<std::uint16_t>(s_->channels.size());
    Put<std::uint16_t>(content, id);
    Put<std::uint16_t>(content, schemaId);
    PutString(content, topic);
    PutString(content, messageEncoding);
    PutMap(content, metadata);
    PutRecord(s_->records, kChannel, content);
    s_->channels.push_back(std::move(content));
    s_->channelCounts.push_back(0);
    s_->chunkIndex.emplace_back();
    return id;
}

bool Writer::AddMessage(std::uint16_t channelId, std::uint32_t sequence, std::uint64_t logTime,
                        std::uint64_t publishTime, std::string_view data) {
    if (!error_.empty())
        return false;
    if (channelId >= s_->channels.size()) {
        error_ = "message on a channel never added";
        return false;
    }
    State& s = *s_;
    auto& index = s.chunkIndex[channelId];
    if (index.empty())
        s.chunkChannels.push_back(channelId);
    index.emplace_back(logTime, s.records.size());
    s.records.push_back(static_cast<char>(kMessage));
    Put<std::uint64_t>(s.records, 2 + 4 + 8 + 8 + data.size());
    Put<std::uint16_t>(s.records, channelId);
    Put<std::uint32_t>(s.records, sequence);
    Put<std::uint64_t>(s.records, logTime);
    Put<std::uint64_t>(s.records, publishTime);
    s.records.append(data);
    if (!s.chunkHasMessages) {
        s.chunkStart = s.chunkEnd = logTime;
        s.chunkHasMessages = true;
    }
    s.chunkStart = std::min(s.chunkStart, logTime);
    s.chunkEnd = std::max(s.chunkEnd, logTime);
    if (s.messages == 0)
        s.firstTime = s.lastTime = logTime;
    s.firstTime = std::min(s.firstTime, logTime);
    s.lastTime = std::max(s.lastTime, logTime);
    ++s.messages;
    ++s.channelCounts[channelId];
    if (s.records.size() >= s.options.chunkSize)
        return CloseChunk();
    return true;
}

bool Writer::CloseChunk() {
    State& s = *s_;
    if (s.records.empty())
        return error_.empty();
    const bool zstd = s.options.compressionLevel > 0;
    std::string_view body = s.records;
    if (zstd) {
        if (s.zstd == nullptr)
            s.zstd = ZSTD_createCCtx();
        if (s.zstd == nullptr) {
            error_ = "zstd: out of memory";
            return false;
        }
        s.compressed.resize(ZSTD_compressBound(s.records.size()));
        const std::size_t n =
            ZSTD_compressCCtx(s.zstd, s.compressed.data(), s.compressed.size(), s.records.data(),
                              s.records.size(), s.options.compressionLevel);
        if (ZSTD_isError(n)) {
            error_ = std::string("zstd: ") + ZSTD_getErrorName(n);
            return false;
        }
        body = std::string_view(s.compressed.data(), n);
    }

    ChunkIndexEntry entry;
    entry.start = s.chunkHasMessages ? s.chunkStart : 0;
    entry.end = s.chunkHasMessages ? s.chunkEnd : 0;
    entry.offset = s.position;
    entry.compressedSize = body.size();
    entry.uncompressedSize = s.records.size();

    std::string out;
    std::string content;
    content.reserve(body.size() + 64);
    Put<std::uint64_t>(content, entry.start);
    Put<std::uint64_t>(content, entry.end);
    Put<std::uint64_t>(content, s.records.size());
    Put<std::uint32_t>(content, Crc(0, s.records));
    PutString(content, zstd ? "zstd" : "");
    Put<std::uint64_t>(content, body.size());
    content.append(body);
    PutRecord(out, kChunk, content);
    entry.length = out.size();
    content.clear();

    // The message indexes, one per channel of the chunk.
    for (const std::uint16_t id : s.chunkChannels) {
        auto& index = s.chunkIndex[id];
        entry.indexOffsets.emplace_back(id, s.position + out.size());
        std::string rec;
        Put<std::uint16_t>(rec, id);
        Put<std::uint32_t>(rec, static_cast<std::uint32_t>(index.size() * 16));
        for (const auto& [time, offset] : index) {
            Put<std::uint64_t>(rec, time);
            Put<std::uint64_t>(rec, offset);
        }
        PutRecord(out, kMessageIndex, rec);
        index.clear();
    }
    entry.indexLength = s.position + out.size() - entry.offset - entry.length;
    s.chunkChannels.clear();
    s.records.clear();
    s.chunkHasMessages = false;
    if (!Emit(out))
        return false;
    s.chunkIndexes.push_back(std::move(entry));
    return true;
}

bool Writer::AddMetadata(std::string_view name, const KeyValues& entries) {
    // Metadata stands outside the chunks: close the open one first.
    if (!CloseChunk())
        return false;
    std::string content;
    PutString(content, name);
    PutMap(content, entries);
    std::string out;
    PutRecord(out, kMetadata, content);
    const std::uint64_t offset = s_->position;
    if (!Emit(out))
        return false;
    s_->metadata.push_back({std::string(name), {offset, out.size()}});
    return true;
}

bool Writer::Finish() {
    State& s = *s_;
    if (s.finished)
        return error_.empty();
    s.finished = true;
    if (!CloseChunk())
        return false;
    std::string dataEnd;
    std::string crc;
    Put<std::uint32_t>(crc, s.dataCrc);
    PutRecord(dataEnd, kDataEnd, crc);
    s.inData = false;
    if (!Emit(dataEnd))
        return false;

    // The summary, grouped by opcode, each group's place noted for the
    // summary offset section.
    const std::uint64_t summaryStart = s.position;
    std::string summary;
    std::vector<std::tuple<Op, std::uint64_t, std::uint64_t>> groups;
    const auto group = [&](Op op, auto&& body) {
        const std::size_t before = summary.size();
        body();
        if (summary.size() > before)
            groups.emplace_back(op, summaryStart + before, summary.size() - before);
    };
    group(kSchema, [&] {
        for (const std::string& c : s.schemas)
            PutRecord(summary, kSchema, c);
    });
    group(kChannel, [&] {
        for (const std::string& c : s.channels)
            PutRecord(summary, kChannel, c);
    });
    group(kStatistics, [&] {
        std::string c;
        Put<std::uint64_t>(c, s.messages);
        Put<std::uint16_t>(c, static_cast<std::uint16_t>(s.schemas.size()));
        Put<std::uint32_t>(c, static_cast<std::uint32_t>(s.channels.size()));
        Put<std::uint32_t>(c, 0); // attachments
        Put<std::uint32_t>(c, static_cast<std::uint32_t>(s.metadata.size()));
        Put<std::uint32_t>(c, static_cast<std::uint32_t>(s.chunkIndexes.size()));
        Put<std::uint64_t>(c, s.messages ? s.firstTime : 0);
        Put<std::uint64_t>(c, s.messages ? s.lastTime : 0);
        std::string counts;
        for (std::size_t id = 0; id < s.channelCounts.size(); ++id) {
            Put<std::uint16_t>(counts, static_cast<std::uint16_t>(id));
            Put<std::uint64_t>(counts, s.channelCounts[id]);
        }
        PutString(c, counts);
        PutRecord(summary, kStatistics, c);
    });
    group(kMetadataIndex, [&] {
        for (const auto& [name, place] : s.metadata) {
            std::string c;
            Put<std::uint64_t>(c, place.first);
            Put<std::uint64_t>(c, place.second);
            PutString(c, name);
            PutRecord(summary, kMetadataIndex, c);
        }
    });
    group(kChunkIndex, [&] {
        for (const ChunkIndexEntry& e : s.chunkIndexes) {
            std::string c;
            Put<std::uint64_t>(c, e.start);
            Put<std::uint64_t>(c, e.end);
            Put<std::uint64_t>(c, e.offset);
            Put<std::uint64_t>(c, e.length);
            std::string offsets;
            for (const auto& [id, offset] : e.indexOffsets) {
                Put<std::uint16_t>(offsets, id);
                Put<std::uint64_t>(offsets, offset);
            }
            PutString(c, offsets);
            Put<std::uint64_t>(c, e.indexLength);
            PutString(c, s.options.compressionLevel > 0 ? "zstd" : "");
            Put<std::uint64_t>(c, e.compressedSize);
            Put<std::uint64_t>(c, e.uncompressedSize);
            PutRecord(summary, kChunkIndex, c);
        }
    });
    const std::uint64_t offsetStart = summaryStart + summary.size();
    for (const auto& [op, start, length] : groups) {
        std::string c;
        Put<std::uint8_t>(c, op);
        Put<std::uint64_t>(c, start);
        Put<std::uint64_t>(c, length);
        PutRecord(summary, kSummaryOffset, c);
    }
    // The footer; its CRC covers the summary and the footer up to the CRC.
    summary.push_back(static_cast<char>(kFooter));
    Put<std::uint64_t>(summary, 8 + 8 + 4);
    Put<std::uint64_t>(summary, summaryStart);
    Put<std::uint64_t>(summary, groups.empty() ? 0 : offsetStart);
    Put<std::uint32_t>(summary, Crc(0, summary));
    summary.append(kMagic, sizeof kMagic);
    return Emit(summary);
}

WriterFigures Writer::Figures() const noexcept {
    return {s_->messages, static_cast<std::uint32_t>(s_->chunkIndexes.size()), s_->position};
}

} // namespace station::mcap
