#include "station_fixture.h"

#include "byte_strings.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "protocol/frame.h"
#include "ui/error_display.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>

void StationFixture::setUpStation() {
    robot = std::make_unique<LoopbackRobot>();
    form = std::make_unique<TForm1>();
    reports.clear();
    ErrorDisplay::SetSink([this](const QString& text) { reports << text; });
}

void StationFixture::tearDownStation() {
    ErrorDisplay::SetSink({});
    // The window goes while the robot it was linked to still exists.
    form.reset();
    robot.reset();
}

void StationFixture::pointAtRobot() {
    form->EditIP->setText("127.0.0.1");
    form->EditPort->setText(QString::number(robot->port()));
}

bool StationFixture::connectRobot() {
    pointAtRobot();
    form->OpenLink();
    return form->LinkIsOpen() && robot->waitForClient(1);
}

bool StationFixture::reconnectToRobot() {
    pointAtRobot();
    form->BtnReconnect->click();
    return form->LinkIsOpen() && robot->waitForClient(1);
}

void StationFixture::tick() {
    form->Guard([this] { form->TimerTimer(form->Timer); });
}

bool StationFixture::deliver(const QStringList& payloads) {
    // The counter makes the marks m1, m2 and so on, so the text an earlier call left in field 10
    // cannot end this wait early.
    const std::string mark = "m" + std::to_string(++marks_);
    std::string bytes;
    for (const QString& p : payloads)
        bytes += station::protocol::BuildFrame(p.toStdString());
    // The mark travels behind the payloads in the same send, so once field 10 shows it the frames
    // before it have been taken.
    robot->send(bytes + station::protocol::BuildFrame("10/" + mark));
    QDeadlineTimer deadline(10000);
    while (form->Field("10")->text() != QString::fromStdString(mark)) {
        if (deadline.hasExpired())
            return false;
        form->TimerTimer(form->Timer);
        QCoreApplication::processEvents();
    }
    return true;
}

QByteArray StationFixture::wire() {
    const std::string marker = station::protocol::BuildFrame("ZZ/end");
    form->SendFrame("ZZ/end", false);
    if (!robot->waitForReceived(marker))
        return "(marker never arrived)";
    const std::string all = robot->received();
    // Cuts the marker off by its length, which relies on it being the last thing received.
    return Bytes(all.substr(0, all.size() - marker.size()));
}

bool StationFixture::showActive() {
    return ShowActive(form.get());
}

QStringList LogLines(const TForm1& form) {
    const QString text = form.MemoReceive->toPlainText();
    // Splitting an empty text would give a list with one empty line, hence the case of its own.
    return text.isEmpty() ? QStringList() : text.split('\n');
}

DashboardWindow* ShowDashboard(TForm1& form, const QStringList& keys, QSize size) {
    if (keys.isEmpty())
        form.Dashboard().Open();
    else
        form.Dashboard().Open(keys.first().toStdString());
    DashboardWindow* dash = form.Dashboard().Window();
    if (dash == nullptr)
        return nullptr;
    // Starts at 1 because Open() has already taken the first key: for 02 and 11, only 11 is added
    // here. With no keys the loop does nothing.
    for (qsizetype i = 1; i < keys.size(); ++i)
        if (!dash->AddField(keys[i]))
            return nullptr;
    return ShowExposed(dash, size) ? dash : nullptr;
}
