#include "review/review_feature.h"

#include "app/station_context.h"
#include "app/station_options.h"
#include "review/review_window.h"

#include <QAction>
#include <QTimer>

namespace station::review {

ReviewFeature::ReviewFeature(const app::StationContext& station) : station_(station) {
    QAction* open = station_.shell.StationAction("review");
    connect(open, &QAction::triggered, this, [this] {
        station_.shell.Guard([this] {
            Open();
            // With nothing shown yet, the operator came for a file.
            if (window_->RecordingOf(ReviewWindow::Run::A) == nullptr && !window_->IsLoading())
                window_->ChooseFile(ReviewWindow::Run::A);
        });
    });
    open->setEnabled(true);
}

ReviewFeature::~ReviewFeature() {
    delete window_;
}

ReviewWindow& ReviewFeature::Make() {
    if (window_ == nullptr)
        window_ = new ReviewWindow(station_, &station_.shell.MainWindow());
    return *window_;
}

void ReviewFeature::Open(const QString& path, const QString& compare) {
    ReviewWindow& window = Make();
    window.show();
    window.raise();
    window.activateWindow();
    if (!path.isEmpty())
        window.Open(path, ReviewWindow::Run::A);
    if (!compare.isEmpty())
        window.Open(compare, ReviewWindow::Run::B);
}

void ReviewFeature::ApplyOptions(const app::StationOptions& options) {
    if (!options.reviewFile)
        return;
    const QString path = *options.reviewFile;
    const QString compare = options.compareFile.value_or(QString());
    QTimer::singleShot(
        0, this, [this, path, compare] { station_.shell.Guard([&] { Open(path, compare); }); });
}

} // namespace station::review
