// The station against the simulated robot, both in this process: the robot
// serves 127.0.0.1 on an ephemeral port from a thread of its own, the station
// window runs offscreen on the test thread with its real poll timer.
#include "ccd/unit2.h"
#include "server.h"
#include "ui/error_display.h"
#include "ui/unit1.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <sstream>
#include <thread>

// Gives each test a fresh server, window and CCD form, so that no test starts from the state
// another left behind. The serving thread uses the server and the stop flag while the test thread
// drives the window; the flag is atomic because both threads touch it. The server therefore has to
// outlive the thread.
class TestEndToEnd : public QObject {
    Q_OBJECT

    std::ostringstream simLog;
    std::unique_ptr<robotsim::Server> server;
    std::atomic<bool> stop{false};
    std::thread serving;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> ccd;
    QStringList reports;

private slots:
    void init() {
        robotsim::ServerOptions options;
        options.port = 0;
        options.seed = 7;
        server = std::make_unique<robotsim::Server>(options, simLog);
        std::string error;
        // Listening starts here, before the thread does, so that the port is known when it is
        // written into the window and a connection can already be queued.
        QVERIFY2(server->Listen(error), error.c_str());
        // The previous cleanup() left the flag true, which would tell the new Run() to stop.
        stop = false;
        serving = std::thread([this] { server->Run(stop); });

        ErrorDisplay::SetSink([this](const QString& text) { reports << text; });
        form = std::make_unique<TForm1>();
        ccd = std::make_unique<TForm2>();
        form->Form2 = ccd.get();
        form->EditPort->setText(QString::number(server->Port()));
        // The log is compared right after the click, with no wait: the connection has to be made
        // within the click itself.
        form->BtnReconnect->click();
        QCOMPARE(form->MemoReceive->toPlainText(), QString("connect success"));
    }
    void cleanup() {
        // The window goes before the CCD form, because it holds a plain pointer to it.
        form.reset();
        ccd.reset();
        stop = true;
        // The flag has to be set before the join, or the join would wait for a Run() nobody has
        // told to stop. The server is destroyed only after its thread has ended.
        serving.join();
        server.reset();
        ErrorDisplay::SetSink({});
        // Compared last, so that errors reported while the window and the server go down count
        // too.
        QCOMPARE(reports, QStringList());
    }

    void telemetryAndParametersFillTheFields() {
        for (const char* key : {"00", "01", "02", "11", "15", "17", "81", "24", "71", "78"})
            QTRY_VERIFY2_WITH_TIMEOUT(!form->Field(key)->text().isEmpty(), key, 10000);
        // The parameters come once after connecting: the tuning the
        // simulated robot starts with, every field of it.
        const std::pair<const char*, double> defaults[] = {
            {"21", 0},      {"28", 0},  {"29", 1}, {"31", 40},  {"32", 0},    {"33", 3},
            {"34", 0},      {"35", 1},  {"36", 1}, {"41", 0.1}, {"42", 0.05}, {"43", 0},
            {"44", 0.7},    {"45", 1},  {"46", 1}, {"51", 1},   {"52", 5},    {"53", 0},
            {"54", 0.3},    {"55", 1},  {"56", 1}, {"61", 1.5}, {"62", 0},    {"63", 0},
            {"64", 0.5},    {"65", 1},  {"66", 1}, {"67", 40},  {"68", 120},  {"69", 400},
            {"91", 115200}, {"92", 50}, {"93", 1}, {"94", 10},  {"95", 4},    {"96", 3},
            {"97", 1}};
        // The parameters get no wait of their own; they rely on the loop above having waited for
        // telemetry.
        for (const auto& [key, value] : defaults) {
            bool isNumber = false;
            const double shown = form->Field(key)->text().toDouble(&isNumber);
            QVERIFY2(isNumber, qPrintable(QString("%1: '%2'").arg(key, form->Field(key)->text())));
            // qFuzzyCompare() is relative and does not work against zero, so both sides are
            // shifted by one: an expected 0 shown as 0 compares 1 with 1, and 0.05 compares 1.05
            // with 1.05.
            if (!qFuzzyCompare(1 + shown, 1 + value))
                QFAIL(qPrintable(
                    QString("field %1 shows %2, not %3").arg(key).arg(shown).arg(value)));
        }
        QCOMPARE(form->Field("81")->text(), QString("0"));
    }

    void stopZeroesTheSetpointsTheRobotReports() {
        form->EditSend->setText("A2/50");
        QTest::keyClick(form->EditSend, Qt::Key_Return);
        // Seeing 50 first proves that the robot took the setpoint, so the zero further down comes
        // from the stop and not from the starting state.
        QTRY_COMPARE_WITH_TIMEOUT(form->Field("22")->text(), QString("50"), 10000);
        form->BtnStop->click();
        QVERIFY(form->MemoReceive->toPlainText().endsWith("send: A0/0"));
        // Several telemetry cycles later the robot still reports zero.
        QTest::qWait(500);
        // Read after the wait, when fresh telemetry has had time to overwrite the field: a robot
        // still holding 50 would have put it back.
        QCOMPARE(form->Field("22")->text(), QString("0"));
        QCOMPARE(form->Field("23")->text(), QString("0"));
    }

    void tickedCcdBoxGivesThePanesAPicture() {
        // The pane has to be empty before the click, or a picture found later would not show that
        // ticking the box brought it.
        QVERIFY(!ccd->ImageOrigin->hasPicture());
        form->CheckBoxCCD->click();
        QVERIFY(form->CheckBoxCCD->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(ccd->ImageOrigin->hasPicture() && ccd->ImageBinary->hasPicture() &&
                                     ccd->ImageGlitch->hasPicture(),
                                 10000);
        // The raw curve leaves black pixels in the plot area.
        const QImage& raw = ccd->ImageOrigin->picture();
        int black = 0;
        // Covers 631 by 247 pixels, both ends included; more than 100 of these 155857 have to be
        // pure black.
        for (int x = 5; x <= 635; ++x)
            for (int y = 5; y <= 251; ++y)
                black += raw.pixel(x, y) == qRgb(0, 0, 0);
        QVERIFY(black > 100);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e_sim.moc"
