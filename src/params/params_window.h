// The parameter-set window: the editable fields' current texts beside
// another set (a file's, or the robot's own), one row per field in key
// order. Rows that differ are marked and ticked (the motion setpoints 22 and
// 23 are marked only: sending them would set the robot moving). Fill sets
// the ticked fields' texts and sends nothing; Send enters each ticked field
// as the operator would, and is disabled while the link is closed. Nothing
// is sent in any other way. Esc sends Stop, as 停止G does.
//
// The current texts follow the fields live; the other side is what Compare
// was handed. A file's warnings are listed above the table. The last column
// shows the robot's latest report of each field, live, and marks a field
// whose text differs from it: a text typed but not entered looks applied in
// the field, and this shows what the robot runs.
#pragma once

#include "app/station_context.h"
#include "params/param_set.h"

#include <cstdint>

#include <QMainWindow>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;
namespace station::params {
class LatestReports;
}

class ParamsWindow : public QMainWindow {
    Q_OBJECT

public:
    // The table's columns.
    enum Column { kField, kKey, kCode, kCurrent, kOther, kRobot, kColumns };

    // `reports` outlives the window.
    ParamsWindow(const station::app::StationContext& context,
                 const station::params::LatestReports& reports);

    // Shows `other` beside the fields: `source` says where it comes from,
    // `heading` heads its column, `warnings` are the file's.
    void Compare(const station::params::ParamSet& other, const QString& source,
                 const QString& heading, const QStringList& warnings);

    // The other side's texts of the ticked rows.
    station::params::ParamSet Ticked() const;
    // Whether the row of `key` is marked as differing.
    bool IsMarked(std::string_view key) const;
    // Whether the row of `key` is marked as differing from the robot's
    // latest report (never while the robot has not reported the field).
    bool DiffersFromRobot(std::string_view key) const;

    // The buttons' handlers.
    void FillClick();
    void SendClick();

    QTableWidget* Table = nullptr;
    QListWidget* Warnings = nullptr;
    QLabel* Source = nullptr;
    QLabel* Summary = nullptr;
    QPushButton* BtnFill = nullptr;
    QPushButton* BtnSend = nullptr;
    QPushButton* BtnCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The window's parts, made once by the constructor: the fields' table,
    // the buttons below it; and the watches that keep the current texts and
    // captions as the main window's.
    QTableWidget* MakeTable(QWidget* central);
    QHBoxLayout* MakeButtons(QWidget* central);
    void FollowStation();

    QString Caption(const station::params::ParamField& field) const;
    int RowOf(std::string_view key) const;
    void ShowRow(int row);
    void UpdateState();
    // Takes in the robot's reports when they changed since last shown.
    void FollowReports();

    const station::app::StationContext station_;
    std::vector<station::params::ParamRow> rows_;
    station::params::ParamSet other_;
    const station::params::LatestReports& reports_;
    std::uint64_t reportsShown_ = 0;
    // Looks at the link while the window is shown: Send follows its state.
    QTimer* linkWatch_ = nullptr;
};
