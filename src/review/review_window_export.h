// The review window's exports, so that comparing two runs needs no other
// program: the plots as shown (PNG or SVG) under a title strip naming the
// recordings and the parameters that differ; the shown range as CSV (run A's
// fields and run B's on A's axis, each value carried forward); and the
// Responses and Differences tables as CSV or, on the clipboard, as
// tab-separated text a spreadsheet takes whole. Files go where the operator
// last wrote one, first the sessions folder, named after run A's recording.
#pragma once

#include "app/station_context.h"

#include <QCoreApplication>
#include <QString>

#include <string>

class QMenu;
class QTableWidget;
class QToolBar;
class ReviewWindow;

namespace station::review {

class ReviewExport {
    Q_DECLARE_TR_FUNCTIONS(ReviewWindow)

public:
    // Adds the export button and its menu to `bar`.
    ReviewExport(ReviewWindow& window, const app::StationContext& station, QToolBar* bar);

    // The title of a picture: the recordings' names and what differs.
    QString Title() const;
    // The plots as shown, with the title strip; SVG for a path ending in
    // ".svg", PNG otherwise. Throws std::runtime_error naming the file.
    void Image(const QString& path) const;
    // The shown range as CSV: time_s, then "A:<key>" for each plotted field
    // of run A and "B:<key>" for run B's on A's axis, every value carried
    // forward. Throws std::runtime_error naming the file.
    void Csv(const QString& path) const;
    // A table, every cell with its heading row, as CSV to `path` (throws
    // naming the file) or as tab-separated text to the clipboard.
    static void TableCsv(const QTableWidget& table, const QString& path);
    static void CopyTable(const QTableWidget& table);
    static std::string TableText(const QTableWidget& table, bool csv);
    // The export button's menu, for the window's other exports.
    QMenu* Menu() const { return menu_; }

private:
    void Choose(const QString& caption, const QString& suffix, const QString& filter,
                void (*write)(const ReviewExport&, const QString&));
    QString Folder() const;

    ReviewWindow& window_;
    const app::StationContext station_;
    QMenu* menu_ = nullptr;
};

} // namespace station::review
