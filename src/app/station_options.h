// The station's command line: one option per added start-up behaviour, all
// parsed here (QCommandLineParser, Qt Core only). With no option the station
// starts exactly as it always has.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace station::app {

struct StationOptions {
    std::optional<QString> host;        // --host H: the text of EditIP
    std::optional<QString> port;        // --port P: the text of EditPort (1-65535)
    bool connect = false;               // --connect: OpenLink once the window is shown
    bool autoReconnect = false;         // --auto-reconnect
    bool dashboard = false;             // --dashboard: open the dashboard window
    QStringList plotKeys;               // --plot 01,02,13: numbered fields to plot
    bool ccdHistory = false;            // --ccd-history: open the CCD history window
    bool sweep = false;                 // --sweep: open the frequency-response sweep window
    std::optional<QString> recordFile;  // --record FILE: record from start-up
    std::optional<QString> paramsFile;  // --params FILE: open / compare a set
    std::optional<QString> reviewFile;  // --review FILE [FILE2]: open a recording for review
    std::optional<QString> compareFile; // FILE2 after --review: a second run compared
    std::optional<int> livePort;        // --live-port N: the Foxglove endpoint (0: any free port)
    std::optional<QString> liveBind;    // --live-bind ADDR: its address instead of 127.0.0.1
    std::optional<QString> mqtt;        // --mqtt HOST[:PORT]: the MQTT bridge's broker
    std::optional<QString> mqttRobot;   // --mqtt-robot NAME: the robot's name in its topics
};

struct ParseOutcome {
    enum class Action { Run, Exit };
    Action action = Action::Run;
    int exitCode = 0;       // for Exit: 0 after --help / --version, 2 on an error
    QString output;         // for Exit: the text to print (stdout for 0, stderr for 2)
    StationOptions options; // for Run
};

// The program's version, as the build sets it.
QString Version();

// Parses the program's arguments (the first is the program's name). Qt's
// own options must have been taken out already (QApplication does that).
ParseOutcome ParseStationOptions(const QStringList& arguments);

// --help and --version answered before any window system is touched, so
// that they work without a display. nullopt when neither is asked for.
std::optional<ParseOutcome> EarlyOutcome(const QStringList& arguments);

} // namespace station::app
