// The station program: creates the main window and the hidden CCD window, runs the
// message loop. Start-up errors are shown by the error display; the program
// then ends with exit code 0. The command line's options (none by default)
// are parsed first: --help and --version before any window system is
// touched, a bad option as a message on stderr and exit code 2. SIGTERM and
// SIGINT close the main window as its close box does, and the program ends
// with exit code 0.
#include "ui/run_station.h"
#include "app/station_options.h"
#include "app/termination_signals.h"
#include "ccd/unit2.h"
#include "qtext/translations.h"
#include "ui/error_display.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

int Finish(const station::app::ParseOutcome& outcome) {
    const QByteArray text = outcome.output.toLocal8Bit();
    std::fputs(text.constData(), outcome.exitCode == 0 ? stdout : stderr);
    return outcome.exitCode;
}

QStringList Arguments(int argc, char* argv[]) {
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

} // namespace

int station::ui::RunStation(int& argc, char* argv[]) {
    if (const auto early = station::app::EarlyOutcome(Arguments(argc, argv)))
        return Finish(*early);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("robot-station"));
    QApplication::setApplicationDisplayName(QStringLiteral("robot-station"));
    QApplication::setApplicationVersion(station::app::Version());
    // QApplication has taken its own options out of the arguments.
    const station::app::ParseOutcome parsed =
        station::app::ParseStationOptions(QApplication::arguments());
    if (parsed.action == station::app::ParseOutcome::Action::Exit)
        return Finish(parsed);
    // The added texts follow the system's locale; the specified ones stay.
    station::qtext::InstallTranslations(QLocale::system());
    // A termination signal closes the window as its close box does and ends
    // every event loop: the main one, a box's or a dialog's that is open,
    // and one that the code the signal interrupted opens afterwards (a
    // report that follows a dialog's end), which the repeating exit ends as
    // it starts. A signal during the start-up options (a box of theirs
    // open) ends the program before the window is shown.
    QPointer<TForm1> shown;
    bool terminating = false;
    QTimer ending;
    ending.setInterval(20);
    QObject::connect(&ending, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    try {
        const station::app::TerminationSignals termination([&](int) {
            if (!terminating && shown != nullptr)
                shown->close();
            terminating = true;
            QCoreApplication::exit(0);
            ending.start();
        });
        TForm1 form1;
        TForm2 form2;
        form1.Form2 = &form2;
        shown = &form1;
        form1.ApplyStartOptions(parsed.options);
        if (!terminating) {
            form1.show();
            QApplication::exec();
        }
    } catch (const std::exception& e) {
        ErrorDisplay::Show(ErrorDisplay::ReportText(&e));
    } catch (...) {
        ErrorDisplay::Show(ErrorDisplay::ReportText(nullptr));
    }
    return 0;
}
