/*
 * Turns the exception of a failed connect into one notice line. A socket error with a known code
 * gets a fixed phrase, any other exception its own message on one line, and a null pointer a
 * fallback phrase.
 */
#include "link/connect_failure.h"

#include "link/link_errors.h"
#include "text/shown_text.h"

#include <netdb.h>

#include <cerrno>

namespace station::link {

namespace {

// The reason of a system error code: errno values are positive, the name
// lookup's (getaddrinfo) negative.
const char* ReasonOf(int code) {
    // The macro only marks the words for translation; the caller translates the returned literal.
    // Null sends it to the error's own text.
    switch (code) {
    case ECONNREFUSED:
        return QT_TRANSLATE_NOOP("Notice", "refused");
    case ETIMEDOUT:
        return QT_TRANSLATE_NOOP("Notice", "timed out");
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return QT_TRANSLATE_NOOP("Notice", "unreachable");
    case EAI_NONAME:
    case EAI_AGAIN:
    case EAI_FAIL:
    case EAI_NODATA:
        return QT_TRANSLATE_NOOP("Notice", "name not resolved");
    default:
        return nullptr;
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
        // A break is written only once another character follows, so breaks at either end vanish:
        // CR LF a CR LF LF b LF becomes "a b".
        if (brk && !out.empty())
            out += ' ';
        brk = false;
        out += c;
    }
    return out;
}

std::string ConnectFailureNotice(const std::string& host, const std::string& port,
                                 const std::exception* error, text::TranslateText translate) {
    std::string reason;
    // The cast of a null pointer gives null, so no error at all falls through to the last branch.
    const auto* socket = dynamic_cast<const SocketError*>(error);
    if (const char* known = socket != nullptr ? ReasonOf(socket->code()) : nullptr)
        reason = translate("Notice", known);
    else if (error != nullptr)
        reason = text::Latin1ToUtf8(OneLine(error->what()));
    else
        reason = translate("Notice", QT_TRANSLATE_NOOP("Notice", "unknown error"));
    return text::Substitute(
        translate("Notice", QT_TRANSLATE_NOOP("Notice", "connect to %1:%2 failed: %3")),
        {text::Latin1ToUtf8(host), text::Latin1ToUtf8(port), reason});
}

} // namespace station::link
