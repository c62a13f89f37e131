// A station that records from start-up, for the tests that end it from
// outside: offscreen, it starts recording to FILE, connects to
// 127.0.0.1:PORT, prints "recording" on stdout and runs until it is ended.
//   recording_station FILE PORT
#include "ui/unit1.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3)
        return 1;
    TForm1 form;
    form.EditIP->setText(QStringLiteral("127.0.0.1"));
    form.EditPort->setText(QString::fromLocal8Bit(argv[2]));
    form.StartRecording(argv[1]);
    form.OpenLink();
    if (!form.LinkIsOpen())
        return 2;
    std::puts("recording");
    std::fflush(stdout);
    return QApplication::exec();
}
