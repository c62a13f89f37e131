// Recording and replay as a whole, with the real robot-sim: a recording
// station killed hard leaves a file that reads, holding all but its last
// moments; and a session recorded against the simulated robot, replayed by
// robot-sim into a second station, leaves that station's fields exactly as
// the first one's were when the recording stopped.
#include "recording/recording_feature.h"
#include "session/session_file.h"
#include "session/session_tap.h"
#include "sim_process.h"
#include "ui/error_display.h"
#include "ui/unit1.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Counts the lines a station takes from the link.
struct LineCounter : station::session::TapSubscriber {
    std::size_t lines = 0;
    void OnTapEvent(const station::session::TapEvent& e) override {
        using K = station::session::TapEvent::Kind;
        lines += e.kind == K::Received || e.kind == K::Rejected;
    }
};

QStringList FieldTexts(const TForm1& form) {
    QStringList texts;
    for (const QLineEdit* f : form.Fields())
        texts << f->objectName() + "=" + f->text();
    return texts;
}

std::size_t RxRows(const station::session::ReadResult& r) {
    return std::size_t(std::count_if(r.rows.begin(), r.rows.end(), [](const auto& row) {
        return row.direction == station::session::Direction::Rx;
    }));
}

} // namespace

class TestSessionWhole : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // The real station, recording from start-up and connected by its
    // command line, killed hard.
    void hardKillLeavesAReadableFile() {
        SimProcess sim({"--seed", "3"});
        QVERIFY(sim.port() != 0);
        const QString path = dir.filePath("killed.csv");
        QProcess station;
        station.setProcessChannelMode(QProcess::ForwardedChannels);
        station.start(QStringLiteral(ROBOT_STATION_BIN),
                      {"--port", QString::number(sim.port()), "--connect", "--record", path});
        QVERIFY(station.waitForStarted(10000));
        // The header is written when the recording starts.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 20000);
        QElapsedTimer recording;
        recording.start();
        // The simulated robot sends a cycle every 50 ms: let a few seconds
        // of them reach the file, while the station keeps recording.
        QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() > 3000 &&
                                     RxRows(station::session::ReadSessionFile(path.toStdString())) >
                                         100,
                                 30000);
        const double killedAt = double(recording.elapsed()) / 1000;
        ::kill(pid_t(station.processId()), SIGKILL);
        QVERIFY(station.waitForFinished(10000));
        QCOMPARE(station.exitStatus(), QProcess::CrashExit);

        const station::session::ReadResult r =
            station::session::ReadSessionFile(path.toStdString());
        QVERIFY2(r.Ok(), r.error->message.c_str());
        QVERIFY(r.warnings.size() <= 1); // at most a cut-off last line
        // The fields' state when it started, then the link's row.
        QCOMPARE(r.rows.front().direction, station::session::Direction::State);
        const auto link = std::find_if(r.rows.begin(), r.rows.end(), [](const auto& row) {
            return row.direction != station::session::Direction::State;
        });
        QVERIFY(link != r.rows.end());
        QCOMPARE(link->status, station::session::RowStatus::Connected);
        // Flushed at least once a second: the rows reach to about then
        // (generous: a loaded machine delays the writer and the kill).
        const double last = double(r.rows.back().time) / 1e6;
        QVERIFY2(last > killedAt - 2.5,
                 qPrintable(QString("last row %1 s, killed at %2 s").arg(last).arg(killedAt)));
    }

    void replayedSessionLeavesTheSameFields() {
        const std::string path = dir.filePath("recorded.csv").toStdString();
        QStringList recordedFields;
        {
            SimProcess sim({"--seed", "5"});
            QVERIFY(sim.port() != 0);
            TForm1 first;
            first.EditPort->setText(QString::number(sim.port()));
            first.Recording().Start(path);
            first.OpenLink();
            QVERIFY(first.LinkIsOpen());
            for (const char* key : {"00", "01", "11", "17", "81", "24", "71", "78", "31", "92"})
                QTRY_VERIFY2_WITH_TIMEOUT(!first.Field(key)->text().isEmpty(), key, 10000);
            first.EditSend->setText("A2/50"); // something sent, too
            QTest::keyClick(first.EditSend, Qt::Key_Return);
            QTest::qWait(500);
            // No tick runs between the stop and the snapshot.
            first.Recording().Stop();
            recordedFields = FieldTexts(first);
        }
        const station::session::ReadResult r = station::session::ReadSessionFile(path);
        QVERIFY(r.Ok());
        const std::size_t lines = RxRows(r);
        QVERIFY(lines > 100);

        SimProcess replay({"--replay", QString::fromStdString(path), "--speed", "max"});
        QVERIFY(replay.port() != 0);
        // The replay closes the link once it is through: the station says so.
        QStringList reports;
        ErrorDisplay::SetSink([&](const QString& text) { reports << text; });
        const auto restore = qScopeGuard([] { ErrorDisplay::SetSink({}); });
        TForm1 second;
        LineCounter counter;
        second.Tap().Subscribe(&counter);
        second.EditPort->setText(QString::number(replay.port()));
        second.OpenLink();
        QVERIFY(second.LinkIsOpen());
        QTRY_COMPARE_WITH_TIMEOUT(counter.lines, lines, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(reports, QStringList{"Connection Closed Gracefully."}, 10000);
        QCOMPARE(counter.lines, lines);
        second.Tap().Unsubscribe(&counter);
        QCOMPARE(FieldTexts(second), recordedFields);
    }
};

QTEST_MAIN(TestSessionWhole)
#include "tst_session_whole.moc"
