// The real main window connected to the real robot-sim binary on
// 127.0.0.1, as the --connect option connects it, for tests about the whole:
// a temporary config home, every error report captured instead of shown. A
// test class derives from it, calls startSim() and then connectStation() (or
// startStation()) from initTestCase() or a test, and tearDownSim() from
// cleanupTestCase().
#pragma once

#include "app/station_options.h"
#include "session/session_tap.h"
#include "sim_process.h"
#include "test_files.h"
#include "ui/unit1.h"

#include <QStringList>

#include <memory>

class SimStationFixture {
protected:
    ConfigHome config;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TForm1> form;
    // What the error display would have shown, in order.
    QStringList reports;

    // Makes the config home, captures the error reports and starts
    // robot-sim with `args`: false unless all of it came up.
    bool startSim(const QStringList& args = {});
    // Builds the main window unless the test already has (to subscribe to
    // its tap first, or to give it a CCD window), applies `options` aimed at
    // the simulator (its host and port, connect on) and shows the window.
    void startStation(station::app::StationOptions options = {});
    // startStation(), then true once the log reads exactly "connect success",
    // within 10 s (else the log is printed).
    bool connectStation(station::app::StationOptions options = {});
    // Lets the event loop run for `span` of the tap's clock: false when the
    // clock has not got that far within span and 10 s more.
    bool run(station::session::Micros span);
    // A full before-window of the robot at rest, then a click on 前进 as the
    // operator gives it (A2/14): the step a response is measured after.
    bool stepForwardFromRest();
    // The window, then the simulator, then the error sink.
    void tearDownSim();
};
