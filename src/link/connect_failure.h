// Why a connect failed, in the words the operator reads in the log: the
// station's "connect failure" line says only that it failed.
#pragma once

#include "text/translatable.h"

#include <exception>
#include <string>
#include <string_view>

namespace station::link {

// "connect to HOST:PORT failed: REASON", where REASON is "refused", "timed
// out", "unreachable" or "name not resolved" for the errors that mean them,
// and the error's own text (on one line) for any other; `error` is what the
// attempt raised, or nullptr for an error of no known kind. UTF-8: the host,
// the port text and the error's text are taken as bytes of the same code;
// the words through `translate`.
std::string ConnectFailureNotice(const std::string& host, const std::string& port,
                                 const std::exception* error,
                                 text::TranslateText translate = text::Untranslated);

// `text` on one line: each run of CR and LF becomes one space.
std::string OneLine(std::string_view text);

} // namespace station::link
