// The parameter sets' state on the main window (TForm1::params_): the
// robot's own set and its latest reports, subscribed to the session tap for
// the window's lifetime, and the comparison window once it has been opened.
#pragma once

#include "params/robot_set.h"

class ParamsWindow;

namespace station::params {

struct FormState {
    RobotSet robot;
    // The robot's latest reports, shown beside the fields in the window.
    LatestReports latest;
    // Created on first use, a child of the main window (which deletes it);
    // closing it only hides it.
    ParamsWindow* window = nullptr;
};

} // namespace station::params
