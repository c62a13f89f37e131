#include "params/params_feature.h"

#include "app/station_context.h"
#include "app/station_options.h"
#include "files/regular_file.h"
#include "params/param_file.h"
#include "params/params_window.h"
#include "qtext/bytes_text.h"
#include "qtext/translations.h"
#include "session/session_tap.h"
#include "settings/station_settings.h"
#include "text/shown_text.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <stdexcept>
#include <string>

namespace station::params {

namespace {

constexpr const char* kFolderKey = "params/folder";
// The dialogs' filter, in the language of the added texts.
QString Filter() {
    return QCoreApplication::translate("ParamsFeature", "Parameter sets (*.params);;All files (*)");
}

// Texts for the error display, which shows Latin-1: a character of a file
// name beyond it shows as "?".
std::string Shown(const QString& path) {
    return qtext::ToBytes(QDir::toNativeSeparators(path));
}

// Does not return, so the code after a failed test may rely on that test having passed.
[[noreturn]] void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

// The empty test is needed beside exists(): QDir takes an empty path as the current directory,
// which would pass. A remembered folder that has since gone gives the home folder.
QString LastFolder() {
    const QString folder = station::settings::OpenSettings()->value(kFolderKey).toString();
    return folder.isEmpty() || !QDir(folder).exists() ? QDir::homePath() : folder;
}

// Only an operator's own choice in a dialog is remembered.
void RememberFolder(const QString& path) {
    station::settings::SaveSetting(QString::fromLatin1(kFolderKey), QFileInfo(path).absolutePath());
}

// Returns an empty string when the operator cancels, which the handlers take as nothing to do. The
// default suffix is added to a name typed without one.
QString AskForFile(QWidget* parent, bool save, const QString& title, const QString& name) {
    QFileDialog dialog(parent, title, LastFolder(), Filter());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("params"));
    if (!name.isEmpty())
        dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// Local time to the minute, so two saves within the same minute are offered the same name.
QString Stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
}

} // namespace

ParamsFeature::ParamsFeature(const app::StationContext& station) : station_(station) {
    robot_.Attach(station_.tap);
    latest_.Attach(station_.tap);
    const std::pair<const char*, void (ParamsFeature::*)()> actions[] = {
        {"params-save", &ParamsFeature::SaveClick},
        {"params-open", &ParamsFeature::OpenClick},
        {"params-robot", &ParamsFeature::RobotClick},
        {"params-robot-save", &ParamsFeature::RobotSaveClick},
    };
    for (const auto& [id, handler] : actions) {
        QAction* action = station_.shell.StationAction(id);
        connect(action, &QAction::triggered, this,
                [this, handler = handler] { station_.shell.Guard([&] { (this->*handler)(); }); });
        action->setEnabled(true);
    }
}

ParamsFeature::~ParamsFeature() = default;

