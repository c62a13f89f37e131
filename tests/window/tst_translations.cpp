// The translations of the added texts: every .ts file is finished (no
// unfinished or empty entry, the same %1-style arguments as the source), no
// text of the sources is missing from the Chinese file (lupdate, run over
// the sources into a temporary copy, adds none), and the locale chooses the
// language of the added texts only: the specified captions stay.
#include "app/station_actions.h"
#include "qtext/translations.h"
#include "station_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

const QString kChinese = QStringLiteral(STATION_SOURCE_DIR "/translations/robot-station_zh_CN.ts");

struct Entry {
    QString context;
    QString source;
    QStringList translations; // one, or the numerus forms
    QString type;             // "unfinished", "vanished", "obsolete", or empty
};

// The entries of a .ts file, read with Qt's XML reader (not the code under
// test). Empty with `error` set when the file does not read.
QList<Entry> ReadTs(const QString& path, QString* error) {
    QList<Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + ": " + file.errorString();
        return {};
    }
    QXmlStreamReader xml(&file);
    QString context;
    Entry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            if (xml.isEndElement() && xml.name() == QLatin1String("message"))
                entries << entry;
            continue;
        }
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            entry = {context, {}, {}, {}};
        } else if (name == QLatin1String("source")) {
            entry.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            entry.type = xml.attributes().value(QLatin1String("type")).toString();
            // Either text or numerus forms.
            QString text;
            while (!(xml.isEndElement() && xml.name() == QLatin1String("translation")) &&
                   !xml.atEnd()) {
                xml.readNext();
                if (xml.isCharacters())
                    text += xml.text();
                else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
                    entry.translations << xml.readElementText();
            }
            if (entry.translations.isEmpty())
                entry.translations << text.trimmed();
        }
    }
    if (xml.hasError())
        *error = path + ": " + xml.errorString();
    return entries;
}

QSet<QString> Arguments(const QString& text) {
    QSet<QString> args;
    const QRegularExpression arg(QStringLiteral("%(n|L?[1-9])"));
    for (auto it = arg.globalMatch(text); it.hasNext();)
        args << it.next().captured(0);
    return args;
}

QString Quoted(const Entry& e) {
    return "  [" + e.context + "] \"" + e.source + "\"";
}

void RemoveTranslators() {
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

} // namespace

class TestTranslations : public QObject, protected StationFixture {
    Q_OBJECT

private slots:
    void cleanup() {
        tearDownStation();
        RemoveTranslators();
    }

    void tsFilesFinished_data() {
        QTest::addColumn<QString>("path");
        const QDir dir(QStringLiteral(STATION_SOURCE_DIR "/translations"));
        const QStringList files = dir.entryList({QStringLiteral("*.ts")}, QDir::Files);
        QVERIFY(files.contains(QFileInfo(kChinese).fileName()));
        for (const QString& f : files)
            QTest::newRow(qPrintable(f)) << dir.filePath(f);
    }
    void tsFilesFinished() {
        QFETCH(QString, path);
        QString error;
        const QList<Entry> entries = ReadTs(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!entries.isEmpty());
        QStringList problems;
        for (const Entry& e : entries) {
            if (!e.type.isEmpty()) {
                problems << Quoted(e) + " is " + e.type;
                continue;
            }
            for (const QString& t : e.translations) {
                if (t.isEmpty())
                    problems << Quoted(e) + " has an empty translation";
                else if (Arguments(t) != Arguments(e.source))
                    problems << Quoted(e) + " -> \"" + t + "\" has other arguments";
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join('\n')));
    }

    // lupdate over the sources, into a copy of the Chinese file: every text
    // it finds is already there, translated. What it adds is listed; run
    // `cmake --build build --target update_translations` and translate them.
    void lupdateFindsNoMissingText() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("copy_zh_CN.ts"));
        QVERIFY(QFile::copy(kChinese, copy));
        QProcess lupdate;
        QStringList args = QStringLiteral(STATION_LUPDATE_OPTIONS).split(' ', Qt::SkipEmptyParts);
        args << QStringLiteral("-I") << QStringLiteral(STATION_SOURCE_DIR "/src")
             << QStringLiteral(STATION_SOURCE_DIR "/src") << QStringLiteral("-ts") << copy;
        lupdate.start(QStringLiteral(STATION_LUPDATE), args);
        QVERIFY2(lupdate.waitForFinished(120000), qPrintable(lupdate.errorString()));
        QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                 lupdate.readAllStandardError().constData());
        QString error;
        const QList<Entry> entries = ReadTs(copy, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList missing;
        for (const Entry& e : entries)
            if (e.type == QLatin1String("unfinished") || e.translations.value(0).isEmpty())
                missing << Quoted(e);
        QVERIFY2(missing.isEmpty(),
                 qPrintable("texts of the sources not translated in " + kChinese +
                            " (run: cmake --build build --target update_translations, then "
                            "translate them):\n" +
                            missing.join('\n')));
        // And the sources still hold some: lupdate did read them.
        QVERIFY(!entries.isEmpty());
    }

    // Any Chinese locale shows the added texts in Chinese, every other
    // locale in English; the specified captions are the same in all.
    void localeChoosesTheAddedTexts_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("zh_CN") << "zh_CN" << true;
        QTest::newRow("zh_TW") << "zh_TW" << true;
        QTest::newRow("zh_SG") << "zh_SG" << true;
        QTest::newRow("en_US") << "en_US" << false;
        QTest::newRow("de_DE") << "de_DE" << false;
        QTest::newRow("ja_JP") << "ja_JP" << false;
        QTest::newRow("C") << "C" << false;
    }
    void localeChoosesTheAddedTexts() {
        QFETCH(QString, locale);
        QFETCH(bool, chinese);
        // The specified window, before any translation.
        setUpStation();
        QStringList specified;
        for (QLabel* l : form->findChildren<QLabel*>())
            specified << l->text();
        for (QPushButton* b : form->findChildren<QPushButton*>())
            specified << b->text();
        tearDownStation();

        QCOMPARE(station::qtext::InstallTranslations(QLocale(locale)), chinese);
        setUpStation();
        QStringList shown;
        for (QLabel* l : form->findChildren<QLabel*>())
            shown << l->text();
        for (QPushButton* b : form->findChildren<QPushButton*>())
            shown << b->text();
        QCOMPARE(shown, specified);

        QString error;
        const QList<Entry> entries = ReadTs(kChinese, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const station::app::StationActionSpec& spec : station::app::kStationActions) {
            const QString source = QString::fromUtf8(spec.text.data(), qsizetype(spec.text.size()));
            QString expected = source;
            if (chinese) {
                expected.clear();
                for (const Entry& e : entries)
                    if (e.context == QLatin1String("StationMenu") && e.source == source)
                        expected = e.translations.value(0);
                QVERIFY2(!expected.isEmpty() && expected != source, qPrintable(source));
            }
            QCOMPARE(form->StationAction(spec.id)->text(), expected);
        }
        // A notice of the link's, composed in Qt-free code, in the same
        // language; the specified log lines are never translated.
        const QString notSent = QStringLiteral("not connected: %1 not sent");
        QString pattern = notSent;
        if (chinese)
            for (const Entry& e : entries)
                if (e.context == QLatin1String("Notice") && e.source == notSent)
                    pattern = e.translations.value(0);
        QVERIFY(!chinese || pattern != notSent);
        form->BtnStop->click();
        QCOMPARE(LogLines(*form), QStringList{pattern.arg("A0/0")});
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
