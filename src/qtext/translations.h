// The station's translations of its added texts (menus, added windows,
// their notices). The specified captions, log lines and error texts are
// never translated; the main window's captions change only with the
// captions setting.
#pragma once

#include <string>

class QLocale;

namespace station::qtext {

// Installs the translator for `locale` on the application: any Chinese
// locale (zh_*) gets the Simplified Chinese texts, every other locale keeps
// the English source texts. True when a translation was installed. Call once,
// after the QCoreApplication exists and before the first window is built.
bool InstallTranslations(const QLocale& locale);

// The translation of a text marked in Qt-free code (text/translatable.h), as
// UTF-8: what the windows hand to that code as its text::TranslateText.
std::string TranslateUtf8(const char* context, const char* text);

} // namespace station::qtext
