// The main window wired to a scripted loopback robot, with every error report
// captured instead of shown. A test class derives from it, calls
// setUpStation() from init() and tearDownStation() from cleanup().
#pragma once

#include "frames.h"
#include "loopback_robot.h"
#include "ui/unit1.h"

#include <QStringList>

#include <memory>

class StationFixture {
protected:
    std::unique_ptr<LoopbackRobot> robot;
    std::unique_ptr<TForm1> form;
    // What the error display would have shown, in order.
    QStringList reports;

    void setUpStation();
    void tearDownStation();
    // Points the address and port fields at the robot.
    void pointAtRobot();
};

// The log's lines, in order (none for an empty log).
QStringList LogLines(const TForm1& form);
