#include "recording/recording_feature.h"

#include "app/station_context.h"
#include "app/station_options.h"
#include "notice/notice_channel.h"
#include "qtext/translations.h"
#include "session/session_path.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QInputDialog>
#include <QTimer>

#include <ctime>

namespace station::recording {

namespace {

constexpr std::string_view kTopic = "recording";
// How often the recorder's figures are looked at while it runs.
constexpr int kWatchMs = 500;

} // namespace

RecordingFeature::RecordingFeature(const app::StationContext& station, session::Recorder& recorder)
    : station_(station), recorder_(recorder) {
    QAction* record = station_.shell.StationAction("record");
    connect(record, &QAction::triggered, this,
            [this] { station_.shell.Guard([this] { Toggle(); }); });
    record->setEnabled(true);
    QAction* note = station_.shell.StationAction("note");
    connect(note, &QAction::triggered, this,
            [this] { station_.shell.Guard([this] { AddNote(); }); });
}

void RecordingFeature::ApplyOptions(const app::StationOptions& options) {
    if (options.recordFile)
        station_.shell.Guard([&] { Start(QFile::encodeName(*options.recordFile).toStdString()); });
}

RecordingFeature::~RecordingFeature() {
    if (IsRecording())
        station_.tap.Unsubscribe(this);
}

void RecordingFeature::Start(const std::string& path) {
    if (IsRecording())
        return;
    const std::time_t now = std::time(nullptr);
    const std::string file = path.empty() ? session::PrepareDefaultSessionPath(now) : path;
    recorder_.Start(station_.tap, file);
    WriteFieldState();
    station_.tap.Subscribe(this, false);
    if (watch_ == nullptr) {
        watch_ = new QTimer(this);
        connect(watch_, &QTimer::timeout, this,
                [this] { station_.shell.Guard([this] { Watch(); }); });
    }
    watch_->start(kWatchMs);
    station_.shell.StationAction("record")->setChecked(true);
    station_.shell.StationAction("note")->setEnabled(true);
    // A new recording is told even when its text repeats an earlier one.
    station_.notices.Reset(kTopic);
    // The file last: a long log line is shown scrolled to its end.
    // The file's name goes on as its bytes, whatever the language.
    station_.notices.Post(kTopic,
                          QCoreApplication::translate("RecordingFeature", "recording since %1 to ")
                                  .arg(QString::fromStdString(session::WallClockStamp(now)))
                                  .toStdString() +
                              file);
}

void RecordingFeature::Stop() {
    if (!IsRecording())
        return;
    station_.tap.Unsubscribe(this);
    const session::RecorderStats stats = recorder_.Stop();
    watch_->stop();
    station_.shell.StationAction("record")->setChecked(false);
    station_.shell.StationAction("note")->setEnabled(false);
    station_.notices.Post(
        kTopic, session::RecordingStoppedNotice(stats, recorder_.Path(), qtext::TranslateUtf8));
}

void RecordingFeature::Toggle() {
    // The action checks itself when triggered; it shows the outcome, which
    // for a start that fails is "not recording".
    struct Shown {
        RecordingFeature& feature;
        ~Shown() {
            feature.station_.shell.StationAction("record")->setChecked(feature.IsRecording());
        }
    } shown{*this};
    if (IsRecording())
        Stop();
    else
        Start({});
}

void RecordingFeature::AddNote() {
    if (!IsRecording())
        return;
    // The note is about this moment, however long the typing takes.
    const session::Micros at = station_.tap.Now();
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("NoteDialog"));
    dialog.setWindowTitle(QCoreApplication::translate("RecordingFeature", "Note on the run"));
    dialog.setLabelText(QCoreApplication::translate("RecordingFeature", "Note:"));
    dialog.setInputMode(QInputDialog::TextInput);
    if (dialog.exec() != QDialog::Accepted || !IsRecording())
        return;
    const QString text = dialog.textValue().simplified(); // one line
    if (text.isEmpty())
        return;
    const QByteArray bytes = text.toUtf8();
    // Through the tap: the recorder writes it, the dashboard flags it and
    // the live outputs publish it.
    station_.tap.Note(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                      at);
}

void RecordingFeature::OnTapEvent(const session::TapEvent& event) {
    // Not from inside the tap's hand-out: the connect's row goes first.
    if (event.kind == session::TapEvent::Kind::Connected)
        QTimer::singleShot(0, this,
                           [this] { station_.shell.Guard([this] { WriteFieldState(); }); });
}

void RecordingFeature::WriteFieldState() {
    recorder_.WriteState(session::NumberedFieldTexts([this](std::string_view key) {
        const QByteArray bytes = station_.fields.FieldText(key).toLatin1();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }));
}

void RecordingFeature::Watch() {
    const std::string text =
        session::RecordingStateNotice(recorder_.Stats(), recorder_.Path(), qtext::TranslateUtf8);
    if (!text.empty())
        station_.notices.Post(kTopic, text);
}

} // namespace station::recording
