// Parameter sets on the main window: the fields' texts saved to a file, a
// set read from a file (or the robot's own set) compared with the fields in
// the parameter-set window, and a set filled into the fields or entered as
// the operator enters a value. What a file holds and how two sets compare
// lives in params/param_file.h and params/param_set.h.
//
// Errors of what the operator asked for (a file that cannot be read or
// written, a set the file cannot keep, a file with no usable line) are
// thrown to the handler's guard: one message naming the file. A file's
// warnings go to the window's list.
#include "app/station_settings.h"
#include "files/regular_file.h"
#include "params/param_file.h"
#include "params/params_window.h"
#include "text/shown_text.h"
#include "ui/bytes_text.h"
#include "ui/unit1.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>

#include <stdexcept>
#include <string>

namespace params = station::params;

namespace {

constexpr const char* kFolderKey = "params/folder";
const QString kFilter = QStringLiteral("Parameter sets (*.params);;All files (*)");

// Texts for the error display, which shows Latin-1: a character of a file
// name beyond it shows as "?".
std::string Shown(const QString& path) {
    return ToBytes(QDir::toNativeSeparators(path));
}

[[noreturn]] void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

QString LastFolder() {
    const QString folder = station::app::OpenSettings()->value(kFolderKey).toString();
    return folder.isEmpty() || !QDir(folder).exists() ? QDir::homePath() : folder;
}

// Only an operator's own choice in a dialog is remembered.
void RememberFolder(const QString& path) {
    station::app::SaveSetting(QString::fromLatin1(kFolderKey), QFileInfo(path).absolutePath());
}

QString AskForFile(QWidget* parent, bool save, const QString& title, const QString& name) {
    QFileDialog dialog(parent, title, LastFolder(), kFilter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("params"));
    if (!name.isEmpty())
        dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString Stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
}

ParamsWindow& ShownWindow(TForm1& form, params::FormState& state) {
    if (state.window == nullptr)
        state.window = new ParamsWindow(form, state.latest);
    state.window->show();
    state.window->raise();
    state.window->activateWindow();
    return *state.window;
}

} // namespace

void TForm1::SetUpParams() {
    params_.robot.Attach(tap_);
    params_.latest.Attach(tap_);
    const std::pair<const char*, void (TForm1::*)()> actions[] = {
        {"params-save", &TForm1::ParamsSaveClick},
        {"params-open", &TForm1::ParamsOpenClick},
        {"params-robot", &TForm1::ParamsRobotClick},
        {"params-robot-save", &TForm1::ParamsRobotSaveClick},
    };
    for (const auto& [id, handler] : actions) {
        QAction* action = StationAction(id);
        connect(action, &QAction::triggered, this,
                [this, handler = handler] { Guard([&] { (this->*handler)(); }); });
        action->setEnabled(true);
    }
}

void TForm1::ParamsSaveClick() {
    const QString path = AskForFile(this, true, QStringLiteral("Save the fields' parameter set"),
                                    QStringLiteral("parameters-%1.params").arg(Stamp()));
    if (path.isEmpty())
        return;
    SaveParams(path, false);
    RememberFolder(path);
}

void TForm1::ParamsOpenClick() {
    const QString path =
        AskForFile(this, false, QStringLiteral("Open a parameter set to compare"), QString());
    if (path.isEmpty())
        return;
    OpenParams(path);
    RememberFolder(path);
}

void TForm1::ParamsRobotClick() {
    if (params_.robot.Values().empty())
        Fail("There is no robot's set yet: it is the robot's first report of each parameter "
             "after a connect, and none has come");
    ShownWindow(*this, params_)
        .Compare(params_.robot.Values(),
                 QStringLiteral("The robot's set: its first report of each parameter since "
                                "connecting to %1")
                     .arg(FromBytes(params_.robot.Address())),
                 QStringLiteral("The robot's set"), {});
}

