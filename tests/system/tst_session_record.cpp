// Recording from the main window against the loopback robot: the rows of
// every kind in the order they crossed the link, across a reconnect; the
// notices; the file flushed and closed when the window closes; the default
// file under XDG_DATA_HOME; errors that name the file; and no file at all
// for a station used without recording. A recording holds, when it starts
// and after each connect, one state row per numbered field with the text
// the field showed.
#include "app/station_options.h"
#include "byte_strings.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/plot_rows.h"
#include "loopback_robot.h"
#include "protocol/field_table.h"
#include "protocol/frame.h"
#include "recording/recording_feature.h"
#include "session/session_file.h"
#include "special_files.h"
#include "station_fixture.h"
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::string_literals;
using station::session::Direction;
using station::session::RowStatus;

namespace {

// One row a test expects in a session file. These four fields are all that CompareRows checks, so
// whatever else a row holds can differ without failing a test.
struct Expected {
    Direction direction;
    std::string key, value;
    RowStatus status;
};

// Reads the file back with the station's own reader and compares row by row, order included. The
// QVERIFY and QCOMPARE here return only from this helper: after a mismatch the test is marked
// failed, yet the calling function runs on.
void CompareRows(const std::string& path, const std::vector<Expected>& expected) {
    const station::session::ReadResult r = station::session::ReadSessionFile(path);
    // A warning fails the comparison as an error does. The error's message comes first, otherwise
    // the first warning's, and an empty string means the file read without either.
    const std::string problem = r.error              ? r.error->message
                                : r.warnings.empty() ? std::string()
                                                     : r.warnings[0].message;
    QVERIFY2(problem.empty(), problem.c_str());
    // Has to come before the loop: a mismatch returns here, so the index below stays within both
    // vectors.
    QCOMPARE(r.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(r.rows[i].direction, expected[i].direction);
        QCOMPARE(Bytes(r.rows[i].key), Bytes(expected[i].key));
        QCOMPARE(Bytes(r.rows[i].value), Bytes(expected[i].value));
        QCOMPARE(r.rows[i].status, expected[i].status);
    }
}

// What every numbered field of `form` shows, as its bytes.
std::map<std::string, std::string> FieldTexts(TForm1& form) {
    std::map<std::string, std::string> texts;
    for (const station::protocol::FieldSpec& f : station::protocol::FieldTable())
        texts[f.key] = form.Field(f.key)->text().toLatin1().toStdString();
    return texts;
}

// The state rows of `texts`, in the field table's order.
std::vector<Expected> StateBlock(const std::map<std::string, std::string>& texts) {
    std::vector<Expected> rows;
    for (const station::protocol::FieldSpec& f : station::protocol::FieldTable())
        rows.push_back({Direction::State, f.key, texts.at(f.key), RowStatus::Ok});
    return rows;
}

std::vector<Expected> Join(std::initializer_list<std::vector<Expected>> parts) {
    std::vector<Expected> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::size_t kFields = station::protocol::FieldTable().size();

} // namespace

class TestSessionRecord : public QObject, protected StationFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Where XDG_DATA_HOME points. init() only names this directory and doesn't create it, so its
    // existence later tells that the station wrote there.
    QString dataHome;

