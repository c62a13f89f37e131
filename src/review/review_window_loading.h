// The review window's loading: a recording read on a worker thread
// (review/recording_loader.h) while the window and the station answer,
// with a progress bar and Cancel in the status bar. Files opened while one
// loads wait their turn, in order. When a load ends (completely, cut off,
// or cancelled) its warnings and error, each naming the line, go to the
// messages line above the plots, to the station's log as notices, and to
// Messages(); then onLoaded is given what was read.
#pragma once

#include "app/station_context.h"
#include "review/recording_loader.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace station::ccd {
class RecordingHistory;
}

namespace station::review {

// Run A is the recording shown; run B the one compared with it.
enum class Run { A, B };

// A load that ended, as the window takes it.
struct LoadedRun {
    Run run = Run::A;
    LoadResult result;
    // Run A's CCD history, read in the same pass (null for run B).
    std::unique_ptr<ccd::RecordingHistory> ccd;
};

struct LoadJob;

class ReviewLoading {
    // The review window's texts, in its one translation context.
    Q_DECLARE_TR_FUNCTIONS(ReviewWindow)

public:
    // Its widgets are `parent`'s; the window places them. `status` shows
    // which file loads.
    ReviewLoading(const app::StationContext& station, QWidget* parent, QLabel* status);
    ReviewLoading(const ReviewLoading&) = delete;
    ReviewLoading& operator=(const ReviewLoading&) = delete;
    ~ReviewLoading(); // cancels a load under way and waits for it

    // Starts loading `path` as `run`; while a load runs, the file waits.
    void Open(const QString& path, Run run);
    bool IsLoading() const { return job_ != nullptr; }
    // The run loading now, if any.
    std::optional<Run> Loading() const;
    // Asks the load under way to stop (and forgets the files waiting);
    // what was read is shown.
    void Cancel();
    int ProgressValue() const;
    bool ProgressShown() const;
    // The warnings and errors of the last loads ("PATH:LINE: MESSAGE").
    QStringList Messages() const { return messages_; }

    QLabel* MessagesLine() const { return messagesLine_; }
    QProgressBar* Progress() const { return progress_; }
    QPushButton* CancelButton() const { return cancel_; }

    // A load ended; called on the window thread, after its messages are
    // shown and before the next file waiting starts.
    std::function<void(LoadedRun)> onLoaded;

private:
    void Poll();
    void Report(const LoadResult& result);

    const app::StationContext station_;
    std::unique_ptr<LoadJob> job_;
    std::vector<std::pair<QString, Run>> pending_;
    QStringList messages_;
    QLabel* status_;
    QLabel* messagesLine_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* poll_ = nullptr;
};

} // namespace station::review
