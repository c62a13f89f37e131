// Ctrl+N in the review: a note at the cursor (or the view's middle) written
// into the recording shown, the file's bytes checked by hand and read back
// by the session reader, shown at once in the Notes tab and as a flag, and
// listed by a second opening of the file; and each case that must leave the
// file alone (recorded now, read-only, changed since it was opened, a last
// line cut off part way through a row) writes nothing and says why. The
// review is built on the stand-in station, offscreen.
#include "dashboard/plot_rows.h"
#include "review/recording.h"
#include "review/review_feature.h"
#include "review/review_window.h"
#include "review/review_window_notes.h"
#include "session/recorder.h"
#include "session/session_file.h"
#include "stand_in_station.h"

#include <QAction>
#include <QFile>
#include <QInputDialog>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

using namespace std::string_literals;
using Micros = station::session::Micros;

namespace {

const std::string kHeader = "time_s,direction,key,value,status\n";

// 4 s of pitch (02) at 20 a second, a slow swing with a little noise, and
// a note of the run itself.
std::string Run() {
    std::string text = kHeader + "0.000000,link,,127.0.0.1:8090,connected\n";
    std::uint32_t seed = 7;
    for (int i = 0; i < 80; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double v =
            3 * std::sin(i * 0.05) + (static_cast<double>(seed >> 8) / (1 << 24) - 0.5);
        std::string t;
        station::session::AppendTime(t, Micros(i) * 50'000);
        text += t + ",rx,02," + std::to_string(v).substr(0, 6) + ",ok\n";
        if (i == 30)
            text += "1.500000,note,,started,ok\n";
    }
    return text;
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList NotesShown(QTableWidget* t) {
    QStringList shown;
    for (int r = 0; r < t->rowCount(); ++r)
        shown << t->item(r, 0)->text() + " " + t->item(r, 1)->text();
    return shown;
}

} // namespace

class TestReviewNotes : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<StandInStation> stand;
    std::unique_ptr<station::review::ReviewFeature> review;

    void startStation() {
        review.reset();
        stand = std::make_unique<StandInStation>();
        review = std::make_unique<station::review::ReviewFeature>(stand->Context());
    }
    QString write(const QString& name, const std::string& bytes) {
        const QString path = dir->filePath(name);
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }
    ReviewWindow* open(const QString& path) {
        review->Open(path, {});
        ReviewWindow* w = review->Window();
        if (w != nullptr && !QTest::qWaitFor([w] { return !w->IsLoading(); }, 20000))
            return nullptr;
        return w;
    }
    // Ctrl+N in `w`, the note typed into its dialog and accepted.
    static bool typeNote(ReviewWindow* w, const QString& text) {
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            return false;
        QTest::keyClick(w, Qt::Key_N, Qt::ControlModifier);
        QInputDialog* dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (dialog = w->findChild<QInputDialog*>("ReviewNoteDialog")); }, 5000))
            return false;
        dialog->setTextValue(text);
        dialog->accept();
        return true;
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", dir->filePath("config").toUtf8());
        qputenv("XDG_CACHE_HOME", dir->filePath("cache").toUtf8());
        startStation();
    }
    void cleanup() {
        review.reset();
        stand.reset();
        dir.reset();
    }

    // The note's time: the cursor's, else the middle of the view. A file
    // whose last row lacks its line end gets one before the note.
    void noteGoesIntoTheFile_data() {
        QTest::addColumn<bool>("cursor");
        QTest::addColumn<bool>("lastLineEnd");
        QTest::addColumn<qint64>("t");
        QTest::addColumn<QString>("shownTime");
        QTest::newRow("at the cursor") << true << true << qint64(2'345'678) << "2.346";
        QTest::newRow("at the view's middle") << false << true << qint64(1'750'000) << "1.750";
        QTest::newRow("last row without its line end")
            << true << false << qint64(2'345'678) << "2.346";
    }
    void noteGoesIntoTheFile() {
        QFETCH(bool, cursor);
        QFETCH(bool, lastLineEnd);
        QFETCH(qint64, t);
        QFETCH(QString, shownTime);
        std::string run = Run();
        if (!lastLineEnd)
            run.pop_back();
        const QString path = write("run.csv", run);
        ReviewWindow* w = open(path);
        QVERIFY(w != nullptr);
        w->resize(1200, 700);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->PlottedKeys().contains("02") || w->PlotField("02", true));
        w->SetViewRange(1'000'000, 2'500'000);
        if (cursor)
            w->SetCursorTime(t);
        const QString typed = QStringLiteral(u"增益 0.15 太大 中文 \U0001F600");
        QVERIFY(typeNote(w, typed));

        // The file: what it held, a line end if its last lacked one, then
        // the row, by hand.
        const QByteArray expected =
            QByteArray::fromStdString(run) + (lastLineEnd ? "" : "\n") +
            QByteArray::fromStdString((t == 2'345'678 ? "2.345678"s : "1.750000"s) + ",note,,") +
            typed.toUtf8() + ",ok\n";
        QCOMPARE(ReadBytes(path), expected);
        const station::session::ReadResult back =
            station::session::ReadSessionFile(path.toStdString());
        QVERIFY(back.Ok() && back.warnings.empty());
        QCOMPARE(back.rows.back().direction, station::session::Direction::Note);
        QCOMPARE(back.rows.back().time, t);
        QCOMPARE(QString::fromStdString(back.rows.back().value), typed);

        // Shown at once: in the tab, by time, and as a flag on the rows.
        auto* table = w->findChild<QTableWidget*>("ReviewNotes");
        QVERIFY(table != nullptr);
        QCOMPARE(NotesShown(table), (QStringList{"1.500 started", shownTime + " " + typed}));
        QVERIFY2(w->StatusText().contains("Note written"), qPrintable(w->StatusText()));
        w->ReplotNow();
        QCOMPARE(w->Plots()->NoteFlags(0).size(), 2);
        QVERIFY(w->Plots()->NoteFlags(0).last().startsWith(QStringLiteral(u"增益")));

        // A second note goes after it: the file's stamp is the new one.
        QVERIFY(w->Notes().Add(3'000'000, "then Kd 2"));
        QVERIFY(ReadBytes(path).endsWith(expected.mid(expected.size() - 10) +
                                         "3.000000,note,,then Kd 2,ok\n"));

        // A second opening lists them.
        startStation();
        ReviewWindow* again = open(path);
        QVERIFY(again != nullptr);
        QCOMPARE(NotesShown(again->findChild<QTableWidget*>("ReviewNotes")),
                 (QStringList{"1.500 started", shownTime + " " + typed, "3.000 then Kd 2"}));
    }

    // Nothing is written and the status bar says why.
    void refusedNotesWriteNothing_data() {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("said");
        QTest::newRow("recorded now") << "recording"
                                      << "the station is writing now";
        QTest::newRow("read-only") << "read-only"
                                   << "read-only";
        QTest::newRow("grew since opened") << "grew"
                                           << "changed since it was opened";
        QTest::newRow("touched since opened") << "touched"
                                              << "changed since it was opened";
        QTest::newRow("last line cut in a row") << "cut"
                                                << "cut off part way through a row";
    }
    void refusedNotesWriteNothing() {
        QFETCH(QString, why);
        QFETCH(QString, said);
        const QString path = dir->filePath("run.csv");
        station::session::Recorder& recorder = stand->SessionRecorder();
        if (why == "recording") {
            recorder.Start(stand->Tap(), path.toStdString());
            QVERIFY(QTest::qWaitFor([&] { return ReadBytes(path).startsWith("time_s"); }, 5000));
        } else {
            write("run.csv", why == "cut" ? Run() + "4.000000,rx,02,1." : Run());
        }
        ReviewWindow* w = open(path);
        QVERIFY(w != nullptr);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto* table = w->findChild<QTableWidget*>("ReviewNotes");
        const int notesBefore = table->rowCount();
        if (why == "read-only")
            QVERIFY(::chmod(path.toLocal8Bit().constData(), 0444) == 0);
        if (why == "grew") {
            std::ofstream(path.toStdString(), std::ios::app) << "4.000000,rx,02,1,ok\n";
        }
        if (why == "touched") {
            struct stat st {};
            QVERIFY(::stat(path.toLocal8Bit().constData(), &st) == 0);
            const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 60, st.st_mtim.tv_nsec}};
            QVERIFY(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0) == 0);
        }
        const QByteArray before = ReadBytes(path);
        w->SetCursorTime(2'000'000);

        // Ctrl+N itself says so where it can; the write refuses the rest.
        QTest::keyClick(w, Qt::Key_N, Qt::ControlModifier);
        if (auto* dialog = w->findChild<QInputDialog*>("ReviewNoteDialog")) {
            dialog->setTextValue("Kp 30");
            dialog->accept();
        }
        QVERIFY(!w->Notes().Add(2'000'000, "Kp 30"));
        QVERIFY2(w->StatusText().contains(said), qPrintable(w->StatusText()));
        QCOMPARE(ReadBytes(path), before);
        QCOMPARE(table->rowCount(), notesBefore);
        if (why == "recording")
            recorder.Stop();
        ::chmod(path.toLocal8Bit().constData(), 0644);
    }

    // Ctrl+N in the review window is the review's own, not the station
    // menu's note on the live run.
    void ctrlNIsTheReviews() {
        ReviewWindow* w = open(write("run.csv", Run()));
        QVERIFY(w != nullptr);
        QAction* own = w->findChild<QAction*>("ActionReviewNote");
        QVERIFY(own != nullptr);
        QCOMPARE(own->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
        QVERIFY(w->actions().contains(own));
        QVERIFY(!w->actions().contains(stand->StationAction("note")));
    }
};

QTEST_MAIN(TestReviewNotes)
#include "tst_review_notes.moc"
