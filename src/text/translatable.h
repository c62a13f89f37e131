// Texts of Qt-free code that the windows show translated. QT_TRANSLATE_NOOP
// leaves a text as it is (so the library stays free of Qt), and lupdate,
// which reads the marker by its name, lists the text under `context` in the
// .ts files. The Qt side shows it with QCoreApplication::translate(context,
// text), the same two arguments, or hands a TranslateText to the code that
// composes the text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace station::text {

// The translation (UTF-8) of a marked text; `text` itself where there is
// none.
using TranslateText = std::string (*)(const char* context, const char* text);
std::string Untranslated(const char* context, const char* text);

// `pattern` with each %1 ... %9 replaced by the argument of that number, as
// QString::arg does for a translated pattern ("%%" is no escape: a '%' not
// followed by a digit of an argument stays as it is).
std::string Substitute(std::string_view pattern, std::initializer_list<std::string_view> args);

} // namespace station::text
