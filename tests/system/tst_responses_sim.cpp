// The dashboard's Responses panel against the robot-sim binary: Forward
// from rest (A2/14) with the speed and the pitch plotted; once the marker's
// window has closed, selecting it shows a rise time and a steady-state
// error for the speed row, and the pitch row its own measures. The figures
// are printed (qInfo) so a run tells what the simulator did.
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/plot_rows.h"
#include "dashboard/responses_panel.h"
#include "sim_station.h"
#include "station_fixture.h"
#include "tuning/response_engine.h"
#include "ui/unit1.h"

#include <QPushButton>
#include <QTest>

#include <algorithm>

class TestResponsesSim : public QObject, SimStationFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(startSim());
        QVERIFY(connectStation());
    }
    void cleanupTestCase() {
        tearDownSim();
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
    }

    void forwardFromRestShowsARiseTime() {
        DashboardWindow* dash = ShowDashboard(*form, {"24", "02"}, QSize(1300, 760));
        QVERIFY(dash != nullptr);
        station::dashboard::ResponsesPanel* panel = dash->Responses();
        QVERIFY(stepForwardFromRest());
        // The window of 3 s, then the measures within a tenth of a second
        // (given a generous bound here: a loaded machine is no fault).
        const auto measured = [&] {
            return std::ranges::any_of(
                panel->Results(),
                [](const station::tuning::MarkerResult& r) { return r.payload == "A2/14"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(measured(), 15000);
        dash->SetPaused(true);
        dash->Redraw();
        for (int i = 0; i < 20; ++i) {
            const auto m = dash->Plots()->SelectedMarker();
            if (m && m->text == "A2/14")
                break;
            QVERIFY(dash->StepMarker(m ? 1 : -1));
        }
        QCOMPARE(QString::fromStdString(dash->Plots()->SelectedMarker()->text), QString("A2/14"));
        const QStringList speed = panel->MeasureLines("24");
        const QStringList pitch = panel->MeasureLines("02");
        qInfo().noquote() << "speed (24) after A2/14:\n  " + speed.join("\n  ");
        const auto line = [&](const QStringList& lines, const QString& label) {
            for (const QString& l : lines)
                if (l.startsWith(label + ": "))
                    return l.mid(label.size() + 2);
            return QString();
        };
        bool ok = false;
        const double rise = line(speed, "step: rise time 10-90 % (s)").toDouble(&ok);
        QVERIFY2(ok, qPrintable(speed.join('\n')));
        QVERIFY(rise > 0.05 && rise < 2.4);
        const double error = line(speed, "tracking: steady-state error").toDouble(&ok);
        QVERIFY2(ok, qPrintable(speed.join('\n')));
        // From rest to about the setpoint of 14: a fraction of the step.
        QVERIFY(std::fabs(error) < 7);
        // The pitch row is measured too (its mean at least).
        QVERIFY2(!line(pitch, "mean after").isEmpty(), qPrintable(pitch.join('\n')));
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        const QByteArray dir = qgetenv("DASHBOARD_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            QVERIFY(dash->grab().save(QString::fromLocal8Bit(dir) + "/responses_sim.png"));
    }
};

QTEST_MAIN(TestResponsesSim)
#include "tst_responses_sim.moc"
