#include "review/review_window_export.h"

#include "dashboard/field_label.h"
#include "dashboard/plot_rows.h"
#include "dashboard/wide_csv.h"
#include "files/regular_file.h"
#include "review/export_text.h"
#include "review/recording.h"
#include "review/review_window.h"
#include "session/session_path.h"
#include "settings/station_settings.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include <qcustomplot.h>

#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace station::review {

namespace {

constexpr char kFolderKey[] = "review/export-folder";

void RefuseNonRegular(const QString& path) {
    if (files::IsNonRegular(QFile::encodeName(path).toStdString()))
        throw std::runtime_error("Cannot write " + path.toStdString() +
                                 ": it is not a regular file");
}

void WriteWhole(const QString& path, const std::string& bytes, const char* what) {
    RefuseNonRegular(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != qint64(bytes.size()) ||
        !file.commit())
        throw std::runtime_error(std::string("Cannot write ") + what + " to " + path.toStdString() +
                                 ": " + file.errorString().toStdString());
}

// The strip above the plots: one line of the title, on white.
int StripHeight(const QFont& font) {
    return QFontMetrics(font).height() * 2;
}

void DrawStrip(QPainter& painter, const QFont& font, int width, const QString& title) {
    const int height = StripHeight(font);
    painter.fillRect(QRect(0, 0, width, height), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(QRect(8, 0, width - 16, height), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(title, Qt::ElideRight, width - 16));
}

} // namespace

ReviewExport::ReviewExport(ReviewWindow& window, const app::StationContext& station, QToolBar* bar)
    : window_(window), station_(station) {
    QAction* button = bar->addAction(tr("Export"));
    button->setObjectName(QStringLiteral("ActionReviewExport"));
    menu_ = new QMenu(&window);
    auto add = [&](const QString& text, const char* name, auto run) {
        QAction* action = menu_->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        QObject::connect(action, &QAction::triggered, &window,
                         [this, run] { station_.shell.Guard([&] { run(); }); });
    };
    add(tr("Plots as PNG…"), "ActionReviewExportPng", [this] {
        Choose(tr("Export the plots"), QStringLiteral(".png"), tr("PNG images (*.png)"),
               [](const ReviewExport& e, const QString& p) { e.Image(p); });
    });
    add(tr("Plots as SVG…"), "ActionReviewExportSvg", [this] {
        Choose(tr("Export the plots"), QStringLiteral(".svg"), tr("SVG images (*.svg)"),
               [](const ReviewExport& e, const QString& p) { e.Image(p); });
    });
    add(tr("Shown range as CSV…"), "ActionReviewExportCsv", [this] {
        Choose(tr("Export the shown range"), QStringLiteral(".csv"), tr("CSV files (*.csv)"),
               [](const ReviewExport& e, const QString& p) { e.Csv(p); });
    });
    menu_->addSeparator();
    add(tr("Responses as CSV…"), "ActionReviewExportResponses", [this] {
        Choose(tr("Export the Responses table"), QStringLiteral("-responses.csv"),
               tr("CSV files (*.csv)"), [](const ReviewExport& e, const QString& p) {
                   TableCsv(*e.window_.ResponsesTable(), p);
               });
    });
    add(tr("Differences A/B as CSV…"), "ActionReviewExportDifferences", [this] {
        Choose(tr("Export the differences"), QStringLiteral("-differences.csv"),
               tr("CSV files (*.csv)"), [](const ReviewExport& e, const QString& p) {
                   TableCsv(*e.window_.DifferencesTable(), p);
               });
    });
    add(tr("Copy the Responses table"), "ActionReviewCopyResponses",
        [this] { CopyTable(*window_.ResponsesTable()); });
    add(tr("Copy the differences A/B"), "ActionReviewCopyDifferences",
        [this] { CopyTable(*window_.DifferencesTable()); });
    menu_->addSeparator();
    button->setMenu(menu_);
    if (auto* tool = qobject_cast<QToolButton*>(bar->widgetForAction(button)))
        tool->setPopupMode(QToolButton::InstantPopup);
}

QString ReviewExport::Title() const {
    const Recording* a = window_.RecordingOf(Run::A);
    const Recording* b = window_.RecordingOf(Run::B);
    const std::string nameA = QFileInfo(window_.PathOf(Run::A)).fileName().toStdString();
    const std::string nameB =
        b != nullptr ? QFileInfo(window_.PathOf(Run::B)).fileName().toStdString() : std::string();
    std::vector<ParamDifference> differences;
    if (a != nullptr && b != nullptr) {
        // At the selected marker, else where the view begins; B's time is
        // A's less the shift that lays B on A.
        const auto selected = window_.Plots()->SelectedMarker();
        const dashboard::Micros ta = selected ? selected->t : window_.ViewLo();
        differences = ParamDifferences(*a, ta, *b, ta - window_.Shift());
    }
    return QString::fromStdString(ComparisonTitle(nameA, nameB, differences));
}

void ReviewExport::Image(const QString& path) const {
    RefuseNonRegular(path);
    QCustomPlot* plot = window_.Plots()->Plot();
    const int width = plot->width();
    const int height = plot->height();
    const QFont font = window_.font();
    const int strip = StripHeight(font);
    const QString title = Title();
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(QSize(width, height + strip));
        svg.setViewBox(QRect(0, 0, width, height + strip));
        svg.setTitle(title);
        QCPPainter painter;
        if (!painter.begin(&svg))
            throw std::runtime_error("Cannot write the plots to " + path.toStdString());
        DrawStrip(painter, font, width, title);
        painter.translate(0, strip);
        plot->toPainter(&painter, width, height);
        painter.end();
        if (!QFileInfo(path).isFile())
            throw std::runtime_error("Cannot write the plots to " + path.toStdString());
        return;
    }
    QImage image(width, height + strip, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        DrawStrip(painter, font, width, title);
        painter.drawPixmap(0, strip, plot->toPixmap(width, height));
    }
    if (!image.save(path, "PNG"))
        throw std::runtime_error("Cannot write the plots to " + path.toStdString());
}

