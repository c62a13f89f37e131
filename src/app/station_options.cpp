#include "app/station_options.h"

#include "protocol/field_table.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>

namespace station::app {

namespace {

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption host{"host", "Robot address to fill in (the IP field).", "H"};
    QCommandLineOption port{"port", "Robot port to fill in (the Port field), 1-65535.", "P"};
    QCommandLineOption connect{"connect", "Connect once the window is shown, as 重连R does."};
    QCommandLineOption autoReconnect{"auto-reconnect",
                                     "Reconnect after the link drops (0.5 s, doubling to 5 s)."};
    QCommandLineOption dashboard{"dashboard", "Open the dashboard (live plots)."};
    QCommandLineOption plot{"plot", "Plot these numbered fields, e.g. 01,02,13.", "KEYS"};
    QCommandLineOption ccdHistory{"ccd-history",
                                  "Open the CCD history (the line scans over time)."};
    QCommandLineOption sweep{"sweep", "Open the frequency-response sweep window."};
    QCommandLineOption record{"record", "Record the session to FILE from start-up.", "FILE"};
    QCommandLineOption params{"params", "Open a parameter set FILE to compare and send.", "FILE"};
    QCommandLineOption review{"review",
                              "Open the recording FILE for review; a FILE2 after it is "
                              "compared with it.",
                              "FILE"};

    QCommandLineOption livePort{"live-port",
                                "Serve live telemetry to Foxglove viewers on port N "
                                "(WebSocket, read-only).",
                                "N"};
    QCommandLineOption liveBind{
        "live-bind", "The address the live endpoint listens on (default 127.0.0.1).", "ADDR"};
    QCommandLineOption mqtt{"mqtt", "Publish live telemetry to the MQTT broker HOST[:PORT].",
                            "HOST[:PORT]"};
    QCommandLineOption mqttRobot{
        "mqtt-robot", "The robot's name in the MQTT topics (default its address).", "NAME"};

    Parser() {
        parser.setApplicationDescription(
            "Operator station for a two-wheeled self-balancing robot car.");
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({host, port, connect, autoReconnect, dashboard, plot, ccdHistory, sweep,
                           record, params, review, livePort, liveBind, mqtt, mqttRobot});
        parser.addPositionalArgument("FILE2", "With --review: a second recording to compare.",
                                     "[FILE2]");
    }
};

// A refusal starts from a fresh ParseOutcome, so options gathered before the error never leave
// with it.
ParseOutcome Error(const QString& message) {
    ParseOutcome out;
    out.action = ParseOutcome::Action::Exit;
    out.exitCode = 2;
    out.output = QStringLiteral("robot-station: ") + message +
                 QStringLiteral("\nTry 'robot-station --help' for the options.\n");
    return out;
}

ParseOutcome Done(const QString& text) {
    ParseOutcome out;
    out.action = ParseOutcome::Action::Exit;
    out.exitCode = 0;
    out.output = text;
    return out;
}

QString HelpText(Parser& p) {
    // helpText() names the running program; the station's name is fixed.
    QString text = p.parser.helpText();
    // Only the first line is replaced, and only when it has the expected start; any other text is
    // returned as Qt built it.
    const qsizetype end = text.indexOf('\n');
    if (text.startsWith(QStringLiteral("Usage: ")) && end > 0)
        text.replace(0, end, QStringLiteral("Usage: robot-station [options]"));
    return text;
}

} // namespace

QString Version() {
    return QStringLiteral(STATION_VERSION);
}

std::optional<ParseOutcome> EarlyOutcome(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--")) // what follows is no option
            break;
        if (a == QLatin1String("--version") || a == QLatin1String("-v"))
            return Done(QStringLiteral("robot-station ") + Version() + '\n');
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Parser p;
            return Done(HelpText(p));
        }
        // An option's value is not itself an option.
        if (a == QLatin1String("--host") || a == QLatin1String("--port") ||
            a == QLatin1String("--plot") || a == QLatin1String("--record") ||
            a == QLatin1String("--params") || a == QLatin1String("--review") ||
            a == QLatin1String("--live-port") || a == QLatin1String("--live-bind") ||
            a == QLatin1String("--mqtt") || a == QLatin1String("--mqtt-robot"))
            ++i;
    }
    return std::nullopt;
}

