#include "dashboard/dashboard_window_export.h"

#include "app/station_context.h"
#include "dashboard/dashboard_feed.h"
#include "dashboard/dashboard_window_settings.h"
#include "dashboard/field_label.h"
#include "dashboard/plot_layout.h"
#include "dashboard/plot_rows.h"
#include "dashboard/wide_csv.h"
#include "files/regular_file.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QSaveFile>
#include <QToolBar>
#include <QToolButton>

#include <qcustomplot.h>

#include <stdexcept>
#include <vector>

namespace station::dashboard {

namespace {

// QSaveFile renames its temporary file over the name: over a FIFO or a
// device node that would replace the node, so only a regular file or a new
// name is written.
void RefuseNonRegular(const QString& path) {
    // encodeName turns the path into the bytes used for file names on this system, which is the
    // form the check needs.
    if (station::files::IsNonRegular(QFile::encodeName(path).toStdString()))
        throw std::runtime_error("Cannot write " + path.toStdString() + ": not a regular file");
}

} // namespace

DashboardExport::DashboardExport(QMainWindow& window, const station::app::StationContext& station,
                                 Feed& feed, PlotRows& plots, const PlotLayout& layout,
                                 QToolBar& bar)
    : window_(window), station_(station), feed_(feed), plots_(plots), layout_(layout) {
    QAction* png = bar.addAction(tr("Export PNG…"));
    png->setObjectName(QStringLiteral("ActionExportPng"));
    QObject::connect(png, &QAction::triggered, &window, [this] { Choose(true); });
    QAction* csv = bar.addAction(tr("Export CSV…"));
    csv->setObjectName(QStringLiteral("ActionExportCsv"));
    csv->setToolTip(tr("The data in view: time_s and one column per field"));
    QObject::connect(csv, &QAction::triggered, &window, [this] { Choose(false); });
    // How the CSV is laid out for a spreadsheet: gaps filled with each
    // field's last value, and a comment line naming the fields.
    auto* menu = new QMenu(&window);
    fill_ = menu->addAction(tr("Carry each field's last value forward"));
    fill_->setObjectName(QStringLiteral("ActionCsvFill"));
    fill_->setCheckable(true);
    captions_ = menu->addAction(tr("Name the fields in a comment line"));
    captions_->setObjectName(QStringLiteral("ActionCsvCaptions"));
    captions_->setCheckable(true);
    csv->setMenu(menu);
    if (auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(csv)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
}

void DashboardExport::Png(const QString& path) {
    RefuseNonRegular(path);
    // savePng returns only true or false, so the message can give no reason.
    if (!plots_.Plot()->savePng(path))
        throw std::runtime_error("Cannot write the plots to " + path.toStdString());
}

void DashboardExport::Csv(const QString& path) {
    RefuseNonRegular(path);
    std::vector<CsvColumn> columns;
    for (const std::string& key : layout_.Keys())
        if (const Series* s = feed_.Find(key))
            columns.push_back(
                {key, s,
                 FieldLabel(key, station_.shell.EnglishCaptions() ? Captions::English
                                                                  : Captions::Chinese)});
    station::text::WideCsvOptions options;
    options.fill = fill_->isChecked();
    options.captions = captions_->isChecked();
    const auto [lo, hi] = view ? view() : std::pair<Micros, Micros>{0, 0};
    const std::string csv = WideCsv(columns, lo, hi, options);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) != qint64(csv.size()) ||
        !file.commit())
        throw std::runtime_error("Cannot write the data in view to " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

void DashboardExport::Choose(bool png) {
    station_.shell.Guard([&] {
        const QString folder = folder_.isEmpty() ? QDir::homePath() : folder_;
        const QString path = QFileDialog::getSaveFileName(
            &window_, png ? tr("Export the plots") : tr("Export the data in view"),
            folder + (png ? QStringLiteral("/dashboard.png") : QStringLiteral("/dashboard.csv")),
            png ? tr("PNG images (*.png)") : tr("CSV files (*.csv)"));
        if (path.isEmpty())
            return;
        folder_ = QFileInfo(path).absolutePath();
        SaveDashboardValue(kFolderKey, folder_);
        if (png)
            Png(path);
        else
            Csv(path);
    });
}

} // namespace station::dashboard
