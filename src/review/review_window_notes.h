// The review window's notes: run A's notes listed by time in the Notes tab,
// and Ctrl+N (the tool bar's "Note at the cursor…") writing a new one into
// the recording shown.
//
// Ctrl+N in the review takes the time of the cursor, or of the middle of
// the view when there is no cursor, at the moment it is pressed, and asks
// for a one-line note (a dialog that leaves the station running). The note
// becomes one note row at the end of the file (session/note_append.h) and
// is shown at once in the tab and as a flag on the rows; nothing else of
// the file is read again. It is refused, with the reason in the status bar
// and nothing written, when the file is the one the station is recording
// now, when it is read-only, when it changed since it was opened, or when
// its last line is cut off part way through a row.
//
// In the review window Ctrl+N is this, not the station menu's note on the
// live run (which every other station window keeps).
#pragma once

#include "app/station_context.h"
#include "review/recording.h"
#include "session/note_append.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QTableWidget;
class QTabWidget;
class QToolBar;
class QWidget;

namespace station::review {

class ReviewNotes {
    Q_DECLARE_TR_FUNCTIONS(ReviewWindow)

public:
    // The tab goes into `tabs`, the action onto `bar` and into `window`
    // (whose Ctrl+N it takes over from the station menu's); `status` shows
    // what a note came to.
    ReviewNotes(const app::StationContext& station, QWidget& window, QToolBar& bar,
                QTabWidget& tabs, QLabel& status);
    ReviewNotes(const ReviewNotes&) = delete;
    ReviewNotes& operator=(const ReviewNotes&) = delete;

    // A file about to be read as run A: its stamp now, before the read, so
    // that a change made while it is read counts as a change.
    void Opening(const QString& path);
    // Run A as read from `path` (null before one): the tab lists its notes.
    void Show(Recording* recording, const QString& path);

    QTableWidget* Table() const { return table_; }
    QAction* Action() const { return action_; }
    // The time a note made now would take (the cursor's, else the view's
    // middle); the window tells it.
    std::function<Micros()> noteTime;
    // A note was added: the rows redraw.
    std::function<void()> onAdded;

    // Ctrl+N: the time now, then the dialog (object name ReviewNoteDialog);
    // nothing but the status bar's reason when the note would be refused.
    void Ask();
    // Writes `text` (one line; runs of white space become one space) as a
    // note at `t`; false with the reason in the status bar when refused or
    // empty.
    bool Add(Micros t, const QString& text);

private:
    // Why a note cannot go into the file now, or empty.
    QString Refusal() const;
    void List();

    const app::StationContext station_;
    QWidget& window_;
    QLabel& status_;
    QTableWidget* table_ = nullptr;
    QAction* action_ = nullptr;
    Recording* recording_ = nullptr;
    QString path_;
    // The files opened as run A, each with its stamp, until it is shown.
    std::vector<std::pair<QString, std::optional<session::FileStamp>>> opening_;
    std::optional<session::FileStamp> stamp_; // run A's file as read
};

} // namespace station::review
