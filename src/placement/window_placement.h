// Where a window opened for the first time goes: clear of the windows
// already shown (the main window, the CCD window, the features' windows)
// where the screen has room for it, else over as little of them as it can;
// always whole on the screen.
//
// All rectangles are frames (the window with its title bar and borders), in
// screen coordinates.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace station::placement {

// The room taken by the title bar and borders of a window that the window
// manager has not framed yet (it never was shown).
inline constexpr QSize kFrameAllowance{0, 40};
// Kept free between a placed window and the windows it avoids.
inline constexpr int kGap = 10;

struct Request {
    QRect screen;       // the screen's available area
    QSize preferred;    // the frame wanted
    QSize least;        // the smallest frame that still serves
    QList<QRect> avoid; // the frames of the windows shown
    int gap = kGap;
};

// The new window's frame:
// - Where the screen, less the windows to avoid and the gap around each,
//   has a free rectangle that holds the least size: the largest frame up to
//   the preferred size that such a rectangle holds, at its top left corner
//   (of equal frames, the topmost, then the leftmost rectangle's).
// - Else the same without the gap, where the screen has room edge to edge.
// - Else: the least size where it overlaps the least area of the windows to
//   avoid (of equal overlaps, the topmost, then the leftmost), grown to the
//   right, down, left and up towards the preferred size as far as the part
//   it gains stays clear of the windows and the gaps around them.
// The frame is never larger than the screen and always lies on it.
QRect PlaceWindow(const Request& request);

// A window shown for the first time, sizes without its frame (as
// QWidget::resize takes them).
struct FirstShow {
    QRect screen;       // the available area of the main window's screen
    QList<QRect> shown; // the frames of the windows shown, the main window's first
    QSize mainSize;     // the main window's size without its frame
    QSize preferred;    // the size wanted
    QSize least;        // the smallest size that still serves
};

// Where the window goes: the position of its frame's top left corner (as
// QWidget::move takes it) and its size without the frame. It will be
// framed as the main window is (the difference between the main window's
// frame and its size), with at least kFrameAllowance: a main window not
// framed yet, or framed thinner than a title bar, must not leave a window
// whose title bar then falls off the screen or over another window. The
// frame is placed by PlaceWindow with the gap.
QRect PlaceFirstShow(const FirstShow& ask);

} // namespace station::placement