void TForm1::ParamsRobotSaveClick() {
    if (params_.robot.Values().empty())
        Fail("There is no robot's set to save yet: it is the robot's first report of each "
             "parameter after a connect, and none has come");
    const QString path = AskForFile(this, true, QStringLiteral("Save the robot's parameter set"),
                                    QStringLiteral("robot-set-%1.params").arg(Stamp()));
    if (path.isEmpty())
        return;
    SaveParams(path, true);
    RememberFolder(path);
}

void TForm1::SaveParams(const QString& path, bool robotSet) {
    params::ParamFileHeader header;
    params::ParamSet set;
    header.savedAt = QDateTime::currentDateTime()
                         .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                         .toString(Qt::ISODate)
                         .toStdString();
    if (robotSet) {
        set = params_.robot.Values();
        header.what = "the robot's own set, its first report of each field after connecting";
        header.origin = "from the robot at " + station::Latin1ToUtf8(params_.robot.Address());
    } else {
        // An empty field holds nothing the operator set: it is left out, so
        // that opening the set later leaves that field alone.
        for (const auto& [key, text] : FieldParams())
            if (!text.empty())
                set.emplace(key, text);
        header.what = "the fields' texts";
        header.origin = LinkIsOpen()
                            ? "from the robot at " + station::Latin1ToUtf8(TCPClient.Host) + ":" +
                                  std::to_string(TCPClient.Port)
                            : "while not connected (address " + EditIP->text().toStdString() +
                                  ", port " + EditPort->text().toStdString() + ")";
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
        Fail("Cannot write the parameter set " + Shown(path) + ": " + ToBytes(file.errorString()));
}

void TForm1::OpenParams(const QString& path) {
    // Opened without blocking, a regular file only: a FIFO would hold the
    // window thread in open() and take Stop away.
    const std::string name = QFile::encodeName(path).toStdString();
    station::files::OpenedFile opened = station::files::OpenRegularForReading(name);
    if (!opened.fd) // the error is "<name>: <why>"; the name is shown as the display can
        Fail("Cannot read the parameter set " + Shown(path) + opened.error.substr(name.size()));
    QFile file;
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        Fail("Cannot read the parameter set " + Shown(path) + ": " + ToBytes(file.errorString()));
    opened.fd.release();
    // One byte more than a set may have tells a file that is too large.
    const QByteArray bytes = file.read(static_cast<qint64>(params::kMaxFileBytes) + 1);
    if (file.error() != QFileDevice::NoError)
        Fail("Cannot read the parameter set " + Shown(path) + ": " + ToBytes(file.errorString()));
    const params::ParamFileRead read =
        params::ReadParamFile(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QStringList warnings;
    for (const params::ParamWarning& w : read.warnings)
        warnings << QString::fromStdString(w.text);
    if (read.moreWarnings > 0)
        warnings << QStringLiteral("... and %1 more warnings").arg(read.moreWarnings);
    if (!read.error.empty())
        Fail(Shown(path) + " is no parameter set: " + read.error +
             (warnings.isEmpty() ? std::string() : " (" + ToBytes(warnings.first()) + ")"));
    QString source = QStringLiteral("File: %1 (%2 fields)")
                         .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()))
                         .arg(read.set.size());
    if (!warnings.isEmpty())
        source += QStringLiteral("; %1 lines skipped or replaced, listed below")
                      .arg(read.warnings.size() + read.moreWarnings);
    ShownWindow(*this, params_)
        .Compare(read.set, source, QStringLiteral("Text in the file"), warnings);
}

void TForm1::ApplyParams(const params::ParamSet& texts, bool send) {
    for (const auto& [key, text] : texts) {
        QLineEdit* field = Field(key);
        if (field == nullptr || params::FindEditable(key) == nullptr)
            continue;
        field->setText(QString::fromStdString(text));
        if (send) {
            QChar enter(13);
            Edit21KeyPress(field, enter);
        }
    }
}

params::ParamSet TForm1::FieldParams() const {
    params::ParamSet set;
    for (const params::ParamField& f : params::EditableFields())
        set.emplace(f.key, Field(f.key)->text().toStdString());
    return set;
}
