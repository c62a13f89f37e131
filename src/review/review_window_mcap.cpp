#include "review/review_window_mcap.h"

#include "app/station_context.h"
#include "app/station_options.h"
#include "mcap/mcap_export.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

#include <stdexcept>

namespace station::review {

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("ReviewWindow", text);
}

} // namespace

ReviewMcapExport::ReviewMcapExport(const app::StationContext& station, QWidget* window,
                                   QLabel* status)
    : station_(station), window_(window), status_(status) {}

ReviewMcapExport::~ReviewMcapExport() {
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

void ReviewMcapExport::Choose(const QString& recording) {
    if (recording.isEmpty()) {
        status_->setText(Tr("Export as MCAP: open a recording first."));
        return;
    }
    // Window-modal and without a nested event loop, as the open dialog.
    auto* dialog = new QFileDialog(window_, Tr("Export as MCAP"),
                                   QFileInfo(recording).path() + "/" +
                                       QFileInfo(recording).completeBaseName() + ".mcap",
                                   Tr("MCAP files (*.mcap);;All files (*)"));
    dialog->setObjectName(QStringLiteral("ReviewExportDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("mcap"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, recording](const QString& out) { Start(recording, out); });
    dialog->open();
}

void ReviewMcapExport::Start(const QString& recording, const QString& output) {
    if (Running()) {
        status_->setText(Tr("Export as MCAP: an export is under way."));
        return;
    }
    if (worker_.joinable())
        worker_.join();
    done_ = false;
    cancel_ = false;
    status_->setText(Tr("Exporting %1 …").arg(output));
    const std::string in = QFile::encodeName(recording).toStdString();
    const std::string out = QFile::encodeName(output).toStdString();
    const std::string name = QFileInfo(recording).fileName().toUtf8().toStdString();
    const std::string version = app::Version().toStdString();
    worker_ = std::thread([this, in, out, name, version, output] {
        mcap::ExportOptions options;
        options.force = true; // the save dialog asked
        options.stationVersion = version;
        options.cancel = &cancel_;
        mcap::ExportResult r = mcap::ExportSessionFile(in, out, name, options);
        QMetaObject::invokeMethod(
            this,
            [this, r = std::move(r), output] {
                done_ = true;
                using Status = mcap::ExportResult::Status;
                const bool ok = r.status == Status::Done;
                if (ok)
                    status_->setText(Tr("Exported %1 rows to %2%3")
                                         .arg(r.rows)
                                         .arg(output)
                                         .arg(r.cutOff.empty()
                                                  ? QString()
                                                  : QStringLiteral(" (%1)").arg(
                                                        QString::fromStdString(r.cutOff))));
                else
                    status_->setText(Tr("Export as MCAP failed."));
                if (!ok && r.status != Status::Cancelled) {
                    const std::string error = r.error;
                    station_.shell.Guard([&] { throw std::runtime_error(error); });
                }
                emit finished(ok);
            },
            Qt::QueuedConnection);
    });
}

} // namespace station::review
