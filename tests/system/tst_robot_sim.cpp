// The station against the robot-sim executable, a process of its own on
// 127.0.0.1 with an ephemeral port and --verbose: what its line reader made
// of every line it received is on its stderr, and what it holds shows in
// the parameters it reports to the next connection. Here: values whose
// frames would end in a line feed for checksum, both ways.
#include "ui/error_display.h"
#include "ui/unit1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

struct FieldValue {
    const char* key;    // the field
    const char* typed;  // what the operator types (with the code, it sums to 0A)
    const char* sent;   // the payload the robot must receive
    const char* report; // what the robot reports back for the field; "" when it does not
};

// Every editable field, each with a value whose payload sums to 0x0A, worked
// out by hand. The robot clamps and rounds: flags are 0 or 1, E9 goes up to
// 4095, F6 up to 64.
constexpr FieldValue kHitting[] = {
    {"21", "36", "A1/36.0", "36"},
    {"22", "08", "A2/08.0", ""},
    {"23", "-0.1999", "A3/-0.19990", ""},
    {"28", "02", "A8/02.0", "1"},
    {"29", "01", "A9/01.0", "1"},
    {"31", "44", "B1/44.0", "44"},
    {"32", "-0.1999", "B2/-0.19990", "-0.1999"},
    {"33", "42", "B3/42.0", "42"},
    {"34", "0.00599", "B4/0.005990", "0.00599"},
    {"35", "-0.0799", "B5/-0.07990", "-0.0799"},
    {"36", "30", "B6/30.0", "30"},
    {"41", "0.00889", "C1/0.008890", "0.00889"},
    {"42", "60", "C2/60.0", "60"},
    {"43", "-8", "C3/-8.0", "-8"},
    {"44", "0.00499", "C4/0.004990", "0.00499"},
    {"45", "21", "C5/21.0", "21"},
    {"46", "20", "C6/20.0", "20"},
    {"51", "-9", "D1/-9.0", "-9"},
    {"52", "50", "D2/50.0", "50"},
    {"53", "40", "D3/40.0", "40"},
    {"54", "0.00399", "D4/0.003990", "0.00399"},
    {"55", "-5", "D5/-5.0", "-5"},
    {"56", "10", "D6/10.0", "10"},
    {"61", "41", "E1/41.0", "41"},
    {"62", "-7", "E2/-7.0", "-7"},
    {"63", "30", "E3/30.0", "30"},
    {"64", "0.00479", "E4/0.004790", "0.00479"},
    {"65", "01", "E5/01.0", "1"},
    {"66", "00", "E6/00.0", "0"},
    {"67", "-0.0299", "E7/-0.02990", "-0.0299"},
    {"68", "0.00088", "E8/0.000880", "0.00088"},
    {"69", "1000039", "E9/1000039.0", "4095"},
    {"91", "40", "F1/40.0", "40"},
    {"92", "30", "F2/30.0", "30"},
    {"93", "11", "F3/11.0", "11"},
    {"94", "10", "F4/10.0", "10"},
    {"95", "00", "F5/00.0", "0"},
    {"96", "1000059", "F6/1000059.0", "64"},
    {"97", "0.00079", "F7/0.000790", "1"},
};

// Values whose report frames (key, "/", value) sum to 0x0A: the robot sends
// them raw, cut by a line feed for checksum.
constexpr FieldValue kReportHitting[] = {
    {"67", "86", "E7/86", "86"},
    {"69", "57", "E9/57", "57"},
    {"92", "88", "F2/88", "88"},
    {"94", "77", "F4/77", "77"},
};

} // namespace

class TestRobotSim : public QObject {
    Q_OBJECT

    std::unique_ptr<QProcess> sim;
    QByteArray simLog; // its stderr so far
    std::unique_ptr<TForm1> form;
    QStringList reports;

