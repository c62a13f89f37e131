// The settings file of the added features, in a temporary config
// directory: a value saved is read back by the next start; reading writes
// nothing; a file that cannot be read is named in the problem, and is never
// overwritten.
#include "app/station_settings.h"
#include "test_files.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace station::app;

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
            const auto settings = OpenSettings();
            QCOMPARE(SettingsProblem(*settings), QString());
            QCOMPARE(settings->value(kAutoReconnectKey, false).toBool(), false);
            QCOMPARE(settings->fileName(), file());
        }
        QVERIFY2(!QFile::exists(file()), "reading wrote the file");
        QCOMPARE(SaveSetting(kAutoReconnectKey, true), QString());
        QVERIFY(QFile::exists(file()));
        QCOMPARE(OpenSettings()->value(kAutoReconnectKey, false).toBool(), true);
        QCOMPARE(SaveSetting(kAutoReconnectKey, false), QString());
        QCOMPARE(OpenSettings()->value(kAutoReconnectKey, true).toBool(), false);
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
        const auto settings = OpenSettings();
        QCOMPARE(SettingsProblem(*settings), problem.arg(file()));
        QCOMPARE(SaveSetting(kAutoReconnectKey, true), problem.arg(file()));
        if (!directory) {
            QFile f(file());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bad);
        }
    }
};

QTEST_APPLESS_MAIN(TestStationSettings)
#include "tst_station_settings.moc"
