// The review window's "Export as MCAP…": the recording shown, exported on a
// worker thread (mcap/mcap_export.h) while the window and the station
// answer; the status line tells the outcome, and a file that cannot be
// written goes to the error display, naming it. Closing the window cancels
// an export under way and leaves no file behind.
#pragma once

#include "app/station_context.h"
#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

class QLabel;
class QWidget;

namespace station::review {

class ReviewMcapExport : public QObject {
    Q_OBJECT

public:
    ReviewMcapExport(const app::StationContext& station, QWidget* window, QLabel* status);
    ~ReviewMcapExport() override; // cancels an export under way and waits for it

    // Asks where to write `recording` (a save dialog, which asks before
    // replacing a file), then exports it there.
    void Choose(const QString& recording);
    // Exports `recording` to `output`, replacing it. One export at a time.
    void Start(const QString& recording, const QString& output);
    bool Running() const { return worker_.joinable() && !done_; }

signals:
    void finished(bool ok);

private:
    const app::StationContext station_;
    QWidget* window_;
    QLabel* status_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool done_ = true;
};

} // namespace station::review
