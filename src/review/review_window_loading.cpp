#include "review/review_window_loading.h"

#include "app/station_context.h"
#include "ccd/ccd_history.h"
#include "notice/notice_channel.h"
#include "qtext/translations.h"
#include "review/review_index.h"
#include "review/review_window_cells.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace station::review {

namespace {

constexpr int kPollMs = 50;
constexpr std::string_view kTopic = "review";

} // namespace

// A load on its worker thread; the window thread polls `done`.
struct LoadJob {
    // Used by both threads during the load: the window sets cancel, and reads size and bytesRead
    // for the progress bar.
    LoadControl control;
    Run run = Run::A;
    // Run A's, filled by the same pass.
    std::unique_ptr<ccd::RecordingHistory> ccd;
    // Belongs to the worker until `done` is set; the window thread reads it only after that.
    std::optional<LoadResult> result;
    std::atomic<bool> done{false};
    std::thread thread;
};

ReviewLoading::ReviewLoading(const app::StationContext& station, QWidget* parent, QLabel* status)
    : station_(station), status_(status) {
    messagesLine_ = new QLabel(parent);
    messagesLine_->setObjectName(QStringLiteral("ReviewMessages"));
    messagesLine_->setWordWrap(true);
    messagesLine_->setStyleSheet(QStringLiteral("background-color: #fff3cd; padding: 4px;"));
    messagesLine_->hide();

    progress_ = new QProgressBar(parent);
    progress_->setObjectName(QStringLiteral("ReviewProgress"));
    progress_->setRange(0, 100);
    progress_->hide();
    cancel_ = new QPushButton(tr("Cancel"), parent);
    cancel_->setObjectName(QStringLiteral("ReviewCancel"));
    cancel_->hide();
    QObject::connect(cancel_, &QPushButton::clicked, cancel_, [this] { Cancel(); });

    poll_ = new QTimer(parent);
    poll_->setInterval(kPollMs);
    QObject::connect(poll_, &QTimer::timeout, poll_,
                     [this] { station_.shell.Guard([this] { Poll(); }); });
}

ReviewLoading::~ReviewLoading() {
    if (job_ != nullptr) {
        // Within a MiB of reading, whatever the rows: closing the window or
        // ending the station never waits for a load.
        job_->control.abandon = true;
        job_->control.cancel = true;
        job_->thread.join();
    }
}

void ReviewLoading::Open(const QString& path, Run run) {
    if (job_ != nullptr) {
        pending_.push_back({path, run});
        return;
    }
    job_ = std::make_unique<LoadJob>();
    job_->run = run;
    if (run == Run::A)
        job_->ccd = std::make_unique<ccd::RecordingHistory>();
    LoadJob* job = job_.get();
    const std::string file = QFile::encodeName(path).toStdString();
    // The environment is read here, on the window thread, never beside a
    // change of it.
    const std::string indexRoot = DefaultIndexRoot();
    job->thread = std::thread([job, file, indexRoot] {
        job->result.emplace(
            LoadIndexed(file, indexRoot, job->control, job->ccd.get(), qtext::TranslateUtf8));
        job->done.store(true, std::memory_order_release);
    });
    progress_->setValue(0);
    progress_->show();
    cancel_->show();
    status_->setText(tr("Loading %1…").arg(path));
    poll_->start();
}

std::optional<Run> ReviewLoading::Loading() const {
    if (job_ == nullptr)
        return std::nullopt;
    return job_->run;
}

void ReviewLoading::Cancel() {
    // The job itself stays until Poll sees it done, so IsLoading() remains true for a while after
    // Cancel.
    pending_.clear();
    if (job_ != nullptr)
        job_->control.cancel = true;
}

int ReviewLoading::ProgressValue() const {
    return progress_->value();
}

bool ReviewLoading::ProgressShown() const {
    return progress_->isVisible();
}

void ReviewLoading::Poll() {
    if (job_ == nullptr) {
        poll_->stop();
        return;
    }
    const std::uint64_t size = job_->control.size.load(std::memory_order_relaxed);
    const std::uint64_t read = job_->control.bytesRead.load(std::memory_order_relaxed);
    // A size of 0 means it is not known yet and must not be divided by. 30 MB read of 120 MB gives
    // 25; the cap holds the bar at 100 if more is read than the size says.
    if (size != 0)
        progress_->setValue(static_cast<int>(std::min<std::uint64_t>(100, read * 100 / size)));
    // The acquire pairs with the worker's release store, so the result written before it is fully
    // visible here.
    if (!job_->done.load(std::memory_order_acquire))
        return;
    job_->thread.join();
    LoadedRun loaded{job_->run, std::move(*job_->result), std::move(job_->ccd)};
    // Cleared before onLoaded, so IsLoading() is already false there and an Open made from it
    // starts at once.
    job_.reset();
    poll_->stop();
    progress_->hide();
    cancel_->hide();
    Report(loaded.result);
    if (onLoaded)
        onLoaded(std::move(loaded));
    if (!pending_.empty()) {
        // Copied out of the queue, because the erase destroys the entry.
        const auto [path, next] = pending_.front();
        pending_.erase(pending_.begin());
        Open(path, next);
    }
}

void ReviewLoading::Report(const LoadResult& result) {
    QStringList told;
    for (const std::string& m : result.Messages())
        told << Utf8(m);
    if (result.cancelled)
        told << tr("%1: loading cancelled after %2 rows; showing what was read")
                    .arg(Utf8(result.path))
                    .arg(result.recording->Rows());
    messages_ << told;
    messagesLine_->setVisible(!told.isEmpty());
    messagesLine_->setText(told.join('\n'));
    for (const QString& m : told)
        station_.notices.Post(kTopic, m.toStdString());
}

} // namespace station::review
