// Start-up time: from entering main() to the main window shown and exposed,
// with the CCD window created hidden, as the station starts. Run it in a
// fresh process each time; it prints "startup_ms <milliseconds>".
#include "ccd/unit2.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TForm1 form1;
    TForm2 form2;
    form1.Form2 = &form2;
    form1.show();
    if (!QTest::qWaitForWindowExposed(&form1))
        return 1;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("startup_ms %.2f\n", ms);
    return 0;
}
