// The start-up options and the settings file as the window applies them, in
// a temporary config directory: no option and no file start the window as
// specified, and using it only in the specified ways writes nothing; the
// auto-reconnect item is remembered when the operator changes it; a file
// that cannot be read is a notice, and the defaults hold.
#include "app/station_options.h"
#include "settings/station_settings.h"
#include "special_files.h"
#include "station_fixture.h"
#include "test_files.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestStartOptions : public QObject, StationFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;
    QString file() const { return config->path() + "/robot-station/robot-station.ini"; }
    QAction* autoReconnect() const { return form->StationAction("auto-reconnect"); }
    // A new station window, started as main() starts it.
    void restart(const station::app::StationOptions& options = {}) {
        form = std::make_unique<TForm1>();
        form->ApplyStartOptions(options);
    }

private slots:
    void init() {
        config = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config->path());
        setUpStation();
    }
    void cleanup() { tearDownStation(); }

    void noOptionNoFileStartsAsSpecifiedAndWritesNothing() {
        form->ApplyStartOptions({});
        QCOMPARE(form->EditIP->text(), QString("127.0.0.1"));
        QCOMPARE(form->EditPort->text(), QString("8090"));
        QVERIFY(!autoReconnect()->isChecked());
        QVERIFY(!form->Timer->isActive());
        QTest::qWait(50);
        QVERIFY(!form->LinkIsOpen());
        QCOMPARE(LogLines(*form), QStringList());
        // Used as specified: connect, drive, tune, the console, the CCD box,
        // a lost link, reconnect, close.
        pointAtRobot();
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient());
        form->BtnForward->click();
        form->BtnStop->click();
        QTest::keyClicks(form->Field("21"), "1.5");
        QTest::keyClick(form->Field("21"), Qt::Key_Return);
        QTest::keyClicks(form->EditSend, "A2/5");
        QTest::keyClick(form->EditSend, Qt::Key_Return);
        form->CheckBoxCCD->click();
        robot->sendFrame("01/3");
        QTRY_COMPARE(form->Field("01")->text(), QString("3"));
        robot->resetClient();
        QTRY_VERIFY(!form->LinkIsOpen());
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient(2));
        form->close();
        form.reset();
        QCOMPARE(FilesUnder(config->path()), QStringList());
    }

    void hostPortAndConnect() {
        station::app::StationOptions options;
        options.host = "127.0.0.1";
        options.port = QString::number(robot->port());
        options.connect = true;
        restart(options);
        QCOMPARE(form->EditPort->text(), QString::number(robot->port()));
        // Not before the window is shown: once the event loop runs.
        QCOMPARE(robot->accepted(), 0);
        QTRY_COMPARE(robot->accepted(), 1);
        QTRY_COMPARE(LogLines(*form), QStringList{"connect success"});
        QVERIFY(form->Timer->isActive());
        form.reset();
        QCOMPARE(FilesUnder(config->path()), QStringList());
    }

    // The operator's choice is remembered; the command line's holds for its
    // run only.
    void autoReconnectIsRemembered() {
        form->ApplyStartOptions({});
        autoReconnect()->trigger();
        QVERIFY(autoReconnect()->isChecked());
        QVERIFY(QFile::exists(file()));
        restart();
        QVERIFY(autoReconnect()->isChecked());
        autoReconnect()->trigger();
        restart();
        QVERIFY(!autoReconnect()->isChecked());

        QVERIFY(QFile::remove(file()));
        station::app::StationOptions once;
        once.autoReconnect = true;
        restart(once);
        QVERIFY(autoReconnect()->isChecked());
        restart();
        QVERIFY(!autoReconnect()->isChecked());
        QCOMPARE(FilesUnder(config->path()), QStringList());
    }

    void unreadableFileIsANotice_data() {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QString>("notice");
        QTest::newRow("cannot be read") << true << "settings: cannot read %1; using the defaults";
        QTest::newRow("not a settings file")
            << false << "settings: %1 is not a settings file; using the defaults";
    }
    void unreadableFileIsANotice() {
        QFETCH(bool, directory);
        QFETCH(QString, notice);
        QVERIFY(WriteBadSettingsFile(file(), directory));
        const QByteArray bad = BadSettingsText();
        restart();
        QCOMPARE(LogLines(*form), QStringList{notice.arg(file())});
        QVERIFY(!autoReconnect()->isChecked());
        // The item still works for this run; the file is left as it is, and
        // the problem is not told again.
        autoReconnect()->trigger();
        QVERIFY(autoReconnect()->isChecked());
        QCOMPARE(LogLines(*form), QStringList{notice.arg(file())});
        if (!directory) {
            QFile f(file());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bad);
        }
    }

    // A settings file that must not be parsed holds up nothing: the window
    // starts with one notice naming it, the defaults, and the item works
    // for this run without the file being touched.
    void refusedFileIsANotice_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("notice");
        QTest::newRow("fifo") << "fifo"
                              << "settings: %1 is not a regular file; using the defaults";
        QTest::newRow("device") << "device"
                                << "settings: %1 is not a regular file; using the defaults";
        QTest::newRow("over 1 MiB") << "large"
                                    << "settings: %1 is larger than 1 MiB; using the defaults";
    }
    void refusedFileIsANotice() {
        QFETCH(QString, kind);
        QFETCH(QString, notice);
        QVERIFY(QDir().mkpath(config->path() + "/robot-station"));
        const std::string name = QFile::encodeName(file()).toStdString();
        if (kind == "fifo") {
            QVERIFY(MakeFifo(name));
        } else if (kind == "device") {
            QVERIFY(MakeZeroDevice(name));
        } else {
            QFile f(file());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[link]\nauto-reconnect=true\n");
            f.write(QByteArray(1024 * 1024, '#'));
        }
        restart();
        QCOMPARE(LogLines(*form), QStringList{notice.arg(file())});
        QVERIFY(!autoReconnect()->isChecked());
        autoReconnect()->trigger();
        QVERIFY(autoReconnect()->isChecked());
        QCOMPARE(LogLines(*form), QStringList{notice.arg(file())});
        if (kind == "fifo")
            QVERIFY(IsStillFifo(name));
        else if (kind == "device")
            QVERIFY(IsStillDevice(name));
        else
            QCOMPARE(QFileInfo(file()).size(), qint64(1024 * 1024 + 27));
        // No file was written beside it (FilesUnder lists regular files).
        QCOMPARE(FilesUnder(config->path()),
                 kind == "large" ? QStringList{"robot-station/robot-station.ini"} : QStringList());
    }
};

QTEST_MAIN(TestStartOptions)
#include "tst_start_options.moc"
