// The station's command line: arbitrary argument lists (NUL-separated
// input) through the parser. It must never crash, and every outcome must be
// one of the three it promises: run with options that hold only valid
// values, exit 0 with text, or exit 2 with a message.
#include "app/station_options.h"
#include "protocol/field_table.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringList args{QStringLiteral("robot-station")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& a : bytes.split('\0'))
        args << QString::fromUtf8(a);
    using station::app::ParseOutcome;
    const ParseOutcome outcome = station::app::ParseStationOptions(args);
    if (outcome.action == ParseOutcome::Action::Exit) {
        if ((outcome.exitCode != 0 && outcome.exitCode != 2) || outcome.output.isEmpty())
            std::abort();
    } else {
        const station::app::StationOptions& o = outcome.options;
        if (o.port) {
            bool ok = false;
            const int port = o.port->toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                std::abort();
        }
        for (const QString& key : o.plotKeys)
            if (station::protocol::FindField(key.toStdString()) == nullptr)
                std::abort();
    }
    if (const auto early = station::app::EarlyOutcome(args))
        if (early->exitCode != 0 || early->output.isEmpty())
            std::abort();
    return 0;
}
