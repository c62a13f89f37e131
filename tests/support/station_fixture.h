// The main window wired to a scripted loopback robot, with every error report
// captured instead of shown. A test class derives from it, calls
// setUpStation() from init() and tearDownStation() from cleanup().
//
// The helpers that return bool report whether what they waited for
// happened; the test asserts on that, so a failure points at its own line.
#pragma once

#include "frames.h"
#include "loopback_robot.h"
#include "ui/unit1.h"
#include "window_actions.h"

#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class DashboardWindow;
class QWidget;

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

    // Points the window at the robot and opens the link as OpenLink does:
    // true once the link is open and the robot has accepted it.
    bool connectRobot();
    // The same through the 重连 button (which also starts the poll timer).
    bool reconnectToRobot();

    // One poll tick, run as the timer runs it: inside the guard, so that
    // what the tick throws is reported, not thrown at the test.
    void tick();
    // The robot sends `payloads` as frames and then one more in field 10
    // with a mark of its own; the window ticks (unguarded, so that an error
    // fails the test) until field 10 shows that mark. True once the window
    // has taken them all, false after 10 s. Field 10 is the mark's: a test
    // that delivers does not use it.
    bool deliver(const QStringList& payloads);
    // Everything the robot has received, once a frame sent now as a marker
    // has arrived behind it (so that nothing still on its way is missed);
    // the marker itself is left out.
    QByteArray wire();

    // Shows the main window and makes it the active one: true once it is.
    bool showActive();

private:
    int marks_ = 0;
};

// The log's lines, in order (none for an empty log).
QStringList LogLines(const TForm1& form);

// The dashboard of `form`, opened on the first of `keys` with the others
// added to it, shown at `size`: nullptr unless every key was added and the
// window is exposed.
DashboardWindow* ShowDashboard(TForm1& form, const QStringList& keys, QSize size);
