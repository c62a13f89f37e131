// The station's translations of its added texts (menus, added windows,
// their notices). The specified captions, log lines and error texts are
// never translated; the main window's captions change only with the
// captions setting.
#pragma once

class QLocale;

namespace station::ui {

// Installs the translator for `locale` on the application: any Chinese
// locale (zh_*) gets the Simplified Chinese texts, every other locale keeps
// the English source texts. True when a translation was installed. Call once,
// after the QCoreApplication exists and before the first window is built.
bool InstallTranslations(const QLocale& locale);

} // namespace station::ui