ParseOutcome ParseStationOptions(const QStringList& arguments) {
    Parser p;
    ParseOutcome out;
    if (!p.parser.parse(arguments))
        return Error(p.parser.errorText());
    if (p.parser.isSet(QStringLiteral("help")) || p.parser.isSet(QStringLiteral("help-all")))
        return Done(HelpText(p));
    if (p.parser.isSet(QStringLiteral("version")))
        return Done(QStringLiteral("robot-station ") + Version() + '\n');
    const QStringList positional = p.parser.positionalArguments();
    // With --review the first is the recording to compare; the surplus is
    // what comes after it.
    const qsizetype allowed = p.parser.isSet(p.review) ? 1 : 0;
    if (positional.size() > allowed)
        return Error(QStringLiteral("unexpected argument '%1'").arg(positional.at(allowed)));
    if (allowed == 1 && positional.size() == 1)
        out.options.compareFile = positional.constFirst();

    StationOptions& o = out.options;
    if (p.parser.isSet(p.host)) {
        o.host = p.parser.value(p.host);
        if (o.host->trimmed().isEmpty())
            return Error(QStringLiteral("--host needs an address"));
    }
    if (p.parser.isSet(p.port)) {
        const QString text = p.parser.value(p.port);
        bool ok = false;
        const int port = text.toInt(&ok, 10);
        if (!ok || port < 1 || port > 65535 || text.trimmed() != text)
            return Error(QStringLiteral("--port '%1' is not a port number (1-65535)").arg(text));
        o.port = text;
    }
    o.connect = p.parser.isSet(p.connect);
    o.autoReconnect = p.parser.isSet(p.autoReconnect);
    o.dashboard = p.parser.isSet(p.dashboard);
    o.ccdHistory = p.parser.isSet(p.ccdHistory);
    o.sweep = p.parser.isSet(p.sweep);
    if (p.parser.isSet(p.plot)) {
        for (const QString& values : p.parser.values(p.plot)) {
            const QStringList keys = values.split(',');
            // An empty key among others is a slip in the list, refused as
            // robot-session refuses one in --keys.
            const bool allEmpty = std::all_of(
                keys.begin(), keys.end(), [](const QString& k) { return k.trimmed().isEmpty(); });
            for (const QString& key : keys) {
                const QString k = key.trimmed();
                if (k.isEmpty()) {
                    if (allEmpty)
                        continue;
                    return Error(QStringLiteral("--plot: an empty key in '%1'").arg(values));
                }
                if (station::protocol::FindField(k.toStdString()) == nullptr)
                    return Error(QStringLiteral("--plot: '%1' is no numbered field").arg(k));
                if (!o.plotKeys.contains(k))
                    o.plotKeys << k;
            }
        }
        if (o.plotKeys.isEmpty())
            return Error(QStringLiteral("--plot needs field keys, e.g. 01,02,13"));
    }
    if (p.parser.isSet(p.record)) {
        o.recordFile = p.parser.value(p.record);
        if (o.recordFile->isEmpty())
            return Error(QStringLiteral("--record needs a file name"));
    }
    if (p.parser.isSet(p.review)) {
        o.reviewFile = p.parser.value(p.review);
        if (o.reviewFile->isEmpty())
            return Error(QStringLiteral("--review needs a file name"));
    }
    if (p.parser.isSet(p.params)) {
        o.paramsFile = p.parser.value(p.params);
        if (o.paramsFile->isEmpty())
            return Error(QStringLiteral("--params needs a file name"));
    }
    if (p.parser.isSet(p.livePort)) {
        const QString text = p.parser.value(p.livePort);
        bool ok = false;
        const int port = text.toInt(&ok, 10);
        if (!ok || port < 0 || port > 65535 || text.trimmed() != text)
            return Error(
                QStringLiteral("--live-port '%1' is not a port number (0-65535)").arg(text));
        o.livePort = port;
    }
    // An option's text, trimmed; false when it is set but empty.
    const auto text = [&](const QCommandLineOption& option, std::optional<QString>& into) {
        if (!p.parser.isSet(option))
            return true;
        into = p.parser.value(option).trimmed();
        return !into->isEmpty();
    };
    if (!text(p.liveBind, o.liveBind))
        return Error(QStringLiteral("--live-bind needs an address"));
    if (!text(p.mqtt, o.mqtt))
        return Error(QStringLiteral("--mqtt needs a broker, HOST[:PORT]"));
    if (!text(p.mqttRobot, o.mqttRobot))
        return Error(QStringLiteral("--mqtt-robot needs a name"));
    return out;
}

} // namespace station::app
