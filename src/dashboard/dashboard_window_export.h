// The dashboard window's export: Export PNG… (the plots as drawn) and
// Export CSV… (the data in view, time_s and one column per field), with
// the CSV's layout in the button's menu (fill each gap with the field's
// last value; a comment line naming the fields). The folder last written
// to is remembered.
#pragma once

#include "app/station_context.h"
#include "dashboard/series.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

class QAction;
class QMainWindow;
class QToolBar;

namespace station::dashboard {

class Feed;
class PlotLayout;
class PlotRows;

class DashboardExport {
    Q_DECLARE_TR_FUNCTIONS(DashboardWindow)

public:
    // Appends the two export actions to `bar`. `layout` gives the fields
    // and their order; `view` the range in view when the CSV is written.
    DashboardExport(QMainWindow& window, const station::app::StationContext& station, Feed& feed,
                    PlotRows& plots, const PlotLayout& layout, QToolBar& bar);

    std::function<std::pair<Micros, Micros>()> view;

    // Both throw std::runtime_error naming the file.
    void Png(const QString& path);
    void Csv(const QString& path);
    QAction* FillAction() const { return fill_; }
    QAction* CaptionsAction() const { return captions_; }

    // The folder the file dialog starts in (from the settings).
    void SetFolder(const QString& folder) { folder_ = folder; }

private:
    void Choose(bool png);

    QMainWindow& window_;
    const station::app::StationContext station_;
    Feed& feed_;
    PlotRows& plots_;
    const PlotLayout& layout_;
    QAction* fill_ = nullptr;
    QAction* captions_ = nullptr;
    QString folder_;
};

} // namespace station::dashboard
