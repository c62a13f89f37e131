// The dashboard against the simulated robot binary: three fields plotted
// from --plot, the station connected as --connect does, a tuning frame sent.
// Every row shows its trace, the marker is drawn, the alarm stays away (the
// robot balances). With DASHBOARD_SCREENSHOT=<file.png> the test saves the
// window as it looked (run it under Xvfb with QT_QPA_PLATFORM=xcb to see the
// real thing).
#include "app/station_options.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "sim_station.h"
#include "ui/unit1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <qcustomplot.h>

class TestDashboardSim : public QObject, SimStationFixture {
    Q_OBJECT

    // Pixels of `colour` inside `area` of `image`.
    static int Count(const QImage& image, const QRect& area, QColor colour) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    }

private slots:
    void initTestCase() { QVERIFY(startSim()); }
    void cleanupTestCase() { tearDownSim(); }

    void threeFieldsStreaming() {
        const QString port = QString::number(sim->port());
        station::app::StationOptions options;
        options.plotKeys = {"02", "11", "24"};
        startStation(options);
        DashboardWindow* dash = form->Dashboard().Window();
        QVERIFY(dash != nullptr);
        QTRY_VERIFY(dash->isVisible());
        QTRY_COMPARE(form->MemoReceive->toPlainText(), QString("connect success"));
        // Two seconds of telemetry, a tuning frame, then another second.
        QTest::qWait(2000);
        form->Field("31")->setText("40");
        QTest::keyClick(form->Field("31"), Qt::Key_Return);
        QTest::qWait(1000);
        dash->SetViewSeconds(5);
        QVERIFY(dash->Redraw());
        QCOMPARE(dash->Rows(), (QStringList{"02", "11", "24"}));
        for (int row = 0; row < 3; ++row) {
            QVERIFY2(dash->PlottedPoints(row) > 40, qPrintable(QString::number(row)));
            QVERIFY2(dash->MarkerLinesDrawn(row) == 1, qPrintable(QString::number(row)));
            // Caption, key and the latest value.
            const QString text = dash->RowTexts(row).at(0);
            QVERIFY2(QRegularExpression("^\\d\\d \\S+   -?\\d").match(text).hasMatch(),
                     qPrintable(text));
        }
        QCOMPARE(dash->MarkersInView(), QStringList{"B1/40"});
        QVERIFY(!dash->AlarmShown());
        QVERIFY2(dash->LinkStatusText().startsWith("connected to 127.0.0.1:" + port),
                 qPrintable(dash->LinkStatusText()));

        // Each row's trace is drawn inside its own row.
        QCustomPlot* plot = dash->Plot();
        const QImage image = plot->toPixmap().toImage();
        for (int row = 0; row < 3; ++row) {
            const QRect area = plot->axisRects().at(row)->rect();
            const QColor colour = plot->graph(row)->pen().color();
            QVERIFY2(Count(image, area, colour) > 50, qPrintable(QString::number(row)));
            for (int other = 0; other < 3; ++other)
                if (other != row)
                    QCOMPARE(Count(image, plot->axisRects().at(other)->rect(), colour), 0);
        }
        if (const QByteArray path = qgetenv("DASHBOARD_SCREENSHOT"); !path.isEmpty())
            QVERIFY(dash->grab().save(QString::fromLocal8Bit(path)));
        QCOMPARE(reports, QStringList());
    }
};

QTEST_MAIN(TestDashboardSim)
#include "tst_dashboard_sim.moc"
