// Entry point: creates the main window and the hidden CCD window, runs the
// message loop. Start-up errors are shown by the error display; the program
// always ends with exit code 0.
#include "ccd/unit2.h"
#include "ui/error_display.h"
#include "ui/unit1.h"

#include <QApplication>

#include <exception>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("robot-station"));
    QApplication::setApplicationDisplayName(QStringLiteral("robot-station"));
    try {
        TForm1 form1;
        TForm2 form2;
        form1.Form2 = &form2;
        form1.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        ErrorDisplay::Show(e.what());
    } catch (...) {
        ErrorDisplay::Show("");
    }
    return 0;
}
