// The link's line splitting fed from a scripted byte source: arbitrary
// chunking, carriage returns, zero bytes and, in the cap target, endless
// lines past the cap. The lines must equal those of a plain reference split
// of the whole stream, what is held must stay bounded, and the peek at the
// next byte must agree with the lines: a line feed ahead means the next line
// is empty.
//
// Input: a sequence of operations. With `expand`, 0xFF n b: append byte b
// repeated (n + 1) * 8 KiB times (up to 2 MiB, past the 1 MiB cap); any
// other byte k: append the next (k % 64) + 1 input bytes as one chunk.
// Expanded inputs cost megabytes each, so the fast target leaves them out
// and reaches the small chunkings at thousands of inputs a second.
#pragma once

#include "protocol/line_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using station::protocol::LineBuffer;

inline int CheckLineBuffer(const std::uint8_t* data, std::size_t size, bool expand) {
    LineBuffer buffer;
    std::string stream;
    std::vector<std::string> got;
    std::size_t largestChunk = 0;
    std::size_t i = 0;
    while (i < size) {
        std::string chunk;
        if (expand && data[i] == 0xFF && i + 2 < size) {
            chunk.assign((std::size_t{data[i + 1]} + 1) * 8192, static_cast<char>(data[i + 2]));
            i += 3;
        } else {
            const std::size_t n = std::min<std::size_t>(data[i] % 64 + 1, size - i - 1);
            chunk.assign(reinterpret_cast<const char*>(data + i + 1), n);
            i += n + 1;
        }
        largestChunk = std::max(largestChunk, chunk.size());
        stream += chunk;
        buffer.Append(chunk);
        if (buffer.Held() > LineBuffer::kMaxLineBytes + largestChunk)
            std::abort();
        std::string_view line;
        for (;;) {
            const LineBuffer::Peek peek = buffer.PeekByte();
            if (!buffer.NextLine(line)) {
                // Every complete line has been taken: none can lie ahead.
                if (peek == LineBuffer::Peek::LineFeed ||
                    (peek == LineBuffer::Peek::Nothing) !=
                        (buffer.Held() == 0 && !buffer.HasPartialLine()))
                    std::abort();
                break;
            }
            if (peek == LineBuffer::Peek::Nothing ||
                (peek == LineBuffer::Peek::LineFeed && !line.empty()))
                std::abort();
            got.emplace_back(line);
        }
    }

    std::vector<std::string> expected;
    std::size_t start = 0;
    for (std::size_t nl; (nl = stream.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::size_t len = nl - start;
        expected.push_back(len > LineBuffer::kMaxLineBytes ? std::string()
                                                           : stream.substr(start, len));
    }
    if (got != expected)
        std::abort();
    return 0;
}
