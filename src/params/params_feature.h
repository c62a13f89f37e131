// Parameter sets as a feature of the station: the fields' texts saved to a
// file, a set read from a file (or the robot's own set) compared with the
// fields in the parameter-set window. What a file holds and how two sets
// compare lives in params/param_file.h and params/param_set.h; the robot's
// own set is taken from the session tap for the feature's lifetime.
//
// Errors of what the operator asked for (a file that cannot be read or
// written, a set the file cannot keep, a file with no usable line) are
// thrown to the handler's guard: one message naming the file. A file's
// warnings go to the window's list.
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include "params/param_set.h"
#include "params/robot_set.h"

#include <QObject>
#include <QString>

class ParamsWindow;

namespace station::params {

class ParamsFeature : public QObject, public app::Feature {
public:
    explicit ParamsFeature(const app::StationContext& station);

    // --params opens the file for comparison once the station shows.
    void ApplyOptions(const app::StationOptions& options) override;
    ~ParamsFeature() override;

    // The station menu's actions; each asks for its file in a dialog.
    void SaveClick();      // Ctrl+S: save the fields' texts
    void OpenClick();      // Ctrl+O: open a set and compare it
    void RobotClick();     // compare with the robot's set
    void RobotSaveClick(); // save the robot's set
    // The same without a dialog (the command line, tests).
    void Save(const QString& path, bool robotSet);
    void Open(const QString& path);
    // The texts of all editable fields.
    ParamSet FieldParams() const;
    const RobotSet& Robot() const { return robot_; }
    // The comparison window, or nullptr before its first use.
    ParamsWindow* View() const { return window_; }

private:
    ParamsWindow& ShownWindow();

    const app::StationContext station_;
    RobotSet robot_;
    // The robot's latest reports, shown beside the fields in the window.
    LatestReports latest_;
    // Created on first use, a child of the main window (which deletes it);
    // closing it only hides it.
    ParamsWindow* window_ = nullptr;
};

} // namespace station::params