    // The lines of the robot's stderr so far.
    QStringList simLines() {
        simLog += sim->readAllStandardError();
        return QString::fromLatin1(simLog).split('\n');
    }
    void typeAndEnter(const FieldValue& v) {
        QLineEdit* field = form->Field(v.key);
        field->setText(v.typed);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Reconnects, so that the robot reports every parameter again, and waits
    // for those of `values` to show.
    void expectReports(const FieldValue* begin, const FieldValue* end) {
        form->BtnReconnect->click();
        QVERIFY(form->LinkIsOpen());
        for (const FieldValue* v = begin; v != end; ++v)
            if (*v->report != '\0')
                QTRY_COMPARE_WITH_TIMEOUT(form->Field(v->key)->text(), QString(v->report), 10000);
    }

private slots:
    void init() {
        sim = std::make_unique<QProcess>();
        simLog.clear();
        sim->start(QStringLiteral(ROBOT_SIM_EXE),
                   {"--address", "127.0.0.1", "--port", "0", "--verbose", "--seed", "3"});
        QVERIFY2(sim->waitForStarted(10000), qPrintable(sim->errorString()));
        QByteArray banner;
        while (!banner.contains('\n') && sim->waitForReadyRead(10000))
            banner += sim->readAllStandardOutput();
        const QRegularExpressionMatch port =
            QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)").match(banner);
        QVERIFY2(port.hasMatch(), banner.constData());

        ErrorDisplay::SetSink([this](const QString& text) { reports << text; });
        reports.clear();
        form = std::make_unique<TForm1>();
        form->EditIP->setText("127.0.0.1");
        form->EditPort->setText(port.captured(1));
        form->BtnReconnect->click();
        QVERIFY(form->LinkIsOpen());
    }
    void cleanup() {
        form.reset();
        ErrorDisplay::SetSink({});
        sim->terminate();
        QVERIFY(sim->waitForFinished(10000));
        QCOMPARE(sim->exitCode(), 0);
        sim.reset();
        QCOMPARE(reports, QStringList());
    }

    // Enter in every editable field, each value one whose frame would end
    // in a line feed: the robot applies every one (its verbose line names
    // no reason to ignore it) and reports it back.
    void everyFieldReachesTheRobot() {
        for (const FieldValue& v : kHitting)
            typeAndEnter(v);
        for (const FieldValue& v : kHitting) {
            QVERIFY2(form->MemoReceive->toPlainText().contains(QString("send: ") + v.sent), v.sent);
            QTRY_VERIFY2_WITH_TIMEOUT(simLines().contains(QString("rx ") + v.sent), v.sent, 10000);
        }
        QVERIFY2(!simLines().join('\n').contains("(ignored"), simLog.constData());
        expectReports(std::begin(kHitting), std::end(kHitting));
    }

    // What the robot reports raw, cut at a line feed for checksum, reaches
    // the fields whole.
    void reportsEndingInALineFeedReachTheFields() {
        for (const FieldValue& v : kReportHitting)
            typeAndEnter(v);
        for (const FieldValue& v : kReportHitting)
            QTRY_VERIFY2_WITH_TIMEOUT(simLines().contains(QString("rx ") + v.sent), v.sent, 10000);
        expectReports(std::begin(kReportHitting), std::end(kReportHitting));
    }

    // Taps that cancel out, faster than the robot's reports catch up: each
    // step starts from the value the station sent last, not from a report
    // the robot built before it read that value, so the payloads alternate
    // and the robot ends where it began.
    void alternatingTapsCancelOut_data() {
        QTest::addColumn<int>("there");
        QTest::addColumn<int>("back");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("step");
        QTest::newRow("A and D") << int(Qt::Key_A) << int(Qt::Key_D) << "23"
                                 << "A3"
                                 << "30";
        QTest::newRow("W and S") << int(Qt::Key_W) << int(Qt::Key_S) << "22"
                                 << "A2"
                                 << "14";
    }
    void alternatingTapsCancelOut() {
        QFETCH(int, there);
        QFETCH(int, back);
        QFETCH(QString, field);
        QFETCH(QString, code);
        QFETCH(QString, step);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->BtnStop->setFocus();
        form->BtnStop->click();
        // The robot has settled at rest before the taps begin.
        QTRY_COMPARE_WITH_TIMEOUT(form->Field(field.toStdString())->text(), QString("0"), 5000);
        QTest::qWait(300);
        form->MemoReceive->clear();
        constexpr int kPairs = 6;
        QStringList expected;
        for (int i = 0; i < kPairs; ++i) {
            expected << code + "/" + step << code + "/0";
            QTest::keyClick(form->BtnStop, Qt::Key(there));
            QTest::qWait(40);
            QTest::keyClick(form->BtnStop, Qt::Key(back));
            QTest::qWait(40);
        }
        QStringList sent;
        for (const QString& line : form->MemoReceive->toPlainText().split('\n'))
            if (line.startsWith("send: " + code + "/"))
                sent << line.mid(6);
        QCOMPARE(sent, expected);
        // The robot read every tap, the last one last.
        const auto robotRead = [&] {
            QStringList read;
            for (const QString& line : simLines())
                if (line.startsWith("rx " + code + "/"))
                    read << line.mid(3);
            return read;
        };
        QTRY_COMPARE_WITH_TIMEOUT(robotRead().size(), expected.size(), 10000);
        QCOMPARE(robotRead(), expected);
        // Its reports, once they caught up, show it at rest.
        QTest::qWait(600);
        QCOMPARE(form->Field(field.toStdString())->text(), QString("0"));
    }
};

QTEST_MAIN(TestRobotSim)
#include "tst_robot_sim.moc"
