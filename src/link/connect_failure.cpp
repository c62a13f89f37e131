#include "link/connect_failure.h"

#include "link/link_errors.h"

#include <netdb.h>

#include <cerrno>
#include <string_view>

namespace station::link {

namespace {

// The reason of a system error code: errno values are positive, the name
// lookup's (getaddrinfo) negative.
std::string_view ReasonOf(int code) {
    switch (code) {
    case ECONNREFUSED:
        return "refused";
    case ETIMEDOUT:
        return "timed out";
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return "unreachable";
    case EAI_NONAME:
    case EAI_AGAIN:
    case EAI_FAIL:
    case EAI_NODATA:
        return "name not resolved";
    default:
        return {};
    }
}

} // namespace

std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool brk = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            brk = true;
            continue;
        }
        if (brk && !out.empty())
            out += ' ';
        brk = false;
        out += c;
    }
    return out;
}

std::string ConnectFailureNotice(const std::string& host, const std::string& port,
                                 const std::exception* error) {
    std::string reason;
    if (const auto* socket = dynamic_cast<const SocketError*>(error))
        reason = ReasonOf(socket->code());
    if (reason.empty())
        reason = error != nullptr ? OneLine(error->what()) : std::string("unknown error");
    return "connect to " + host + ":" + port + " failed: " + reason;
}

} // namespace station::link
