/*
 * Runs a main window against the simulator process and waits on the window's log or its tap's
 * clock. startSim() has to succeed first, because startStation() takes the port from the process
 * it created. The waits keep the Qt event loop running, which lets the window work meanwhile.
 */
#include "sim_station.h"

#include "ui/error_display.h"

#include <QDebug>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

bool SimStationFixture::startSim(const QStringList& args) {
    if (!config.install())
        return false;
    ErrorDisplay::SetSink([this](const QString& text) { reports << text; });
    sim = std::make_unique<SimProcess>(args);
    return sim->port() != 0;
}

void SimStationFixture::startStation(station::app::StationOptions options) {
    if (!form)
        form = std::make_unique<TForm1>();
    options.host = "127.0.0.1";
    options.port = QString::number(sim->port());
    options.connect = true;
    form->ApplyStartOptions(options);
    form->show();
}

bool SimStationFixture::connectStation(station::app::StationOptions options) {
    startStation(std::move(options));
    const auto log = [this] { return form->MemoReceive->toPlainText(); };
    if (QTest::qWaitFor([&] { return log() == "connect success"; }, 10000))
        return true;
    qWarning().noquote() << "the log after 10 s:" << log();
    return false;
}

bool SimStationFixture::run(station::session::Micros span) {
    const station::session::Micros until = form->Tap().Now() + span;
    // The span is in microseconds and qWaitFor() takes milliseconds: 3'500'000 gives 3500 + 10000,
    // so at most 13.5 s of real time.
    return QTest::qWaitFor([&] { return form->Tap().Now() >= until; }, int(span / 1000) + 10000);
}

bool SimStationFixture::stepForwardFromRest() {
    if (!run(3'500'000))
        return false;
    QTest::mouseClick(form->BtnForward, Qt::LeftButton);
    return true;
}

void SimStationFixture::tearDownSim() {
    form.reset();
    sim.reset();
    ErrorDisplay::SetSink({});
}