void ReviewExport::Csv(const QString& path) const {
    std::vector<dashboard::CsvColumn> columns;
    const dashboard::Captions captions = station_.shell.EnglishCaptions()
                                             ? dashboard::Captions::English
                                             : dashboard::Captions::Chinese;
    for (const Run run : {Run::A, Run::B}) {
        const Recording* r = window_.RecordingOf(run);
        if (r == nullptr)
            continue;
        const char* prefix = run == Run::A ? "A:" : "B:";
        for (const QString& key : window_.PlottedKeys()) {
            const std::string k = key.toStdString();
            // B's range on its own axis (its times plus the shift are A's).
            const dashboard::Micros shift = run == Run::A ? 0 : window_.Shift();
            if (const dashboard::Series* s =
                    r->Window(k, window_.ViewLo() - shift, window_.ViewHi() - shift))
                columns.push_back({prefix + k, s, prefix + dashboard::FieldLabel(k, captions),
                                   run == Run::A ? 0 : window_.Shift()});
        }
    }
    text::WideCsvOptions options;
    options.fill = true;
    WriteWhole(path, dashboard::WideCsv(columns, window_.ViewLo(), window_.ViewHi(), options),
               "the shown range");
}

std::string ReviewExport::TableText(const QTableWidget& table, bool csv) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> heading;
    for (int c = 0; c < table.columnCount(); ++c) {
        const QTableWidgetItem* h = table.horizontalHeaderItem(c);
        heading.push_back(h != nullptr ? h->text().toStdString() : std::string());
    }
    rows.push_back(std::move(heading));
    for (int r = 0; r < table.rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            row.push_back(item != nullptr ? item->text().toStdString() : std::string());
        }
        rows.push_back(std::move(row));
    }
    return review::TableText(rows, csv ? TableFormat::Csv : TableFormat::Tsv);
}

void ReviewExport::TableCsv(const QTableWidget& table, const QString& path) {
    WriteWhole(path, TableText(table, true), "the table");
}

void ReviewExport::CopyTable(const QTableWidget& table) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(TableText(table, false)));
}

QString ReviewExport::Folder() const {
    const QString saved = station_.settings.Value(QLatin1String(kFolderKey), QString()).toString();
    if (!saved.isEmpty() && QDir(saved).exists())
        return saved;
    const QString sessions = QString::fromStdString(
        session::DefaultSessionDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")));
    return QDir(sessions).exists() ? sessions : QDir::homePath();
}

void ReviewExport::Choose(const QString& caption, const QString& suffix, const QString& filter,
                          void (*write)(const ReviewExport&, const QString&)) {
    const QString base = window_.PathOf(Run::A).isEmpty()
                             ? QStringLiteral("review")
                             : QFileInfo(window_.PathOf(Run::A)).completeBaseName();
    const QString path = QFileDialog::getSaveFileName(
        &window_, caption, Folder() + QLatin1Char('/') + base + suffix, filter);
    if (path.isEmpty())
        return;
    write(*this, path);
    station_.settings.Save(QLatin1String(kFolderKey), QFileInfo(path).absolutePath());
}

} // namespace station::review
