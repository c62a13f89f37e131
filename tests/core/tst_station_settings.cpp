// The settings file of the added features, in a temporary config
// directory: a value saved is read back by the next start; reading writes
// nothing; a file that cannot be read is named in the problem, and is never
// overwritten.
#include "settings/station_settings.h"
#include "special_files.h"
#include "test_files.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace station::settings;

class TestStationSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;
    QString file() const { return config->path() + "/robot-station/robot-station.ini"; }

private slots:
    void init() {
        config = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config->path());
    }

    void roundTrip() {
        {
            const auto settings = station::settings::OpenSettings();
            QCOMPARE(station::settings::SettingsProblem(*settings), QString());
            QCOMPARE(settings->value(station::settings::kAutoReconnectKey, false).toBool(), false);
            QCOMPARE(settings->fileName(), file());
        }
        QVERIFY2(!QFile::exists(file()), "reading wrote the file");
        QCOMPARE(station::settings::SaveSetting(station::settings::kAutoReconnectKey, true),
                 QString());
        QVERIFY(QFile::exists(file()));
        QCOMPARE(station::settings::OpenSettings()
                     ->value(station::settings::kAutoReconnectKey, false)
                     .toBool(),
                 true);
        QCOMPARE(station::settings::SaveSetting(station::settings::kAutoReconnectKey, false),
                 QString());
        QCOMPARE(station::settings::OpenSettings()
                     ->value(station::settings::kAutoReconnectKey, true)
                     .toBool(),
                 false);
    }

    void unreadableFile_data() {
        QTest::addColumn<bool>("directory"); // else a file of bad format
        QTest::addColumn<QString>("problem");
        QTest::newRow("cannot be read") << true << "settings: cannot read %1; using the defaults";
        QTest::newRow("not a settings file")
            << false << "settings: %1 is not a settings file; using the defaults";
    }
    void unreadableFile() {
        QFETCH(bool, directory);
        QFETCH(QString, problem);
        QVERIFY(WriteBadSettingsFile(file(), directory));
        const QByteArray bad = BadSettingsText();
        const auto settings = station::settings::OpenSettings();
        QCOMPARE(station::settings::SettingsProblem(*settings), problem.arg(file()));
        QCOMPARE(station::settings::SaveSetting(station::settings::kAutoReconnectKey, true),
                 problem.arg(file()));
        if (!directory) {
            QFile f(file());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bad);
        }
    }

    // What the station must not parse is refused before it is opened: a
    // FIFO (whose open would wait for a writer), a device, a file over the
    // size limit. The defaults stand, nothing is written, the problem names
    // the file; a file just at the limit is parsed.
    void refusedFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem"); // empty: parsed
        QTest::newRow("fifo") << "fifo"
                              << "settings: %1 is not a regular file; using the defaults";
        QTest::newRow("device") << "device"
                                << "settings: %1 is not a regular file; using the defaults";
        QTest::newRow("over the limit") << "large"
                                        << "settings: %1 is larger than 1 MiB; using the defaults";
        QTest::newRow("at the limit") << "limit" << QString();
        QTest::newRow("organisation file a fifo")
            << "org fifo"
            << "settings: %1 is not a regular file; using the defaults";
    }
    void refusedFile() {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QVERIFY(QDir().mkpath(config->path() + "/robot-station"));
        const QString organisation = config->path() + "/robot-station.ini";
        const QString target = kind.startsWith("org") ? organisation : file();
        // A valid file whose comment pads it to the limit, or one byte over.
        const QByteArray head = "[link]\nauto-reconnect=true\n;";
        const QByteArray valid = head + QByteArray(1024 * 1024 - head.size() - 1, 'x') + "\n";
        const std::string name = QFile::encodeName(target).toStdString();
        if (kind.endsWith("fifo")) {
            QVERIFY(MakeFifo(name));
        } else if (kind == "device") {
            QVERIFY(MakeZeroDevice(name));
        } else {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kind == "large" ? valid + "x" : valid);
        }
        const QByteArray before = kind == "large" || kind == "limit" ? [&] {
            QFile f(target);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }() : QByteArray();
        const auto settings = station::settings::OpenSettings();
        if (problem.isEmpty()) {
            QCOMPARE(station::settings::SettingsProblem(*settings), QString());
            QCOMPARE(settings->value(station::settings::kAutoReconnectKey, false).toBool(), true);
            return;
        }
        QCOMPARE(station::settings::SettingsProblem(*settings), problem.arg(target));
        QCOMPARE(settings->value(station::settings::kAutoReconnectKey, false).toBool(), false);
        QCOMPARE(station::settings::SaveSetting(station::settings::kAutoReconnectKey, false),
                 problem.arg(target));
        // The refused file is as it was, and no other file was written.
        if (kind.endsWith("fifo")) {
            QVERIFY(IsStillFifo(name));
        } else if (kind == "device") {
            QVERIFY(IsStillDevice(name));
        } else {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
        QStringList written =
            QDir(config->path() + "/robot-station").entryList(QDir::Files | QDir::System);
        written += QDir(config->path()).entryList(QDir::Files | QDir::System);
        QCOMPARE(written.size(), 1);
    }
};

QTEST_APPLESS_MAIN(TestStationSettings)
#include "tst_station_settings.moc"
