// The server's side of the Foxglove WebSocket protocol (subprotocol
// foxglove.websocket.v1) as the live endpoint speaks it: read-only, so its
// server info claims no capability (no client publishing, parameters or
// services), its channels are the table of live_channels.h, and what it
// sends is JSON text and binary message data.
//
// And the flow of one viewer: what the endpoint may still hand to a
// viewer's socket before it waits for the viewer to read. A viewer that
// reads too slowly loses messages (counted); one that has read nothing for
// stallAfter is let go, so that no viewer holds memory for long.
#pragma once

#include "session/session_tap.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace station::live {

inline constexpr char kSubprotocol[] = "foxglove.websocket.v1";

std::string ServerInfoJson(std::string_view name, std::string_view sessionId);
// Every channel of Channels(), with JSON encoding and jsonschema schemas.
std::string AdvertiseJson();
// level: 0 info, 1 warning, 2 error.
std::string StatusJson(int level, std::string_view message);

// A binary Message Data frame: opcode 0x01, the subscription id (uint32),
// the receive time in nanoseconds (uint64), both little-endian, then the
// payload.
std::string MessageDataFrame(std::uint32_t subscriptionId, std::uint64_t receiveNs,
                             std::string_view payload);
inline constexpr std::size_t kMessageDataHeader = 13;

class ClientFlow {
public:
    // `maxBuffered`: bytes a viewer's socket may hold unsent; `stallAfter`:
    // how long a viewer may take nothing before it is let go.
    ClientFlow(std::size_t maxBuffered, session::Micros stallAfter)
        : maxBuffered_(maxBuffered), stallAfter_(stallAfter) {}

    // Whether a message of `bytes` is handed to the socket that holds
    // `buffered` bytes unsent; a refused one is counted as dropped.
    bool Admit(std::size_t buffered, std::size_t bytes, session::Micros now) {
        if (buffered + bytes > maxBuffered_ && buffered > 0) {
            ++dropped_;
            if (!droppingSince_)
                droppingSince_ = now;
            return false;
        }
        droppingSince_.reset();
        return true;
    }
    // The socket has written some of its bytes: the viewer reads.
    void Drained() { droppingSince_.reset(); }
    // The viewer has refused every message for stallAfter.
    bool Stalled(session::Micros now) const {
        return droppingSince_ && now - *droppingSince_ >= stallAfter_;
    }
    std::uint64_t Dropped() const { return dropped_; }

private:
    std::size_t maxBuffered_;
    session::Micros stallAfter_;
    std::optional<session::Micros> droppingSince_;
    std::uint64_t dropped_ = 0;
};

} // namespace station::live
