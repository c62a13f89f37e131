#include "qtext/translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

// The resource of the embedded .qm files (cmake/Translations.cmake) lives in
// a static library: it has to be named once to be linked in.
static void InitTranslationResource() {
    Q_INIT_RESOURCE(translations);
}

namespace station::qtext {

bool InstallTranslations(const QLocale& locale) {
    InitTranslationResource();
    if (locale.language() != QLocale::Chinese)
        return false;
    // Owned by the application: it translates for as long as windows exist.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/robot-station_zh_CN.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

std::string TranslateUtf8(const char* context, const char* text) {
    return QCoreApplication::translate(context, text).toStdString();
}

} // namespace station::qtext
