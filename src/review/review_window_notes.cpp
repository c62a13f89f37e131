#include "review/review_window_notes.h"

#include "dashboard/row_overlay.h"
#include "review/review_window_cells.h"
#include "session/recorder.h"
#include "session/session_file.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>

#include <algorithm>

namespace station::review {

namespace {

std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

ReviewNotes::ReviewNotes(const app::StationContext& station, QWidget& window, QToolBar& bar,
                         QTabWidget& tabs, QLabel& status)
    : station_(station), window_(window), status_(status) {
    table_ = MakeTable(QStringLiteral("ReviewNotes"), {tr("time (s)"), tr("note")}, &tabs);
    tabs.addTab(table_, tr("Notes"));
    action_ = bar.addAction(tr("Note at the cursor…"));
    action_->setObjectName(QStringLiteral("ActionReviewNote"));
    action_->setToolTip(tr("Write a one-line note into the recording shown, at the cursor (or "
                           "the middle of the view)"));
    action_->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    action_->setShortcutContext(Qt::WindowShortcut);
    // The station menu's Ctrl+N notes the live run; here it is this one's.
    // The station's chords are installed first (a second install leaves
    // them), so that the station's note action is there to be taken out.
    station_.shell.InstallStopShortcut(&window_);
    window_.removeAction(station_.shell.StationAction("note"));
    window_.addAction(action_);
    QObject::connect(action_, &QAction::triggered, &window_,
                     [this] { station_.shell.Guard([this] { Ask(); }); });
}

void ReviewNotes::Opening(const QString& path) {
    std::string unused;
    opening_.emplace_back(path, session::StampOf(Bytes(path), unused));
}

void ReviewNotes::Show(Recording* recording, const QString& path) {
    recording_ = recording;
    path_ = path;
    stamp_.reset();
    // The stamp taken when this file was opened; the ones before it were
    // opened and replaced (or cancelled) meanwhile.
    const auto it = std::find_if(opening_.begin(), opening_.end(),
                                 [&path](const auto& o) { return o.first == path; });
    if (it != opening_.end()) {
        stamp_ = it->second;
        opening_.erase(opening_.begin(), it + 1);
    }
    List();
}

void ReviewNotes::List() {
    const int n = recording_ != nullptr ? static_cast<int>(recording_->Notes().size()) : 0;
    table_->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const Note& note = recording_->Notes()[static_cast<std::size_t>(i)];
        table_->setItem(i, 0, Item(SecondsText(note.t)));
        table_->setItem(i, 1, Item(dashboard::NoteText(note.text)));
    }
}

QString ReviewNotes::Refusal() const {
    if (recording_ == nullptr || path_.isEmpty())
        return tr("Note: open a recording first.");
    const QString name = QFileInfo(path_).fileName();
    if (station_.recorder.Recording() && session::SameFile(station_.recorder.Path(), Bytes(path_)))
        return tr("Note: %1 is the recording the station is writing now; Ctrl+N in the station's "
                  "other windows notes the live run.")
            .arg(name);
    if (!stamp_)
        return tr("Note: %1 could not be looked at when it was opened; open it again.").arg(name);
    return {};
}

void ReviewNotes::Ask() {
    // The note is about this moment of the recording, however long the
    // typing takes.
    // Within the times every reader takes.
    const Micros at = noteTime ? std::clamp<Micros>(noteTime(), 0, session::kMaxRowTime) : 0;
    if (const QString why = Refusal(); !why.isEmpty()) {
        status_.setText(why);
        return;
    }
    auto* dialog = new QInputDialog(&window_);
    dialog->setObjectName(QStringLiteral("ReviewNoteDialog"));
    dialog->setWindowTitle(tr("Note on the recording"));
    dialog->setLabelText(tr("Note at %1 s:").arg(SecondsText(at)));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QInputDialog::textValueSelected, &window_,
                     [this, at](const QString& text) {
                         station_.shell.Guard([this, at, &text] { Add(at, text); });
                     });
    dialog->open(); // window-modal, no nested event loop: the station runs on
}

bool ReviewNotes::Add(Micros t, const QString& text) {
    const QString line = text.simplified(); // one line
    if (line.isEmpty()) {
        status_.setText(tr("Note: an empty note is not written."));
        return false;
    }
    if (const QString why = Refusal(); !why.isEmpty()) {
        status_.setText(why);
        return false;
    }
    const QByteArray utf8 = line.toUtf8();
    const std::string note(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const session::NoteAppend done = session::AppendNoteRow(Bytes(path_), *stamp_, t, note);
    if (!done.refused.empty()) {
        status_.setText(tr("Note not written: %1").arg(QString::fromUtf8(done.refused.c_str())));
        return false;
    }
    stamp_ = done.stamp;
    recording_->AddNote({t, note});
    List();
    status_.setText(
        tr("Note written at %1 s into %2.").arg(SecondsText(t), QFileInfo(path_).fileName()));
    if (onAdded)
        onAdded();
    return true;
}

} // namespace station::review