// Creates the window at the first call and reuses it afterwards, so a new comparison replaces the
// one shown. show() does nothing for a window that is already open behind another, hence raise()
// and activateWindow(). The window keeps a reference to latest_, not a copy.
ParamsWindow& ParamsFeature::ShownWindow() {
    if (window_ == nullptr)
        window_ = new ParamsWindow(station_, latest_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return *window_;
}

void ParamsFeature::SaveClick() {
    const QString path =
        AskForFile(&station_.shell.MainWindow(), true,
                   QCoreApplication::translate("ParamsFeature", "Save the fields' parameter set"),
                   QStringLiteral("parameters-%1.params").arg(Stamp()));
    if (path.isEmpty())
        return;
    Save(path, false);
    RememberFolder(path);
}

void ParamsFeature::ApplyOptions(const app::StationOptions& options) {
    if (options.paramsFile)
        QTimer::singleShot(0, this, [this, path = *options.paramsFile] {
            station_.shell.Guard([&] { Open(path); });
        });
}

void ParamsFeature::OpenClick() {
    const QString path = AskForFile(
        &station_.shell.MainWindow(), false,
        QCoreApplication::translate("ParamsFeature", "Open a parameter set to compare"), QString());
    if (path.isEmpty())
        return;
    Open(path);
    RememberFolder(path);
}

void ParamsFeature::RobotClick() {
    if (robot_.Values().empty())
        Fail("There is no robot's set yet: it is the robot's first report of each parameter "
             "after a connect, and none has come");
    ShownWindow().Compare(
        robot_.Values(),
        QCoreApplication::translate("ParamsFeature",
                                    "The robot's set: its first report of each parameter since "
                                    "connecting to %1")
            .arg(qtext::FromBytes(robot_.Address())),
        QCoreApplication::translate("ParamsFeature", "The robot's set"), {});
}

void ParamsFeature::RobotSaveClick() {
    if (robot_.Values().empty())
        Fail("There is no robot's set to save yet: it is the robot's first report of each "
             "parameter after a connect, and none has come");
    const QString path =
        AskForFile(&station_.shell.MainWindow(), true,
                   QCoreApplication::translate("ParamsFeature", "Save the robot's parameter set"),
                   QStringLiteral("robot-set-%1.params").arg(Stamp()));
    if (path.isEmpty())
        return;
    Save(path, true);
    RememberFolder(path);
}

void ParamsFeature::Save(const QString& path, bool robotSet) {
    params::ParamFileHeader header;
    params::ParamSet set;
    header.savedAt = QDateTime::currentDateTime()
                         .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                         .toString(Qt::ISODate)
                         .toStdString();
    if (robotSet) {
        set = robot_.Values();
        header.what = "the robot's own set, its first report of each field after connecting";
        header.origin = "from the robot at " + station::text::Latin1ToUtf8(robot_.Address());
    } else {
        // An empty field holds nothing the operator set: it is left out, so
        // that opening the set later leaves that field alone.
        for (const auto& [key, text] : FieldParams())
            if (!text.empty())
                set.emplace(key, text);
        header.what = "the fields' texts";
        header.origin =
            station_.link.LinkIsOpen()
                ? "from the robot at " + station::text::Latin1ToUtf8(station_.link.LinkPeer())
                : "while not connected (address " + station_.link.AddressText().toStdString() +
                      ", port " + station_.link.PortText().toStdString() + ")";
    }
    if (set.empty())
        Fail("Cannot save the parameter set " + Shown(path) +
             (robotSet ? ": the robot has reported no parameter since the link opened"
                       : ": every parameter field is empty"));
    const params::ParamFileWrite out = params::WriteParamFile(set, header);
    if (!out.problems.empty())
        Fail("Cannot save the parameter set " + Shown(path) + ": " + out.problems.front() +
             (out.problems.size() > 1
                  ? " (and " + std::to_string(out.problems.size() - 1) + " more fields)"
                  : std::string()));
    // QSaveFile renames its temporary file over the name: over a FIFO or a
    // device node that would replace it, so only a regular file or a new
    // name is written.
    if (station::files::IsNonRegular(QFile::encodeName(path).toStdString()))
        Fail("Cannot write the parameter set " + Shown(path) + ": not a regular file");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(out.text.data(), static_cast<qint64>(out.text.size())) !=
            static_cast<qint64>(out.text.size()) ||
        !file.commit())
        Fail("Cannot write the parameter set " + Shown(path) + ": " +
             qtext::ToBytes(file.errorString()));
}

void ParamsFeature::Open(const QString& path) {
    // Opened without blocking, a regular file only: a FIFO would hold the
    // window thread in open() and take Stop away.
    const std::string name = QFile::encodeName(path).toStdString();
    station::files::OpenedFile opened = station::files::OpenRegularForReading(name);
    if (!opened.fd) // the error is "<name>: <why>"; the name is shown as the display can
        Fail("Cannot read the parameter set " + Shown(path) + opened.error.substr(name.size()));
    QFile file;
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        Fail("Cannot read the parameter set " + Shown(path) + ": " +
             qtext::ToBytes(file.errorString()));
    opened.fd.release();
    // One byte more than a set may have tells a file that is too large.
    const QByteArray bytes = file.read(static_cast<qint64>(params::kMaxFileBytes) + 1);
    if (file.error() != QFileDevice::NoError)
        Fail("Cannot read the parameter set " + Shown(path) + ": " +
             qtext::ToBytes(file.errorString()));
    const params::ParamFileRead read = params::ReadParamFile(
        std::string_view(bytes.constData(), std::size_t(bytes.size())), qtext::TranslateUtf8);
    QStringList warnings;
    for (const params::ParamWarning& w : read.warnings)
        warnings << QString::fromStdString(w.text);
    if (read.moreWarnings > 0)
        warnings << QCoreApplication::translate("ParamsFeature", "... and %1 more warnings")
                        .arg(read.moreWarnings);
    if (!read.error.empty())
        Fail(Shown(path) + " is no parameter set: " + read.error +
             (warnings.isEmpty() ? std::string() : " (" + qtext::ToBytes(warnings.first()) + ")"));
    QString source = QCoreApplication::translate("ParamsFeature", "File: %1 (%2 fields)")
                         .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()))
                         .arg(read.set.size());
    if (!warnings.isEmpty())
        source += QCoreApplication::translate("ParamsFeature",
                                              "; %1 lines skipped or replaced, listed below")
                      .arg(read.warnings.size() + read.moreWarnings);
    ShownWindow().Compare(read.set, source,
                          QCoreApplication::translate("ParamsFeature", "Text in the file"),
                          warnings);
}

ParamSet ParamsFeature::FieldParams() const {
    params::ParamSet set;
    for (const params::ParamField& f : params::EditableFields())
        set.emplace(f.key, station_.fields.FieldText(f.key).toStdString());
    return set;
}

} // namespace station::params
