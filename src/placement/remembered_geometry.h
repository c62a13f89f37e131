// A window's geometry is written to the settings only once the operator has
// moved or resized it: a window opened and closed where it was put leaves
// the settings as they are (a station used only as its inputs ask writes no
// file, and a feature writes a setting only when the operator changes one).
#pragma once

#include <QByteArray>
#include <QRect>

#include <utility>

namespace station::placement {

class RememberedGeometry {
public:
    // What the settings held for the window (empty: nothing, or what the
    // window could not take), and where the window stands once it took
    // that or was placed: its position and size.
    void Start(QByteArray restored, QRect at) {
        restored_ = std::move(restored);
        at_ = at;
    }
    // Whether the window, now `geometry` (saveGeometry()) at `at`, stands
    // elsewhere than it started or was last saved.
    bool Moved(const QByteArray& geometry, const QRect& at) const {
        return restored_.isEmpty() ? at != at_ : geometry != restored_;
    }
    // The geometry just written to the settings.
    void Saved(QByteArray geometry) { restored_ = std::move(geometry); }

private:
    QByteArray restored_;
    QRect at_;
};

} // namespace station::placement