    std::string Path(const QString& name) const { return dir->filePath(name).toStdString(); }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(robot->port()); }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        dataHome = dir->filePath("data");
        // The variable belongs to the whole process and some tests point it elsewhere; setting it
        // here for each test undoes that. It comes before setUpStation(), so the station never
        // runs with the user's own data directory.
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        setUpStation();
        pointAtRobot();
    }
    void cleanup() {
        // The station goes first, while the directory it may have a file open in still exists;
        // resetting dir deletes that directory with its contents.
        tearDownStation();
        dir.reset();
    }

    void rowsOfEveryKindAcrossAReconnect() {
        const std::string path = Path("s.csv");
        const auto atStart = FieldTexts(*form);
        form->Recording().Start(path);
        QVERIFY(form->Recording().IsRecording());
        QVERIFY(form->MemoReceive->toPlainText().contains(QRegularExpression(
            "recording since \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4} to " +
                QRegularExpression::escape(QString::fromStdString(path)) + "$",
            QRegularExpression::MultilineOption)));
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient(1));
        QTRY_VERIFY(form->LinkIsOpen());
        QTest::qWait(50); // the state rows follow the connect
        robot->sendFrame("01/12.5");
        robot->send("garbage\x01\n");
        robot->sendFrame("19/x");
        QTRY_VERIFY_WITH_TIMEOUT(form->MemoReceive->toPlainText().endsWith("receive: 19/x"), 10000);
        form->BtnStop->click();
        QVERIFY(robot->waitForReceived(station::protocol::BuildFrame("A0/0")));
        form->BtnReconnect->click(); // closes and opens: two link rows
        QVERIFY(robot->waitForClient(2));
        QTRY_VERIFY(form->LinkIsOpen());
        const auto atReconnect = FieldTexts(*form);
        QCOMPARE(atReconnect.at("01"), std::string("12.5"));
        robot->sendFrame("02/7");
        QTRY_COMPARE_WITH_TIMEOUT(form->Field("02")->text(), QString("7"), 10000);
        form->Recording().Stop();
        QVERIFY(!form->Recording().IsRecording());
        QVERIFY2(form->MemoReceive->toPlainText().endsWith(
                     QString::fromStdString("recording stopped: " + path + " holds " +
                                            std::to_string(8 + 3 * kFields) + " rows")),
                 qPrintable(form->MemoReceive->toPlainText()));
        CompareRows(path,
                    Join({StateBlock(atStart),
                          {{Direction::Link, "", HostPort(), RowStatus::Connected}},
                          StateBlock(atStart),
                          {
                              {Direction::Rx, "01", "12.5", RowStatus::Ok},
                              {Direction::Rx, "", "garbage\x01", RowStatus::Rejected},
                              {Direction::Rx, "19", "x", RowStatus::Ok},
                              {Direction::Tx, "A0", "0", RowStatus::Ok},
                              {Direction::Link, "", "closed by the operator", RowStatus::Closed},
                              {Direction::Link, "", HostPort(), RowStatus::Connected},
                          },
                          StateBlock(atReconnect),
                          {{Direction::Rx, "02", "7", RowStatus::Ok}}}));
        QCOMPARE(reports, QStringList());
    }

    void closingTheWindowFlushesAndClosesTheFile() {
        const std::string path = Path("s.csv");
        form->show();
        const auto atStart = FieldTexts(*form);
        form->Recording().Start(path);
        form->OpenLink();
        QVERIFY(robot->waitForClient(1));
        QTRY_VERIFY(form->LinkIsOpen());
        QTest::qWait(50); // the state rows follow the connect
        robot->sendFrame("01/5");
        QTRY_COMPARE_WITH_TIMEOUT(form->Field("01")->text(), QString("5"), 10000);
        form->close();
        QVERIFY(!form->Recording().IsRecording());
        QVERIFY(form->MemoReceive->toPlainText().endsWith(QString::fromStdString(
            "recording stopped: " + path + " holds " + std::to_string(3 + 2 * kFields) + " rows")));
        CompareRows(path,
                    Join({StateBlock(atStart),
                          {{Direction::Link, "", HostPort(), RowStatus::Connected}},
                          StateBlock(atStart),
                          {
                              {Direction::Rx, "01", "5", RowStatus::Ok},
                              {Direction::Link, "", "closed by the operator", RowStatus::Closed},
                          }}));
    }

    void defaultFileGoesUnderXdgDataHome() {
        const auto atStart = FieldTexts(*form);
        form->Recording().Toggle();
        QVERIFY(form->Recording().IsRecording());
        form->Recording().Toggle();
        QVERIFY(!form->Recording().IsRecording());
        form->Recording().Toggle(); // within the same second, most likely: a name of its own
        form->Recording().Toggle();
        const QDir sessions(dataHome + "/robot-station/sessions");
        const QStringList files = sessions.entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 2);
        const QRegularExpression name("^session-\\d{8}-\\d{6}(-2)?\\.csv$");
        for (const QString& f : files) {
            QVERIFY2(name.match(f).hasMatch(), qPrintable(f));
            QVERIFY(
                form->MemoReceive->toPlainText().contains(" to " + sessions.filePath(f) + "\n"));
            // Only the fields' state: nothing was connected.
            CompareRows(sessions.filePath(f).toStdString(), StateBlock(atStart));
        }
    }

    // file is relative to the test's directory, and empty selects the default file; dataHome, if
    // set, is the plain file to put in the data directory's place; named is the path the report
    // must quote.
    void unwritableFileIsReportedByName_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("named");
        QTest::newRow("missing directory") << "no/such/s.csv"
                                           << ""
                                           << "no/such/s.csv";
        // The default directory cannot be made below a plain file.
        QTest::newRow("default directory") << ""
                                           << "plain"
                                           << "plain/robot-station/sessions";
    }
    void unwritableFileIsReportedByName() {
        QFETCH(QString, file);
        QFETCH(QString, dataHome);
        QFETCH(QString, named);
        if (!dataHome.isEmpty()) {
            // Opening for writing creates the file, and it stays on disk when the object goes out
            // of scope. In the second row the default directory would be
            // plain/robot-station/sessions, which can't be created below a file.
            QFile plain(dir->filePath(dataHome));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            qputenv("XDG_DATA_HOME", plain.fileName().toUtf8());
        }
        const std::string path = file.isEmpty() ? std::string() : Path(file);
        form->Guard([&] { form->Recording().Start(path); });
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains("'" + dir->filePath(named) + "'"), qPrintable(reports[0]));
        QVERIFY(!form->Recording().IsRecording());
    }

    // A FIFO or a device is refused by name, from the command line and
    // from the menu, before anything waits on it or writes it.
    void specialFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("option"); // --record, else the menu's start
        for (const char* kind : {"fifo", "device"}) {
            // Two kinds by two ways of starting give four rows, such as "fifo, --record".
            QTest::addRow("%s, --record", kind) << kind << true;
            QTest::addRow("%s, menu", kind) << kind << false;
        }
    }
    void specialFilesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(bool, option);
        const QString path = dir->filePath(kind + ".csv");
        const std::string name = QFile::encodeName(path).toStdString();
        QVERIFY(kind == "fifo" ? MakeFifo(name) : MakeZeroDevice(name));
        if (option) {
            station::app::StationOptions options;
            options.recordFile = path;
            // Called without Guard, unlike the menu's way below: the start options must report the
            // failure themselves, and with the same text.
            form->ApplyStartOptions(options);
        } else {
            form->Guard([&] { form->Recording().Start(QFile::encodeName(path).toStdString()); });
        }
        QVERIFY(!form->Recording().IsRecording());
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains("'" + path + "': not a regular file"), qPrintable(reports[0]));
        // The refusal must also leave the node as it was, not replaced by a regular file.
        QVERIFY(kind == "fifo" ? IsStillFifo(name) : IsStillDevice(name));
    }

    // Ctrl+R starts and stops; the chord sends nothing to the robot.
    void ctrlRTogglesRecordingAndSendsNothing() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // A window's shortcuts work only while it is active.
        form->activateWindow();
        // With the link open, anything the chord sent by mistake would reach the robot and show up
        // in received().
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient(1));
        form->BtnForward->setFocus(); // where the drive keys act
        QAction* record = form->StationAction("record");
        QVERIFY(record->isEnabled());
        QTest::keyClick(form->BtnForward, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(form->Recording().IsRecording());
        QVERIFY(record->isChecked());
        QTest::keyClick(form->BtnForward, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(!form->Recording().IsRecording());
        QVERIFY(!record->isChecked());
        // That nothing arrives can't be waited for as an event, so a fixed time is given for stray
        // bytes to come in.
        QTest::qWait(100);
        QCOMPARE(Bytes(robot->received()), QByteArray());
        QCOMPARE(reports, QStringList());
    }

    // Ctrl+N while recording, in the main window or another station window:
    // a one-line note, timed when the chord was pressed (not when the typing
    // ended), becomes a note row as its UTF-8 bytes; cancelled, nothing; not
    // recording, the action is off. The chord sends nothing to the robot.
    void ctrlNWritesANoteRow() {
        const std::string path = Path("notes.csv");
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient(1));
        QTRY_VERIFY(form->LinkIsOpen());
        QAction* note = form->StationAction("note");
        QVERIFY(!note->isEnabled());
        form->Recording().Start(path);
        QVERIFY(note->isEnabled());
        const auto answer = [](const QString& text, bool accept) {
            QTimer::singleShot(300, [text, accept] {
                auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog != nullptr && dialog->objectName() == "NoteDialog");
                dialog->setTextValue(text);
                accept ? dialog->accept() : dialog->reject();
            });
        };
        form->BtnForward->setFocus(); // where the drive keys act
        answer(QStringLiteral("Kp 30, \"oscillates\"  振荡"), true);
        QTest::keyClick(form->BtnForward, Qt::Key_N, Qt::ControlModifier);
        answer(QStringLiteral("cancelled"), false);
        note->trigger();
        answer(QStringLiteral("   "), true); // blank: no note
        note->trigger();
        // From another station window too.
        form->Dashboard().Open();
        QWidget* dashboard = form->Dashboard().Window();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard));
        dashboard->activateWindow();
        QTRY_VERIFY(dashboard->isActiveWindow());
        answer(QStringLiteral("from the dashboard"), true);
        QTest::keyClick(dashboard, Qt::Key_N, Qt::ControlModifier);
        form->Recording().Stop();
        QVERIFY(!note->isEnabled());
        QTest::qWait(100);
        QCOMPARE(Bytes(robot->received()), QByteArray());
        QCOMPARE(reports, QStringList());

        const station::session::ReadResult r = station::session::ReadSessionFile(path);
        QVERIFY(r.Ok());
        std::vector<station::session::SessionRow> notes;
        for (const auto& row : r.rows)
            if (row.direction == Direction::Note)
                notes.push_back(row);
        QCOMPARE(notes.size(), std::size_t(2));
        QCOMPARE(Bytes(notes[1].value), Bytes("from the dashboard"s));
        QCOMPARE(Bytes(notes[0].value),
                 Bytes(QStringLiteral("Kp 30, \"oscillates\" 振荡").toUtf8().toStdString()));
        // Timed at the chord: well before the dialog's 0.3 s had passed.
        QVERIFY2(notes[0].time < r.rows.front().time + 250'000,
                 qPrintable(QString::number(notes[0].time)));

        // The note written since the dashboard opened (its feed starts
        // then) reached it through the tap, and its rows flag it.
        const std::vector<station::dashboard::Note>* flags = form->Dashboard().Source().NoteFlags();
        QVERIFY(flags != nullptr);
        QCOMPARE(flags->size(), std::size_t(1));
        QCOMPARE(Bytes(flags->front().text), Bytes(notes[1].value));
        auto* window = form->Dashboard().Window();
        QVERIFY(!window->Rows().isEmpty());
        QTRY_VERIFY(window->Plots()->NoteFlags(0).contains("from the dashboard"));
    }

    // The station menu's entry: checked while recording, also when the
    // recording is stopped from elsewhere, and unchecked when it cannot start.
    void stationMenuEntryShowsTheState() {
        QAction* record = form->StationAction("record");
        record->trigger();
        QVERIFY(form->Recording().IsRecording());
        QVERIFY(record->isChecked());
        // This bypasses the action, so the check mark has to follow the recording's state and not
        // just the clicks.
        form->Recording().Stop();
        QVERIFY(!record->isChecked());
        // Directories can't be created under /proc, not even by root, so the default file can't be
        // opened.
        qputenv("XDG_DATA_HOME", "/proc/no-such-place");
        // Triggering a checkable action checks it before its handler runs; after the failed start
        // the mark must be taken back.
        record->trigger();
        QCOMPARE(reports.size(), 1);
        QVERIFY(!form->Recording().IsRecording());
        QVERIFY(!record->isChecked());
    }

    // --record FILE records from start-up, the link's row included; a file
    // that cannot be written is reported and the station runs on.
    void recordOptionRecordsFromStartUp() {
        station::app::StationOptions options;
        options.recordFile = dir->filePath("start.csv");
        options.connect = true;
        form->ApplyStartOptions(options);
        const auto atStart = FieldTexts(*form); // the options filled the address fields
        QVERIFY(form->Recording().IsRecording());
        QTRY_VERIFY_WITH_TIMEOUT(form->LinkIsOpen(), 10000); // the connect comes once shown
        QTest::qWait(50);                                    // the state rows follow the connect
        form->Recording().Stop();
        CompareRows(Path("start.csv"),
                    Join({StateBlock(atStart),
                          {{Direction::Link, "", HostPort(), RowStatus::Connected}},
                          StateBlock(atStart)}));

        auto second = std::make_unique<TForm1>();
        options.recordFile = dir->filePath("none/start.csv");
        options.connect = false;
        second->ApplyStartOptions(options);
        QVERIFY(!second->Recording().IsRecording());
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(dir->filePath("none/start.csv")), qPrintable(reports[0]));
    }

    // Used only in the specified ways, the station writes no file.
    void withoutRecordingNoFileIsWritten() {
        form->show();
        form->BtnReconnect->click();
        QVERIFY(robot->waitForClient(1));
        robot->sendFrame("01/5");
        QTRY_COMPARE_WITH_TIMEOUT(form->Field("01")->text(), QString("5"), 10000);
        form->close();
        // A whole session with link, report and close has passed, and not even the data directory
        // was made.
        QVERIFY(!QFileInfo::exists(dataHome));
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_MAIN(TestSessionRecord)
#include "tst_session_record.moc"
