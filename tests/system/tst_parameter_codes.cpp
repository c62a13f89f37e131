// The simulated robot's parameter codes against the station's field table:
// what the station sends on Enter in a field is applied by the simulator to
// the parameter it reports in that same field. Each parameter is set on a
// fresh robot, and the values the robot reports to the next connection show
// which one changed.
#include "commands/command_core.h"
#include "parameters.h"
#include "protocol/field_table.h"
#include "protocol/frame.h"
#include "robot.h"
#include "session.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

Q_DECLARE_METATYPE(std::string)

namespace {

using Report = std::map<std::string, std::string>; // key -> value text

// The parameter values a robot reports to a station that connects now.
Report ParametersOnConnect(robotsim::Robot& robot) {
    const robotsim::Session session(robot);
    Report report;
    std::string_view bytes = session.Pending();
    for (std::size_t nl; (nl = bytes.find('\n')) != std::string_view::npos;) {
        const std::string message = station::protocol::DecodeFrame(bytes.substr(0, nl));
        if (message.size() >= 2)
            report[message.substr(0, 2)] = message.substr(2);
        bytes.remove_prefix(nl + 1);
    }
    return report;
}

double Number(const std::string& text) {
    bool ok = false;
    const double v = QString::fromStdString(text).trimmed().toDouble(&ok);
    return ok ? v : std::nan("");
}

} // namespace

class TestParameterCodes : public QObject {
    Q_OBJECT

private slots:
    // Every numbered field the operator can tune, apart from the two motion
    // setpoints, is a parameter of the robot.
    void everyTunableFieldIsAParameter() {
        robotsim::Robot robot(1);
        QStringList reported;
        for (const auto& [key, value] : ParametersOnConnect(robot))
            reported << QString::fromStdString(key);
        QStringList tunable;
        for (const station::protocol::FieldSpec& field : station::protocol::FieldTable())
            if (!field.readOnly && QString(field.key) != "22" && QString(field.key) != "23")
                tunable << field.key;
        tunable.sort();
        QCOMPARE(reported, tunable);
    }

    void eachParameterAnswersToItsFieldsCode_data() {
        QTest::addColumn<std::string>("key");
        QTest::addColumn<std::string>("value");
        robotsim::Robot robot(1);
        const Report start = ParametersOnConnect(robot);
        for (const robotsim::ParamInfo& p : robotsim::ParamTable()) {
            // A value the robot takes as it is: in range, whole where the
            // parameter is, and not the one it starts with. Its report must
            // not have a line feed for checksum: the robot sends frames raw,
            // and a line reader would cut that one.
            const double now = Number(start.at(p.key));
            std::string value;
            for (const double step : {1.0, -1.0, 0.25, -0.25, 2.0, -2.0}) {
                const double v = now + step;
                const std::string text = QString::number(v).toStdString();
                if (v >= p.min && v <= p.max &&
                    (p.kind == robotsim::ParamKind::Real || v == std::round(v)) &&
                    station::protocol::Checksum(std::string(p.key) + "/" + text) != '\n') {
                    value = text;
                    break;
                }
            }
            QVERIFY2(!value.empty(), p.key);
            QTest::addRow("field %s", p.key) << std::string(p.key) << value;
        }
    }
    void eachParameterAnswersToItsFieldsCode() {
        QFETCH(std::string, key);
        QFETCH(std::string, value);
        robotsim::Robot robot(1);
        const Report before = ParametersOnConnect(robot);
        const std::string payload = station::commands::ParameterPayload(key, value);
        QVERIFY2(!payload.empty(), "the station has no command code for this field");
        {
            robotsim::Session session(robot);
            session.Receive(station::protocol::BuildFrame(payload));
            QCOMPARE(session.Statistics().commands, std::uint64_t{1});
        }
        const Report after = ParametersOnConnect(robot);
        QCOMPARE(after.size(), before.size());
        for (const auto& [k, text] : after) {
            if (k == key)
                QCOMPARE(Number(text), Number(value));
            else
                QVERIFY2(text == before.at(k),
                         qPrintable(QString::fromStdString("field " + k + " changed to " + text)));
        }
    }
};

QTEST_APPLESS_MAIN(TestParameterCodes)
#include "tst_parameter_codes.moc"
