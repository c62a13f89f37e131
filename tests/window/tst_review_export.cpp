// The review's exports, read back as their readers would: the picture under
// its title strip (PNG pixels, SVG markup), the shown range of both runs on
// A's axis as CSV, and the tables as CSV and as tab-separated clipboard text.
#include "dashboard/plot_rows.h"
#include "review/review_feature.h"
#include "review/review_window.h"
#include "review/review_window_export.h"
#include "stand_in_station.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Field 02 at 100 Hz over `seconds`: 0, then `level` from the frame
// `payload` at `at` on; field 31 in effect from the start as `gain`.
std::string StepRun(double at, const std::string& payload, double level, double seconds,
                    const std::string& gain) {
    std::string text = "time_s,direction,key,value,status\n0.000000,state,31," + gain + ",ok\n";
    char line[96];
    bool sent = false;
    for (int i = 0; i <= int(seconds * 100); ++i) {
        const double t = i / 100.0;
        if (!sent && t >= at) {
            std::snprintf(line, sizeof line, "%.6f,tx,%s,%s,ok\n", at, payload.substr(0, 2).c_str(),
                          payload.substr(3).c_str());
            text += line;
            sent = true;
        }
        std::snprintf(line, sizeof line, "%.6f,rx,02,%g,ok\n", t, t >= at ? level : 0.0);
        text += line;
    }
    return text;
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestReviewExport : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<StandInStation> stand;
    std::unique_ptr<station::review::ReviewFeature> review;
    ReviewWindow* w = nullptr;

    QString write(const QString& name, const std::string& bytes) {
        const QString path = dir->filePath(name);
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }

private slots:
    void init() {
        stand = std::make_unique<StandInStation>();
        review = std::make_unique<station::review::ReviewFeature>(stand->Context());
        dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CACHE_HOME", dir->filePath("cache").toUtf8()); // the indexes
        // A: gain 25, a step to 1 at 2 s; B: gain 40, a step to 2 at 3 s.
        const QString a = write("gain25.csv", StepRun(2.0, "A1/1", 1, 5, "25"));
        const QString b = write("gain40.csv", StepRun(3.0, "A1/1", 2, 6, "40"));
        review->Open(a, b);
        w = review->Window();
        QVERIFY(w != nullptr);
        QVERIFY(QTest::qWaitFor([this] { return !w->IsLoading(); }, 20000));
        QVERIFY(w->RecordingOf(ReviewWindow::Run::B) != nullptr);
        w->SetAlignment(ReviewWindow::Alignment::Markers);
        QVERIFY(w->SelectMarker(0));
        QVERIFY(w->SetMarkerB(0));
        QCOMPARE(w->Shift(), qint64(-1'000'000)); // B's step onto A's
        w->resize(1200, 700);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->Redraw();
    }
    void cleanup() {
        w = nullptr;
        review.reset();
        stand.reset();
        dir.reset();
    }

    void titleNamesTheRunsAndTheGainsApart() {
        QCOMPARE(w->Export().Title(), QString("A: gain25.csv · B: gain40.csv — B1 25 / 40"));
    }

    void pngIsThePlotsUnderTheTitle() {
        const QString path = dir->filePath("plots.png");
        w->Export().Image(path);
        QImage image(path);
        QVERIFY(!image.isNull());
        QCustomPlot* plot = w->Plots()->Plot();
        const int strip = image.height() - plot->height();
        QCOMPARE(image.width(), plot->width());
        QVERIFY2(strip > 0 && strip < 80, qPrintable(QString::number(strip)));
        // The strip holds the title's dark text on white; below it, the
        // plots exactly as they draw.
        int dark = 0;
        for (int y = 0; y < strip; ++y)
            for (int x = 0; x < image.width() / 2; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        QVERIFY(dark > 50);
        const QImage drawn = plot->toPixmap(plot->width(), plot->height()).toImage();
        QCOMPARE(image.copy(0, strip, plot->width(), plot->height())
                     .convertToFormat(QImage::Format_RGB32),
                 drawn.convertToFormat(QImage::Format_RGB32));
    }

    void svgIsVectorWithTheTitle() {
        const QString path = dir->filePath("plots.svg");
        w->Export().Image(path);
        const QByteArray svg = Read(path);
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains("<title>A: gain25.csv · B: gain40.csv — B1 25 / 40</title>"));
        // The curves as paths, not a picture of them.
        QVERIFY(svg.count("<polyline") + svg.count("<path") > 10);
        QVERIFY(!svg.contains("<image"));
    }

    void csvIsTheShownRangeOfBothRuns() {
        w->SetViewRange(1'980'000, 2'010'000);
        const QString path = dir->filePath("range.csv");
        w->Export().Csv(path);
        // B's samples at 2.98..3.01 s land on A's 1.98..2.01 s; A stepped to
        // 1 at 2 s and B (shifted) to 2 there.
        QCOMPARE(Read(path), QByteArray("time_s,A:02,B:02\n"
                                        "1.980000,0,0\n"
                                        "1.990000,0,0\n"
                                        "2.000000,1,2\n"
                                        "2.010000,1,2\n"));
    }

    void tablesWholeAsCsvAndOnTheClipboard() {
        QTableWidget* differences = w->DifferencesTable();
        QVERIFY(differences->rowCount() >= 1);
        const QString path = dir->filePath("differences.csv");
        station::review::ReviewExport::TableCsv(*differences, path);
        const QList<QByteArray> lines = Read(path).split('\n');
        QCOMPARE(lines.size(), differences->rowCount() + 2); // heading, rows, the last end
        QVERIFY(lines[1].startsWith("31,B1,"));
        QVERIFY(lines[1].endsWith(",25,40"));
        station::review::ReviewExport::CopyTable(*differences);
        const QStringList copied = QGuiApplication::clipboard()->text().split('\n');
        QCOMPARE(copied[1].split('\t').size(), differences->columnCount());
        QCOMPARE(copied[1].split('\t').first(), QString("31"));
        QCOMPARE(copied[1].split('\t').last(), QString("40"));
        // Every cell of the Responses table, not the one selected.
        QTableWidget* responses = w->ResponsesTable();
        station::review::ReviewExport::CopyTable(*responses);
        QCOMPARE(QGuiApplication::clipboard()->text().count('\n'), responses->rowCount() + 1);
    }
};

QTEST_MAIN(TestReviewExport)
#include "tst_review_export.moc"
