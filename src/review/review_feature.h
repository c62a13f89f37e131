// Review as a feature of the station: the station menu's "review" action
// (Ctrl+E) and --review FILE [FILE2] open the review window
// (review/review_window.h), a window of its own; the live station goes on
// as it was, connected and driving or not.
#pragma once

#include "app/feature.h"
#include "app/station_context.h"
#include <QObject>
#include <QString>

class ReviewWindow;

namespace station::app {
struct StationOptions;
} // namespace station::app

namespace station::review {

class ReviewFeature : public QObject, public app::Feature {
public:
    explicit ReviewFeature(const app::StationContext& station);
    ~ReviewFeature() override;

    // Shows the window (made on first use); with `path`, loads it as run A,
    // and with `compare` as well, that as run B.
    void Open(const QString& path = {}, const QString& compare = {});
    ReviewWindow* Window() const { return window_; }
    // --review: the window opens with the main window.
    void ApplyOptions(const app::StationOptions& options) override;

private:
    ReviewWindow& Make();

    const app::StationContext station_;
    ReviewWindow* window_ = nullptr;
};

} // namespace station::review
