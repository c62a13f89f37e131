#include "station_fixture.h"

#include "ui/error_display.h"

#include <QLineEdit>
#include <QPlainTextEdit>

void StationFixture::setUpStation() {
    robot = std::make_unique<LoopbackRobot>();
    form = std::make_unique<TForm1>();
    reports.clear();
    ErrorDisplay::SetSink([this](const QString& text) { reports << text; });
}

void StationFixture::tearDownStation() {
    ErrorDisplay::SetSink({});
    form.reset();
    robot.reset();
}

void StationFixture::pointAtRobot() {
    form->EditIP->setText("127.0.0.1");
    form->EditPort->setText(QString::number(robot->port()));
}

QStringList LogLines(const TForm1& form) {
    const QString text = form.MemoReceive->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}
